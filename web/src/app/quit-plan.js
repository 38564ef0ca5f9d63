// The coordinated quit: `main` saves its own state and asks every other page window to save, each
// step under a 20-second deadline (a test build's host may name a shorter one); a window that cannot save writes a recovery copy instead, and
// only when every save or copy succeeded is the process ended at once (the host's watchdog ends
// it otherwise). Everything outside the page logic comes in as ports, so it runs under a fake clock.
import { CHARTS_WINDOW_LABEL } from '../platform/index.js';
import { quitRecoveryKey } from './recovery-record.js';

export const QUIT_PREPARE_EVENT = 'quillmark-quit-prepare';
export const QUIT_READY_EVENT = 'quillmark-quit-ready';
export const NATIVE_QUIT_REQUEST_EVENT = 'quillmark-native-quit-request';
export const QUIT_DEADLINE_MS = 20_000;
export const SAVE_TIMED_OUT_TEXT = 'Saving timed out. You can preserve a recovery copy and exit.';
export const NO_ANSWER_TEXT = 'This window did not respond before the save timeout.';
export const MAIN_LABEL = 'main';

/**
 * The deadline of one quit's waits: QUIT_DEADLINE_MS, or the shorter one a test build's host
 * names in its answer to `begin_quillmark_quit` ({saveDeadlineMs}); a release host answers null.
 */
export const quitDeadlineMs = (begun) => (Number.isFinite(begun?.saveDeadlineMs) ? begun.saveDeadlineMs : QUIT_DEADLINE_MS);

/** The id of one quit attempt: the time in base 36, "_", the fractional digits of a random number in base 36. */
export const quitRequestId = (now = Date.now(), random = Math.random) =>
  `${now.toString(36)}_${random().toString(36).slice(2)}`;

/** Settles with `work`, or rejects with the timeout text after `ms` (20 s); the timer is cleared either way. */
export function quillmarkQuitDeadline(work, { setTimer, clearTimer }, ms = QUIT_DEADLINE_MS) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimer(() => reject(new Error(SAVE_TIMED_OUT_TEXT)), ms);
  });
  return Promise.race([Promise.resolve().then(work), timeout]).finally(() => clearTimer(timer));
}

/** The windows `main` asks to prepare: every one but itself and the outside charts page. */
export const windowsToPrepare = (labels) => labels.filter((label) => label !== MAIN_LABEL && label !== CHARTS_WINDOW_LABEL);

/**
 * What a window saves for a quit, in order: the steps the features registered (`{name, order,
 * run, when, beforeRecoveryCopy, deadline, failure}`) that run in this window (`when(label)`, all
 * windows without it), by `order` (equal orders in registration order). `recoveryOnly`: only the
 * steps marked `beforeRecoveryCopy`, then `keepCopy`. The window freezes first (`freeze`).
 */
export function quitSaveSteps({ label, recoveryOnly, steps, freeze, keepCopy }) {
  const chosen = steps
    .filter((step) => (!recoveryOnly || step.beforeRecoveryCopy) && (!step.when || step.when(label)))
    .sort((a, b) => a.order - b.order);
  return [freeze, ...chosen, ...(recoveryOnly ? [keepCopy] : [])];
}

/**
 * Runs the steps in order; a step marked `deadline` runs under the quit's deadline, and a step
 * with a `failure` text that answers false fails with that text. Any failure propagates.
 */
export async function runQuitSaveSteps(steps, clock, deadlineMs = QUIT_DEADLINE_MS) {
  for (const step of steps) {
    const result = step.deadline ? await quillmarkQuitDeadline(step.run, clock, deadlineMs) : await step.run();
    if (step.failure && result === false) throw new Error(step.failure);
  }
}

/** The recovery copy write of a window: answers its key. `writeJson(key, value)` writes with nothing expected. */
export async function preserveQuillmarkQuitRecovery(requestId, { label, buildRecord, writeJson }) {
  const key = quitRecoveryKey(requestId, label);
  const record = await buildRecord();
  await writeJson(key, { ...record, label });
  return key;
}

/**
 * Asks one secondary window to prepare and waits for its answer or `deadlineMs` (20 s); a non-empty
 * answer fails with the label and the text. Ports: emit, listen (answers a function that stops
 * listening), timers.
 */
