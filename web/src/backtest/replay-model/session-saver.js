// Saving of the backtest session: chart-state changes schedule a write 220 ms after the last one,
// but no later than a second after the first change not yet written, engine operations write at
// once, and a flush waits for everything queued. Nothing is armed while the window is closing or
// a quit froze saving. Writes go through `write()`.

export const BACKTEST_SAVE_DELAY_MS = 220;
// Playback at 5× and 10× steps every 200 and 100 ms, each step a change: a delay restarted by every
// change would never end while it plays, and a reload or a crash would lose the whole stretch played.
export const BACKTEST_SAVE_MAX_WAIT_MS = 1000;
export const VIEWPORT_SAVE_DELAY_MS = 450;
export const SESSION_NOT_SAVED_TEXT = 'Session not saved — keep this window open and retry';
export const SESSION_SAVE_FAILED_MESSAGE = 'Backtesting session could not be saved. Keep this window open and retry.';

/** "Session saved locally · HH:MM" in local time. */
export const sessionSavedText = (date) =>
  `Session saved locally · ${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;

/**
 * `write()` answers the profile write's promise; `onSaved()` and `onFailed(error)` hear each
 * outcome. Answers {schedule, saveNow, flush, settled, freeze, frozen, pending}; `settled()` answers
 * once the writes under way have ended: true when the last was written (or none was under way).
 */
export function createSessionSaver({
  write, onSaved = () => {}, onFailed = () => {}, setTimer = setTimeout, clearTimer = clearTimeout, now = Date.now,
  delay = BACKTEST_SAVE_DELAY_MS, maxWait = BACKTEST_SAVE_MAX_WAIT_MS,
}) {
  let timer = null;
  let firstChangeAt = 0; // when the change the armed write waits for was scheduled
  let frozen = false;
  let last = Promise.resolve(true);
  let writing = 0;

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  function saveNow() {
    cancel();
    const run = Promise.resolve().then(write);
    writing += 1;
    last = run.then(() => true, () => false).finally(() => {
      writing -= 1;
    });
    run.then(onSaved, onFailed);
    return run;
  }

  function schedule() {
    if (frozen) return;
    if (timer === null) firstChangeAt = now();
    const wait = Math.min(delay, Math.max(0, firstChangeAt + maxWait - now()));
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      saveNow().catch(() => {});
    }, wait);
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
    settled: () => (writing ? last : Promise.resolve(true)),
    freeze: (on = true) => {
      frozen = on;
      if (on) cancel();
    },
    frozen: () => frozen,
    pending: () => timer !== null,
  };
}
