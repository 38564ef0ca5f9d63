import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  answerQuitPrepare, createQuitCoordinator, NO_ANSWER_TEXT, QUIT_DEADLINE_MS, QUIT_PREPARE_EVENT, QUIT_READY_EVENT,
  quitDeadlineMs,
  quillmarkQuitDeadline, quitSaveSteps, runQuitSaveSteps, SAVE_TIMED_OUT_TEXT,
} from '../../src/app/quit-plan.js';
import { eventHub, fakeClock, settled } from './quit-fake-ports.js';

function logRecorder() {
  const lines = [];
  return { lines, error: (text) => lines.push(text) };
}

/** A quit of `main` with the given secondary windows; `answer(label, payload)` plays each window. */
/** `begun`: the host's answer to begin_quillmark_quit. */
function quitScene({ labels = ['main'], ownSave = async () => {}, ownRecovery = async () => {}, answer = () => {}, begun = null } = {}) {
  const clock = fakeClock();
  const hub = eventHub();
  const log = logRecorder();
  const invoked = [];
  hub.listen(QUIT_PREPARE_EVENT, (payload) => answer(payload, hub));
  const coordinator = createQuitCoordinator({
    invoke: async (cmd) => {
      invoked.push(cmd);
      return cmd === 'begin_quillmark_quit' ? begun : null;
    },
    emit: hub.emit,
    listen: hub.listen,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    log,
    windowLabels: async () => labels,
    prepareOwnWindow: ownSave,
    preserveOwnRecovery: ownRecovery,
    startNow: () => {},
    allowClose: () => invoked.push('allow-close'),
    now: clock.now,
    random: () => 0.5,
  });
  return { clock, hub, log, invoked, coordinator };
}

const prepares = (hub) => hub.sent.filter((s) => s.event === QUIT_PREPARE_EVENT).map((s) => s.payload);

test('a window that saves lets main end the process at once; charts is never asked', async () => {
  const { hub, invoked, coordinator, log } = quitScene({
    labels: ['main', 'charts', 'trading-rules'],
    answer: (p, h) => h.emit(QUIT_READY_EVENT, { requestId: p.requestId, label: p.label, error: '' }),
  });
  await coordinator.quitQuillmark(false);
  assert.deepEqual(invoked, ['begin_quillmark_quit', 'allow-close', 'quit_quillmark']);
  assert.deepEqual(prepares(hub).map((p) => [p.label, p.recoveryOnly]), [['trading-rules', false]]);
  assert.deepEqual(log.lines, []);
});

test('a silent window is asked for a recovery copy only after 20 s, and quit_quillmark waits for the copy', async () => {
  let copyWritten = false;
  const { clock, hub, invoked, coordinator, log } = quitScene({
    labels: ['main', 'backtest-charts'],
    answer: (p, h) => {
      if (p.recoveryOnly) {
        copyWritten = true;
        h.emit(QUIT_READY_EVENT, { requestId: p.requestId, label: p.label, error: '' });
      }
    },
  });
  const quitting = coordinator.quitQuillmark(false);
  await clock.advance(19_999);
  assert.deepEqual(prepares(hub).map((p) => p.recoveryOnly), [false]);
  await clock.advance(1);
  await quitting;
  assert.deepEqual(prepares(hub).map((p) => p.recoveryOnly), [false, true]);
  assert.equal(copyWritten, true);
  assert.deepEqual(log.lines, ['Quit save failed for backtest-charts']);
  assert.deepEqual(invoked, ['begin_quillmark_quit', 'allow-close', 'quit_quillmark']);
  assert.equal(hub.count(QUIT_READY_EVENT), 0);
  assert.equal(clock.pending(), 0);
});

test('a deadline the host names in its answer to begin_quillmark_quit replaces the 20 s, also for main\'s own steps', async () => {
  const ownDeadlines = [];
  const { clock, hub, invoked, coordinator, log } = quitScene({
    labels: ['main', 'backtest-charts'],
    begun: { saveDeadlineMs: 3_000 },
    ownSave: async (requestId, recoveryOnly, deadlineMs) => ownDeadlines.push(deadlineMs),
    answer: (p, h) => {
      if (p.recoveryOnly) h.emit(QUIT_READY_EVENT, { requestId: p.requestId, label: p.label, error: '' });
    },
  });
  const quitting = coordinator.quitQuillmark(false);
  await clock.advance(2_999);
  assert.deepEqual(prepares(hub).map((p) => p.recoveryOnly), [false]);
  await clock.advance(1);
  await quitting;
  assert.deepEqual(prepares(hub).map((p) => p.recoveryOnly), [false, true]);
  assert.deepEqual(ownDeadlines, [3_000]);
  assert.deepEqual(log.lines, ['Quit save failed for backtest-charts']);
  assert.deepEqual(invoked, ['begin_quillmark_quit', 'allow-close', 'quit_quillmark']);
  assert.deepEqual([quitDeadlineMs(null), quitDeadlineMs({}), quitDeadlineMs({ saveDeadlineMs: 3_000 })], [QUIT_DEADLINE_MS, QUIT_DEADLINE_MS, 3_000]);
});