export async function askQuillmarkWindowToPrepare(label, requestId, recoveryOnly, { emit, listen, setTimer, clearTimer }, deadlineMs = QUIT_DEADLINE_MS) {
  let timer;
  let unlisten = () => {};
  try {
    const answer = await new Promise((resolve) => {
      unlisten = listen(QUIT_READY_EVENT, (payload) => {
        if (payload?.requestId === requestId && payload?.label === label) resolve(payload.error || '');
      });
      timer = setTimer(() => resolve(NO_ANSWER_TEXT), deadlineMs);
      emit(QUIT_PREPARE_EVENT, { requestId, label, recoveryOnly });
    });
    if (answer) throw new Error(`${label}: ${answer}`);
  } finally {
    clearTimer(timer);
    unlisten();
  }
}

/**
 * A secondary window's answer to a prepare request: acts only on its own label (never in `main`),
 * runs `prepare(requestId, recoveryOnly)` and emits the ready event with the error text or "".
 */
export async function answerQuitPrepare(payload, { ownLabel, prepare, emit }) {
  if (!payload || payload.label !== ownLabel || ownLabel === MAIN_LABEL) return;
  let error = '';
  try {
    await prepare(payload.requestId, !!payload.recoveryOnly);
  } catch (failure) {
    error = String(failure?.message ?? failure ?? 'Quit preparation failed');
  }
  emit(QUIT_READY_EVENT, { requestId: payload.requestId, label: ownLabel, error });
}

/**
 * The quit of `main`. Ports: invoke (host commands), emit, listen, setTimer, clearTimer, log,
 * windowLabels() (every window of the application), prepareOwnWindow(requestId, recoveryOnly, deadlineMs),
 * preserveOwnRecovery(requestId), startNow() (the steps that begin at once, not awaited), allowClose() (lets
 * the windows close), now, random.
 * The first call runs the sequence; every later call returns at once, so nothing restarts.
 */
export function createQuitCoordinator(ports) {
  const { invoke, log, now = Date.now, random = Math.random } = ports;
  const clock = { setTimer: ports.setTimer, clearTimer: ports.clearTimer };
  let busy = false;

  async function mainWork(requestId, recoveryOnly, deadlineMs) {
    try {
      await quillmarkQuitDeadline(() => ports.prepareOwnWindow(requestId, recoveryOnly, deadlineMs), clock, deadlineMs);
      return true;
    } catch (error) {
      log.error('Main quit save failed', error);
    }
    try {
      await quillmarkQuitDeadline(() => ports.preserveOwnRecovery(requestId), clock, deadlineMs);
      return true;
    } catch (error) {
      log.error('Main quit recovery failed', error);
      return false;
    }
  }

  async function secondaryWork(label, requestId, recoveryOnly, deadlineMs) {
    try {
      await askQuillmarkWindowToPrepare(label, requestId, recoveryOnly, ports, deadlineMs);
      return true;
    } catch (error) {
      log.error(`Quit save failed for ${label}`, error);
    }
    try {
      await askQuillmarkWindowToPrepare(label, requestId, true, ports, deadlineMs);
      return true;
    } catch (error) {
      log.error(`Quit recovery failed for ${label}`, error);
      return false;
    }
  }

  async function quitQuillmark(recoveryOnly = false) {
    if (busy) return;
    busy = true;
    try {
      const requestId = quitRequestId(now(), random);
      const deadlineMs = quitDeadlineMs(await invoke('begin_quillmark_quit', {}));
      ports.startNow();
      const labels = await ports.windowLabels();
      const own = mainWork(requestId, recoveryOnly, deadlineMs);
      const others = await Promise.all(windowsToPrepare(labels).map((label) => secondaryWork(label, requestId, recoveryOnly, deadlineMs)));
      const ownSaved = await own;
      if (!ownSaved || others.includes(false)) throw new Error('A recovery copy could not be written');
      ports.allowClose();
      await invoke('quit_quillmark', {});
    } catch (error) {
      log.error('Silent quit is waiting for the native deadline', error);
    }
  }

  return { quitQuillmark, isBusy: () => busy };
}
