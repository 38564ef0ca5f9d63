// Bringing the whole application to a safe state before an install, and the backtest charts
// window's handshake. Pure: everything outside comes in as ports, so tests run it under a fake clock.
import {
  UPDATE_PREPARE_EVENT, UPDATE_WINDOW_READY_EVENT, TEXTS, errorText, updateRequestId,
} from './update-state.js';

export const MAIN_LABEL = 'main';
export const BACKTEST_LABEL = 'backtest-charts';
export const CHARTS_LABEL = 'charts';
export const DOWNLOAD_STOP_LIMIT_MS = 20_000;
export const DOWNLOAD_POLL_MS = 200;
export const WINDOWS_CLOSE_LIMIT_MS = 5_000;
export const WINDOWS_POLL_MS = 100;
export const BACKTEST_ANSWER_LIMIT_MS = 20_000;

export const REFUSALS = {
  editor: 'Save or close the trade editor before updating.',
  busy: 'Finish the current save, AI response, capture, recovery, export, or profile refresh before updating.',
  strategy: 'Save your strategy definition before updating.',
  otherWindow: 'Close the Trading Rules or offline replay window before updating.',
  downloadStopping: 'The market download is still stopping. Retry the update when it has paused.',
  chartOpen: 'Another chart window is still open. Close it, then retry.',
  backtestSilent: 'The backtesting window did not confirm its save. Close it normally, then retry the update.',
  stillSaving: 'The chart is still saving. Wait for it to finish before retrying.',
  notReady: 'Finish chart preparation or recovery before updating.',
};

// Polls `done()` every `every` ms; rejects with `text` once `limit` ms passed without it.
async function pollUntil(done, { every, limit, text }, { sleep, now }) {
  const start = now();
  while (!(await done())) {
    if (now() - start >= limit) throw new Error(text);
    await sleep(every);
  }
}

/**
 * The facts that each report work an update waits for: a trade save, an AI request, a batch chart
 * capture, a backtest market-data recovery, a backup export, a profile refresh.
 */
export const BUSY_FACTS = ['profileWriting', 'aiRequest', 'batchCapture', 'marketRecoveryRunning', 'backupExport', 'profileRefresh'];

/**
 * `prepareQuillmarkForUpdate`. Ports: facts() → {editorOpen, strategyUnsaved, downloadRunning} and
 * the `BUSY_FACTS`;
 * windows() → labels; setMessage(text); runStep(name) → runs a quit step of every participant;
 * prepareProfileSaves() → every profile's writes are done and failed saves retried (fails with the
 * text the user needs);
 * prepareBacktestWindow() → the handshake below; closeWindow(label); sleep(ms); now().
 * Resolves when only `main` is left; rejects with the refusal's text otherwise.
 */
export async function prepareQuillmarkForUpdate(ports) {
  const facts = ports.facts();
  if (facts.editorOpen) throw new Error(REFUSALS.editor);
  if (BUSY_FACTS.some((name) => facts[name])) throw new Error(REFUSALS.busy);
  if (facts.strategyUnsaved) throw new Error(REFUSALS.strategy);
  const others = (await ports.windows()).filter((label) => ![MAIN_LABEL, BACKTEST_LABEL, CHARTS_LABEL].includes(label));
  if (others.length) throw new Error(REFUSALS.otherWindow);

  ports.setMessage('Pausing market downloads…');
  await ports.runStep('pause-background-downloads');
  if (ports.facts().downloadRunning) await ports.runStep('cancel-download');
  await pollUntil(() => !ports.facts().downloadRunning,
    { every: DOWNLOAD_POLL_MS, limit: DOWNLOAD_STOP_LIMIT_MS, text: REFUSALS.downloadStopping }, ports);
  await ports.runStep('wait-download-status');

  ports.setMessage('Saving your journal…');
  await ports.runStep('stop-playback');
  await ports.runStep('persist-backtest-replay');
  if ((await ports.runStep('save-profile')) === false) throw new Error('Your journal could not be saved.');
  await ports.runStep('wait-profile-writes');
  await ports.prepareProfileSaves();
  await ports.runStep('flush-chart-preferences');

  const open = await ports.windows();
  if (open.includes(BACKTEST_LABEL)) {
    ports.setMessage('Saving your backtesting window…');
    await ports.prepareBacktestWindow();
  }
  if (open.includes(CHARTS_LABEL)) await ports.closeWindow(CHARTS_LABEL);
  await pollUntil(async () => (await ports.windows()).every((label) => label === MAIN_LABEL),
    { every: WINDOWS_POLL_MS, limit: WINDOWS_CLOSE_LIMIT_MS, text: REFUSALS.chartOpen }, ports);
}

/**
 * `prepareBacktestWindowForUpdate`: asks the backtest charts window to save and waits for its answer.
 * Ports: listen(event, handler) → stop; emitTo(label, event, payload); setTimer(fn, ms) → id;
 * clearTimer(id); closeWindow(label); onSaved(); now(); random().
 */
export async function prepareBacktestWindowForUpdate(ports) {
  const requestId = updateRequestId(ports.now(), ports.random);
  let timer;
  let stop = () => {};
  try {
    await new Promise((resolve, reject) => {
      timer = ports.setTimer(() => reject(new Error(REFUSALS.backtestSilent)), BACKTEST_ANSWER_LIMIT_MS);
      Promise.resolve()
        .then(async () => {
          stop = await ports.listen(UPDATE_WINDOW_READY_EVENT, ({ payload }) => {
            if (payload?.requestId !== requestId || payload?.label !== BACKTEST_LABEL) return;
            if (payload.error) reject(new Error(String(payload.error)));
            else resolve();
          });
          await ports.emitTo(BACKTEST_LABEL, UPDATE_PREPARE_EVENT, { requestId });
        })
        .catch(reject);
    });
    ports.onSaved();
    await ports.closeWindow(BACKTEST_LABEL);
  } finally {
    ports.clearTimer(timer);
    stop();
  }
}

/**
 * The backtest charts window's answer to a prepare request. Ports: preparationId() / setPreparationId(id);
 * ready() → whether a profile is active and no recovery runs; show(message) and hide(): the overlay;
 * save() → stops playback, flushes the replay and writes the shared settings; setCloseAllowed(yes);
 * emit(event, payload) to every window; label.
 */
export async function answerUpdatePreparation(payload, ports) {
  const requestId = payload?.requestId;
  if (!requestId) return;
  const answer = (error) => ports.emit(UPDATE_WINDOW_READY_EVENT, { requestId, label: ports.label, error });
  if (ports.preparationId()) {
    await answer(REFUSALS.stillSaving).catch(() => {});
    return;
  }
  ports.setPreparationId(requestId);
  let error = '';
  try {
    if (!ports.ready()) throw new Error(REFUSALS.notReady);
    ports.show(TEXTS.savingReplay);
    await ports.save();
    if (ports.preparationId() !== requestId) return;
    ports.setCloseAllowed(true);
  } catch (failure) {
    if (ports.preparationId() !== requestId) return;
    error = errorText(failure);
    ports.setPreparationId(null);
    ports.hide();
  }
  try {
    await answer(error);
  } catch (failure) {
    ports.setPreparationId(null);
    ports.setCloseAllowed(false);
    ports.hide();
    console.error('Could not acknowledge update preparation', failure);
  }
}

/** A secondary window's part of "quillmark-update-cancel-preparation". */
export function cancelUpdatePreparation(ports) {
  ports.setPreparationId(null);
  ports.setCloseAllowed(false);
  ports.hide();
}

