import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BACKTEST_LABEL, REFUSALS, answerUpdatePreparation, prepareBacktestWindowForUpdate, prepareQuillmarkForUpdate,
} from '../../src/updates/update-preparation.js';
import { UPDATE_PREPARE_EVENT, UPDATE_WINDOW_READY_EVENT } from '../../src/updates/update-state.js';

// Ports over a fake clock: sleeping moves the clock; windows close when asked.
function mainPorts({ facts = {}, windows = ['main'], stuckDownload = false, stuckWindow = null, unsaved = null } = {}) {
  const log = [];
  let clock = 0;
  let open = [...windows];
  let downloadRunning = Boolean(facts.downloadRunning);
  return {
    log,
    facts: () => ({ ...facts, downloadRunning }),
    windows: async () => [...open],
    setMessage: (text) => log.push(`message:${text}`),
    runStep: async (step) => {
      log.push(step);
      if (step === 'cancel-download' && !stuckDownload) downloadRunning = false;
      return true;
    },
    prepareProfileSaves: async () => {
      log.push('prepare-profile-saves');
      if (unsaved) throw new Error(unsaved);
    },
    prepareBacktestWindow: async () => {
      log.push('backtest');
      open = open.filter((label) => label !== BACKTEST_LABEL);
    },
    closeWindow: async (label) => {
      log.push(`close:${label}`);
      if (label !== stuckWindow) open = open.filter((item) => item !== label);
    },
    sleep: async (ms) => {
      clock += ms;
    },
    now: () => clock,
  };
}

test('each unsafe state refuses the update before anything is saved or closed', async () => {
  const cases = [
    [{ facts: { editorOpen: true } }, REFUSALS.editor],
    // A trade save, an AI request, a batch capture, a market-data recovery, a backup export, a profile refresh.
    ...['profileWriting', 'aiRequest', 'batchCapture', 'marketRecoveryRunning', 'backupExport', 'profileRefresh']
      .map((name) => [{ facts: { [name]: true } }, REFUSALS.busy]),
    [{ facts: { strategyUnsaved: true } }, REFUSALS.strategy],
    [{ windows: ['main', 'trading-rules'] }, REFUSALS.otherWindow],
  ];
  for (const [options, text] of cases) {
    const ports = mainPorts(options);
    await assert.rejects(prepareQuillmarkForUpdate(ports), { message: text });
    assert.deepEqual(ports.log, []);
  }
});

test('the preparation pauses, saves, asks the backtest window and closes charts, in that order', async () => {
  const ports = mainPorts({ facts: { downloadRunning: true }, windows: ['main', 'charts', BACKTEST_LABEL] });
  await prepareQuillmarkForUpdate(ports);
  assert.deepEqual(ports.log, [
    'message:Pausing market downloads…', 'pause-background-downloads', 'cancel-download', 'wait-download-status',
    'message:Saving your journal…', 'stop-playback', 'persist-backtest-replay', 'save-profile', 'wait-profile-writes',
    'prepare-profile-saves', 'flush-chart-preferences', 'message:Saving your backtesting window…', 'backtest', 'close:charts',
  ]);
});

test('a profile that cannot be saved ends the attempt before any window is asked or closed', async () => {
  const text = 'Profile "Swing" has unsaved changes. Reopen it and resolve the save error before backing up.';
  const ports = mainPorts({ windows: ['main', 'charts', BACKTEST_LABEL], unsaved: text });
  await assert.rejects(prepareQuillmarkForUpdate(ports), { message: text });
  assert.ok(!ports.log.includes('backtest') && !ports.log.some((entry) => entry.startsWith('close:')));
});

test('a download that does not stop and a window that stays open end the attempt with their texts', async () => {
  await assert.rejects(prepareQuillmarkForUpdate(mainPorts({ facts: { downloadRunning: true }, stuckDownload: true })),
    { message: REFUSALS.downloadStopping });
  await assert.rejects(prepareQuillmarkForUpdate(mainPorts({ windows: ['main', 'charts'], stuckWindow: 'charts' })),
    { message: REFUSALS.chartOpen });
});

