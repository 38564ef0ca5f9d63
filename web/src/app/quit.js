// The quit of the page windows. `main` runs the coordinated quit when its close is requested;
// every other window saves, or keeps a recovery copy, when `main` asks it to. The kernel knows
// no feature: what a window saves, stops and keeps comes from the quit participants the features
// register (`registerQuitParticipant`).
import { quitParticipants } from './kernel.js';
import {
  MAIN_LABEL, NATIVE_QUIT_REQUEST_EVENT, QUIT_PREPARE_EVENT, answerQuitPrepare, createQuitCoordinator,
  preserveQuillmarkQuitRecovery as writeRecoveryCopy, quitSaveSteps, runQuitSaveSteps,
} from './quit-plan.js';
import { buildQuitRecoveryRecord } from './recovery-record.js';
import {
  currentWindowLabel, emit, hasHost, invoke, listWindows, listen, onCloseRequested, runsInBrowser, whenConnected,
} from '../platform/index.js';

const clock = { setTimer: (fn, ms) => setTimeout(fn, ms), clearTimer: (timer) => clearTimeout(timer) };

/** This window's quit flags: frozen once a quit started here, and whether the quit owns `main`'s close. */
const quitState = { frozen: false, ownsClose: false };

/**
 * Registers what a feature does when its window quits. Every member is optional:
 * - `steps`: {stepName: {order, run, when, beforeRecoveryCopy, atQuitStart, deadline, failure}}.
 *   `run({label})` does the step (it may be async); the steps of a window run by `order`, equal
 *   orders in registration order. `when(label)` says whether the step runs in the window with that
 *   label (every window without it); `beforeRecoveryCopy`: it also runs when the window only keeps
 *   a recovery copy, before the copy is written; `atQuitStart`: `main` also starts it at once,
 *   without waiting, when its quit begins; `deadline`: it runs under the quit's deadline;
 *   `failure`: the text the preparation fails with when `run` answers false;
 * - `state(label)` → facts about the window's work that others read (`quitWindowFacts`);
 * - `recovery(label)` → part of {profileId, baseline, snapshot, draft, rulesDraft}: what the
 *   window's recovery copy holds of this feature;
 * - `setCloseAllowed(yes)`: lets the window's own close protection pass (the quit sets it before
 *   ending the process).
 */
export function registerQuitParticipant(name, participant) {
  for (const [step, { order, run }] of Object.entries(participant.steps ?? {})) {
    if (!Number.isFinite(order) || typeof run !== 'function') throw new Error(`the quit step "${step}" of "${name}" needs an order and a run`);
  }
  quitParticipants.register(name, participant);
}

/** Whether a quit started in this window (delayed saves and saves on hiding stay off then). */
export const isQuitFrozen = () => quitState.frozen;
/** Whether the quit owns this window's close (set in `main`, where the editor installs no protection). */
export const quitOwnsClose = () => quitState.ownsClose;

const participants = () => quitParticipants.entries().map(([, participant]) => participant);

/** What the participants say of this window's work, merged. */
export function quitWindowFacts(label = currentWindowLabel()) {
  return Object.assign({}, ...participants().map((p) => p.state?.(label) ?? {}));
}

/** Every registered step, as {name, ...declaration}, in registration order. */
const registeredSteps = () => participants().flatMap((participant) =>
  Object.entries(participant.steps ?? {}).map(([name, step]) => ({ ...step, name })));

/** Runs one step of every participant that has it; answers false when any answered false. */
export async function runQuitStep(step, label = currentWindowLabel()) {
  let ok = true;
  for (const participant of participants()) {
    const run = participant.steps?.[step]?.run;
    if (run && (await run({ label })) === false) ok = false;
  }
  return ok;
}

// The steps that begin at once when `main`'s quit starts; one that fails does not hold the quit up.
const startNow = (label) => {
  for (const step of registeredSteps().filter((s) => s.atQuitStart)) {
    new Promise((resolve) => resolve(step.run({ label })))
      .catch((error) => console.error(`The quit step ${step.name} failed to start`, error));
  }
};

