// The backtest window's close after its own save failed: it keeps a recovery copy and closes, or,
// when the copy cannot be written, asks whether to stay open or close without saving.
import {
  closeModal, preserveQuillmarkQuitRecovery, runQuitStep, setQuitCloseAllowed, showModal, toast,
} from '../../app/index.js';
import { html } from '../../lib/index.js';
import { closeWindow, currentWindowLabel } from '../../platform/index.js';

export const RECOVERY_NOT_SAVED_HEADING = 'Recovery copy could not be saved';
export const KEEP_OPEN_BUTTON = 'Keep open';
export const CLOSE_WITHOUT_SAVING_BUTTON = 'Close without saving';

const errorText = (error) => String(error?.message ?? error);

/**
 * Keeps a recovery copy (request id: the time in base 36), then allows the close and closes.
 * Ports: stopPlayback, preserveRecovery(requestId), setCloseAllowed(yes/no), closeWindow, now.
 * Answers {closed: true} or the dialog to show.
 */
export async function closeKeepingRecoveryCopy({ stopPlayback, preserveRecovery, setCloseAllowed, closeWindow: close, now = Date.now }) {
  try {
    stopPlayback();
    await preserveRecovery(now().toString(36));
    setCloseAllowed(true);
    await close();
    return { closed: true };
  } catch (error) {
    setCloseAllowed(false);
    return {
      closed: false,
      dialog: { heading: RECOVERY_NOT_SAVED_HEADING, error: errorText(error), buttons: [KEEP_OPEN_BUTTON, CLOSE_WITHOUT_SAVING_BUTTON] },
    };
  }
}

/** Closes without saving; a failed close withdraws the permission and answers the text to toast. */
export async function closeDroppingChanges({ setCloseAllowed, closeWindow: close }) {
  setCloseAllowed(true);
  try {
    await close();
    return { closed: true };
  } catch (error) {
    setCloseAllowed(false);
    return { closed: false, toast: errorText(error) };
  }
}

const stopPlayback = (label) => {
  runQuitStep('stop-playback', label).catch((error) => console.error('Stopping playback for the close failed', error));
};

/** The window's close with a recovery copy; shows the choice when the copy cannot be written. */
export async function closeBacktestWithRecovery() {
  const label = currentWindowLabel();
  const outcome = await closeKeepingRecoveryCopy({
    stopPlayback: () => stopPlayback(label),
    preserveRecovery: (requestId) => preserveQuillmarkQuitRecovery(requestId),
    setCloseAllowed: setQuitCloseAllowed,
    closeWindow: () => closeWindow(label),
  });
  if (outcome.closed) return;
  const { heading, error, buttons: [keep, close] } = outcome.dialog;
  showModal(html`<h3>${heading}</h3><p>${error}</p><div class="modal-actions">
<button class="btn" data-action="closeModal">${keep}</button>
<button class="btn btn-danger" data-action="closeBacktestWithoutSaving">${close}</button></div>`);
}

/** Closes the window without saving; a failed close withdraws the permission and says why. */
export async function closeBacktestWithoutSaving() {
  closeModal();
  const label = currentWindowLabel();
  const outcome = await closeDroppingChanges({ setCloseAllowed: setQuitCloseAllowed, closeWindow: () => closeWindow(label) });
  if (!outcome.closed) toast(outcome.toast);
}