function handshakePorts(answer) {
  const timers = [];
  const sent = [];
  let handler = null;
  let listening = 0;
  return {
    sent,
    timers,
    listening: () => listening,
    listen: async (event, fn) => {
      assert.equal(event, UPDATE_WINDOW_READY_EVENT);
      handler = fn;
      listening += 1;
      return () => { listening -= 1; };
    },
    emitTo: async (label, event, payload) => {
      sent.push({ label, event, payload });
      answer?.(payload, (reply) => handler({ payload: reply }));
    },
    setTimer: (fn, ms) => timers.push({ fn, ms, cleared: false }) - 1,
    clearTimer: (id) => { if (timers[id]) timers[id].cleared = true; },
    closeWindow: async (label) => sent.push({ close: label }),
    onSaved: () => sent.push('saved'),
    now: () => 7,
    random: () => 0.25,
  };
}

test('the backtest window is closed only after it confirmed its save for this request', async () => {
  const ports = handshakePorts((payload, reply) => {
    reply({ requestId: 'other', label: BACKTEST_LABEL, error: '' });
    reply({ requestId: payload.requestId, label: BACKTEST_LABEL, error: '' });
  });
  await prepareBacktestWindowForUpdate(ports);
  assert.deepEqual(ports.sent, [
    { label: BACKTEST_LABEL, event: UPDATE_PREPARE_EVENT, payload: { requestId: 'update-7-9' } }, 'saved', { close: BACKTEST_LABEL },
  ]);
  assert.equal(ports.timers[0].ms, 20_000);
  assert.equal(ports.timers[0].cleared, true);
  assert.equal(ports.listening(), 0);
});

test('a backtest window that refuses or stays silent fails the wait and stays open', async () => {
  const refusing = handshakePorts((payload, reply) => reply({ requestId: payload.requestId, label: BACKTEST_LABEL, error: 'No.' }));
  await assert.rejects(prepareBacktestWindowForUpdate(refusing), { message: 'No.' });
  const silent = handshakePorts(null);
  const wait = prepareBacktestWindowForUpdate(silent);
  await new Promise((resolve) => setImmediate(resolve));
  silent.timers[0].fn();
  await assert.rejects(wait, { message: REFUSALS.backtestSilent });
  for (const ports of [refusing, silent]) {
    assert.ok(!ports.sent.some((item) => item.close));
    assert.equal(ports.listening(), 0);
  }
});

function chartWindowPorts({ ready = true, failSave = false } = {}) {
  const log = [];
  let id = null;
  return {
    log,
    label: BACKTEST_LABEL,
    preparationId: () => id,
    setPreparationId: (value) => { id = value; },
    ready: () => ready,
    show: (message) => log.push(`show:${message}`),
    hide: () => log.push('hide'),
    save: async () => {
      log.push('save');
      if (failSave) throw new Error('disk full');
    },
    setCloseAllowed: (yes) => log.push(`closeAllowed:${yes}`),
    emit: async (event, payload) => log.push({ event, payload }),
  };
}

test('the backtest window saves, allows its close and answers; a second request is told it is still saving', async () => {
  const ports = chartWindowPorts();
  await answerUpdatePreparation({ requestId: 'r1' }, ports);
  await answerUpdatePreparation({ requestId: 'r2' }, ports);
  assert.deepEqual(ports.log, [
    'show:Saving your replay before updating…', 'save', 'closeAllowed:true',
    { event: UPDATE_WINDOW_READY_EVENT, payload: { requestId: 'r1', label: BACKTEST_LABEL, error: '' } },
    { event: UPDATE_WINDOW_READY_EVENT, payload: { requestId: 'r2', label: BACKTEST_LABEL, error: REFUSALS.stillSaving } },
  ]);
});

test('a backtest window that cannot save answers the failure and lets go', async () => {
  const cases = [[{ ready: false }, REFUSALS.notReady], [{ failSave: true }, 'disk full']];
  for (const [options, error] of cases) {
    const ports = chartWindowPorts(options);
    await answerUpdatePreparation({ requestId: 'r1' }, ports);
    assert.deepEqual(ports.log.at(-1), { event: UPDATE_WINDOW_READY_EVENT, payload: { requestId: 'r1', label: BACKTEST_LABEL, error } });
    assert.ok(ports.log.includes('hide'));
    assert.equal(ports.preparationId(), null);
  }
});
