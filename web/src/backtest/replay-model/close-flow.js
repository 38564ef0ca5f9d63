// Save-then-close of the backtest workspace: one close at a time, the window closes only after
// the session was written; otherwise it stays open and the answer names the dialog to show.

export const SESSION_NOT_SAVED_HEADING = 'Session could not be saved';
export const CLOSE_FAILED_HEADING = 'Session saved; window could not close';
export const CONFLICT_HEADING = 'Conflicting session changes';

/**
 * Ports: `stop()` (playback and step-hold), `flush()` (rejects when the session was not written),
 * `setCloseAllowed(flag)`, `closeWindow()`, `isConflict(error)`.
 * Answers a function that runs the close; a second call while one runs answers the running one.
 */
export function createCloseFlow({ stop, flush, setCloseAllowed, closeWindow, isConflict = () => false }) {
  let running = null;
  const text = (error) => String(error?.message ?? error);

  async function close() {
    stop();
    try {
      await flush();
    } catch (error) {
      setCloseAllowed(false);
      return isConflict(error)
        ? { closed: false, heading: CONFLICT_HEADING, text: text(error) }
        : { closed: false, heading: SESSION_NOT_SAVED_HEADING, text: `Your session is still open. ${text(error)}` };
    }
    setCloseAllowed(true);
    try {
      await closeWindow();
      return { closed: true };
    } catch {
      setCloseAllowed(false);
      return { closed: false, heading: CLOSE_FAILED_HEADING, text: 'Your session was saved successfully. Try closing the window again.' };
    }
  }

  return () => {
    running ??= close().finally(() => {
      running = null;
    });
    return running;
  };
}