/** Lets the window's own close protection pass (or not) in every participant. */
export const setQuitCloseAllowed = (yes) => {
  for (const participant of participants()) participant.setCloseAllowed?.(yes);
};

/** The recovery copy of this window without its label (`quillmarkQuitSnapshot`). */
export async function quillmarkQuitSnapshot(label = currentWindowLabel()) {
  const parts = [];
  for (const participant of participants()) if (participant.recovery) parts.push(await participant.recovery(label));
  return buildQuitRecoveryRecord({ ...Object.assign({}, ...parts), label });
}

/** Writes this window's recovery copy for the quit attempt `requestId`; answers its key. */
export function preserveQuillmarkQuitRecovery(requestId, label = currentWindowLabel()) {
  return writeRecoveryCopy(requestId, {
    label,
    buildRecord: () => quillmarkQuitSnapshot(label),
    writeJson: (key, value) => invoke('write_json', { key, value, expected: null }),
  });
}

/**
 * Saves this window's state for a quit (`prepareQuillmarkQuitWindow`); any failure propagates.
 * `deadlineMs`: the quit's deadline for the steps that have one (20 s when not given).
 */
export async function prepareQuillmarkQuitWindow(requestId, recoveryOnly, label = currentWindowLabel(), deadlineMs) {
  const steps = quitSaveSteps({
    label,
    recoveryOnly,
    steps: registeredSteps().map((step) => ({ ...step, run: () => step.run({ label }) })),
    freeze: { name: 'freeze', run: () => { quitState.frozen = true; } },
    keepCopy: { name: 'preserve-recovery', run: () => preserveQuillmarkQuitRecovery(requestId, label) },
  });
  await runQuitSaveSteps(steps, clock, deadlineMs);
}

const log = {
  error: (text, error) => console.error(text, error),
};

const coordinator = createQuitCoordinator({
  invoke,
  emit,
  // The coordinator stops listening synchronously; the bridge's listener resolves later.
  listen: (event, handler) => {
    const stop = listen(event, ({ payload }) => handler(payload));
    return () => {
      stop.then((unlisten) => unlisten(), () => {});
    };
  },
  ...clock,
  log,
  windowLabels: () => listWindows(),
  prepareOwnWindow: (requestId, recoveryOnly, deadlineMs) => prepareQuillmarkQuitWindow(requestId, recoveryOnly, MAIN_LABEL, deadlineMs),
  preserveOwnRecovery: (requestId) => preserveQuillmarkQuitRecovery(requestId),
  startNow: () => startNow(MAIN_LABEL),
  allowClose: () => setQuitCloseAllowed(true),
});

/** The coordinated quit of the application, in `main` only; a second call does nothing. */
export function quitQuillmark(recoveryOnly = false) {
  quitState.frozen = true;
  return coordinator.quitQuillmark(recoveryOnly);
}

/**
 * Installs the quit listeners of this window (`initializeQuillmarkQuit`): every window answers
 * the prepare requests meant for it; `main` also starts the quit on the host's quit request and
 * on its own close request.
 */
export async function initializeQuillmarkQuit() {
  if (!hasHost()) return;
  const label = await whenConnected();
  await listen(QUIT_PREPARE_EVENT, ({ payload }) => answerQuitPrepare(payload, {
    ownLabel: label,
    prepare: (requestId, recoveryOnly) => prepareQuillmarkQuitWindow(requestId, recoveryOnly),
    emit,
  }));
  if (label !== MAIN_LABEL) return;
  quitState.ownsClose = true;
  await listen(NATIVE_QUIT_REQUEST_EVENT, () => quitQuillmark(false));
  // A browser tab's close never reaches the page as a request (the host's close does, above); there
  // interception would only add the browser's "leave this page?" question.
  if (runsInBrowser()) return;
  await onCloseRequested((event) => {
    event.preventDefault();
    quitQuillmark(false);
  });
}