test('quit_quillmark is not called when a recovery copy failed', async () => {
  const cases = [
    {
      name: 'secondary window silent twice',
      scene: { labels: ['main', 'trading-rules'] },
      lines: ['Quit save failed for trading-rules', 'Quit recovery failed for trading-rules', 'Silent quit is waiting for the native deadline'],
    },
    {
      name: 'main save and main copy both fail',
      scene: { ownSave: async () => { throw new Error('disk'); }, ownRecovery: async () => { throw new Error('disk'); } },
      lines: ['Main quit save failed', 'Main quit recovery failed', 'Silent quit is waiting for the native deadline'],
    },
    {
      name: 'secondary copy answers an error',
      scene: { labels: ['main', 'backtest-charts'], answer: (p, h) => h.emit(QUIT_READY_EVENT, { requestId: p.requestId, label: p.label, error: 'full disk' }) },
      lines: ['Quit save failed for backtest-charts', 'Quit recovery failed for backtest-charts', 'Silent quit is waiting for the native deadline'],
    },
  ];
  for (const c of cases) {
    const { clock, invoked, coordinator, log } = quitScene(c.scene);
    const quitting = coordinator.quitQuillmark(false);
    await clock.advance(40_000);
    await quitting;
    assert.deepEqual(invoked, ['begin_quillmark_quit'], c.name);
    assert.deepEqual(log.lines, c.lines, c.name);
  }
});

test('main that times out writes its own recovery copy and still quits', async () => {
  const { clock, invoked, coordinator, log } = quitScene({ ownSave: () => new Promise(() => {}) });
  const quitting = coordinator.quitQuillmark(false);
  await clock.advance(20_000);
  await quitting;
  assert.deepEqual(log.lines, ['Main quit save failed']);
  assert.deepEqual(invoked, ['begin_quillmark_quit', 'allow-close', 'quit_quillmark']);
});

test('a second quit request starts nothing new', async () => {
  const { invoked, coordinator } = quitScene();
  await Promise.all([coordinator.quitQuillmark(false), coordinator.quitQuillmark(false)]);
  assert.deepEqual(invoked, ['begin_quillmark_quit', 'allow-close', 'quit_quillmark']);
  await coordinator.quitQuillmark(false);
  assert.equal(invoked.length, 3);
});

test('the deadline rejects with the timeout text and clears its timer when work settles', async () => {
  const clock = fakeClock();
  const late = assert.rejects(quillmarkQuitDeadline(() => new Promise(() => {}), clock), { message: SAVE_TIMED_OUT_TEXT });
  await clock.advance(20_000);
  await late;
  assert.equal(await quillmarkQuitDeadline(async () => 7, clock), 7);
  assert.equal(clock.pending(), 0);
});

test('a window runs the registered steps meant for it by their order; a recovery copy only after the ones marked for it', () => {
  const only = (wanted) => (label) => label === wanted;
  let open = false;
  // Registered in this order; equal orders keep it.
  const steps = [
    { name: 'late', order: 90 },
    { name: 'stop', order: 10, beforeRecoveryCopy: true },
    { name: 'if-open', order: 30, when: () => open },
    { name: 'main-only', order: 60, when: only('main') },
    { name: 'kind-a', order: 40, when: only('kind-a') },
    { name: 'also-40', order: 40 },
    { name: 'mounted', order: 20, beforeRecoveryCopy: true, when: () => open },
  ];
  const plan = (label, recoveryOnly = false) => quitSaveSteps({
    label, recoveryOnly, steps, freeze: { name: 'freeze' }, keepCopy: { name: 'copy' },
  }).map((step) => step.name);
  assert.deepEqual(plan('main'), ['freeze', 'stop', 'also-40', 'main-only', 'late']);
  assert.deepEqual(plan('kind-a'), ['freeze', 'stop', 'kind-a', 'also-40', 'late']);
  assert.deepEqual(plan('kind-a', true), ['freeze', 'stop', 'copy']);
  open = true;
  assert.deepEqual(plan('main'), ['freeze', 'stop', 'mounted', 'if-open', 'also-40', 'main-only', 'late']);
  assert.deepEqual(plan('other', true), ['freeze', 'stop', 'mounted', 'copy']);
});

test('a step with a failure text that answers false fails the preparation; others answering false do not', async () => {
  const clock = fakeClock();
  const ran = [];
  const step = (name, answer, failure) => ({ name, failure, run: async () => { ran.push(name); return answer; } });
  await runQuitSaveSteps([step('quiet', false), step('ok', true, 'never'), step('draft', false, 'The draft failed.'), step('after', true)], clock)
    .then(() => assert.fail('the preparation should fail'), (error) => assert.equal(error.message, 'The draft failed.'));
  assert.deepEqual(ran, ['quiet', 'ok', 'draft']);
});

test('a step marked for the deadline times out after the deadline it is given', async () => {
  const clock = fakeClock();
  const steps = [{ name: 'slow', deadline: true, run: () => new Promise(() => {}) }];
  const late = assert.rejects(runQuitSaveSteps(steps, clock, 3_000), { message: SAVE_TIMED_OUT_TEXT });
  await clock.advance(3_000);
  await late;
  assert.equal(clock.pending(), 0);
});

test('a secondary window answers only its own label, with the failure text', async () => {
  const hub = eventHub();
  const prepare = async () => { throw new Error('no disk'); };
  await answerQuitPrepare({ requestId: 'r', label: 'trading-rules', recoveryOnly: false }, { ownLabel: 'backtest-charts', prepare, emit: hub.emit });
  await answerQuitPrepare({ requestId: 'r', label: 'main' }, { ownLabel: 'main', prepare, emit: hub.emit });
  await answerQuitPrepare({ requestId: 'r', label: 'trading-rules' }, { ownLabel: 'trading-rules', prepare, emit: hub.emit });
  await settled();
  assert.deepEqual(hub.sent, [{ event: QUIT_READY_EVENT, payload: { requestId: 'r', label: 'trading-rules', error: 'no disk' } }]);
  assert.equal(NO_ANSWER_TEXT, 'This window did not respond before the save timeout.');
});
