// Saving of the backtest session: chart-state changes schedule a write 220 ms after the last one,
// engine operations write at once, and a flush waits for everything queued. Nothing is armed
// while the window is closing or a quit froze saving. Writes go through `write()`.

export const BACKTEST_SAVE_DELAY_MS = 220;
export const VIEWPORT_SAVE_DELAY_MS = 450;
export const SESSION_NOT_SAVED_TEXT = 'Session not saved — keep this window open and retry';
export const SESSION_SAVE_FAILED_MESSAGE = 'Backtesting session could not be saved. Keep this window open and retry.';

/** "Session saved locally · HH:MM" in local time. */
export const sessionSavedText = (date) =>
  `Session saved locally · ${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;

/**
 * `write()` answers the profile write's promise; `onSaved()` and `onFailed(error)` hear each
 * outcome. Answers {schedule, saveNow, flush, freeze, frozen, pending}.
 */
export function createSessionSaver({ write, onSaved = () => {}, onFailed = () => {}, setTimer = setTimeout, clearTimer = clearTimeout, delay = BACKTEST_SAVE_DELAY_MS }) {
  let timer = null;
  let frozen = false;
  let last = Promise.resolve();

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  function saveNow() {
    cancel();
    const run = Promise.resolve().then(write);
    last = run.then(() => undefined, () => undefined);
    run.then(onSaved, onFailed);
    return run;
  }

  function schedule() {
    if (frozen) return;
    cancel();
    timer = setTimer(() => {
      timer = null;
      saveNow().catch(() => {});
    }, delay);
  }

  /** Cancels the debounce, writes now and waits for the writes before it; rejects when this write fails. */
  async function flush() {
    cancel();
    await last;
    return Promise.resolve().then(write).then((value) => {
      onSaved();
      return value;
    }, (error) => {
      onFailed(error);
      throw error;
    });
  }

  return {
    schedule, saveNow, flush, cancel,
    freeze: (on = true) => {
      frozen = on;
      if (on) cancel();
    },
    frozen: () => frozen,
    pending: () => timer !== null,
  };
}
