// The quit of the main window with downloads running: the background jobs pause (stored as
// paused), a historical download is cancelled, the status writes are awaited, and only then the
// profile is saved; other windows leave the downloads alone.
import test from 'node:test';
import assert from 'node:assert/strict';
import { quitSaveSteps, runQuitSaveSteps } from '../../../src/app/quit-plan.js';
import { downloadQuitParticipant } from '../../../src/backtest/setup/download-quit.js';
import { createDownloadQueue } from '../../../src/backtest/setup/queue-runner.js';
import { windowedStatusFor } from '../../../src/backtest/setup/queue-plan.js';
import { createdBacktestFields } from '../../../src/backtest/setup/profile-setup.js';
import { marketDownloadQuitParticipant } from '../../../src/market/download-quit.js';

const LATEST = '2026-12-13';
const clock = { setTimer: (fn, ms) => setTimeout(fn, ms), clearTimer: (timer) => clearTimeout(timer) };

/** A host whose downloads run until `cancel_dukascopy_download` stops them. */
function cancellableHost(log) {
  const running = new Set();
  return async (command, args) => {
    log.push(args?.profileId ? `${command} ${args.profileId}` : command);
    if (command === 'cached_dukascopy_days') return [];
    if (command === 'cancel_dukascopy_download') for (const stop of running) stop();
    if (command === 'download_dukascopy_m1') {
      await new Promise((resolve, reject) => running.add(() => reject(new Error('Download cancelled.'))));
    }
    return null;
  };
}

function mainWindow() {
  const log = [];
  const state = createdBacktestFields({ name: 'P', startDate: '2024-01-01', periodMode: 'automatic', markets: ['XAUUSD'] }, { latestDay: LATEST });
  const status = windowedStatusFor('p1', state, { latestDay: LATEST });
  let writes = Promise.resolve();
  let busy = false;
  const stored = [];
  const queue = createDownloadQueue({
    call: cancellableHost(log),
    now: () => Date.UTC(2026, 11, 14),
    yieldToPage: () => Promise.resolve(),
    // Each status write lands a turn later, as the store bridge's does.
    save: (s) => {
      const copy = structuredClone(s);
      writes = writes.then(() => new Promise((resolve) => setImmediate(resolve))).then(() => {
        stored.push(copy);
        log.push(`stored ${copy.phase}`);
      });
      return writes;
    },
    busy: { running: () => busy, set: (flag) => { busy = flag; } },
  });
  const participants = [
    downloadQuitParticipant({ queue, statusOf: (id) => (id === 'p1' ? status : null), writesSettled: () => writes }),
    marketDownloadQuitParticipant({ running: () => busy, cancel: () => queue.pause(status).then(() => log.push('cancel market')) }),
    { steps: { 'save-profile': { order: 60, run: () => log.push('save profile') } } },
  ];
  const steps = (label, recoveryOnly = false) => quitSaveSteps({
    label,
    recoveryOnly,
    steps: participants.flatMap((p) => Object.entries(p.steps).map(([name, step]) => ({ ...step, name, run: () => step.run({ label }) }))),
    freeze: { name: 'freeze', run: () => {} },
    keepCopy: { name: 'copy', run: () => {} },
  });
  return { log, status, queue, stored, steps, busy: () => busy };
}

async function downloading(window) {
  const job = window.queue.runQueue(window.status);
  for (let i = 0; i < 1000 && !window.log.includes('download_dukascopy_m1 p1'); i += 1) await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(window.queue.runningProfiles(), ['p1']);
  return { job };
}

test('the quit steps of the downloads: in main only, by order, before the profile is saved', () => {
  const { steps } = mainWindow();
  const names = (label, recoveryOnly) => steps(label, recoveryOnly).map((s) => s.name);
  assert.deepEqual(names('main'), ['freeze', 'pause-downloads', 'cancel-market-download', 'wait-download-status-writes', 'save-profile']);
  assert.deepEqual(names('backtest-charts'), ['freeze', 'save-profile']);
  assert.deepEqual(names('main', true), ['freeze', 'copy'], 'a recovery copy leaves the downloads alone');
});

test('main\'s quit pauses a running job, stores it as paused and saves the profile after the status write', async () => {
  const window = mainWindow();
  const { job } = await downloading(window);
  await runQuitSaveSteps(window.steps('main'), clock);
  await job;
  const { log } = window;
  assert.equal(window.status.phase, 'paused');
  assert.equal(window.status.markets.XAUUSD.phase, 'paused');
  assert.equal(window.stored.at(-1).phase, 'paused', 'the paused status is what was stored');
  assert.ok(log.includes('cancel_dukascopy_download'), 'the request in flight was stopped');
  assert.ok(log.indexOf('stored paused') < log.indexOf('save profile'), log.join(' | '));
  assert.deepEqual(window.queue.runningProfiles(), []);
  assert.equal(window.busy(), false);
});

test('nothing running: the steps ask the host for nothing', async () => {
  const window = mainWindow();
  await runQuitSaveSteps(window.steps('main'), clock);
  assert.deepEqual(window.log, ['save profile']);
});
