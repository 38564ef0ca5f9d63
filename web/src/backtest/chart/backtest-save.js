// The backtest save: a replay step writes the session's backtest state alone. The profile document
// as the store mirror holds it gets a copy of the state as its `backtest` member and goes back
// through the store, in the profile's write queue; the journal's trades are neither copied nor sent
// anew by it.

export const BACKTEST_SESSION_MISSING_TEXT = 'Backtesting session was not found.';

/**
 * `activeProfileId()` and `backtestState()` name what is saved; `queue` is the profiles' write queue
 * ({queueProfileWrite, recordFailedSave, clearFailedSave}); `readDocument(id)` answers the profile
 * document's stored text, `writeDocument(id, text)` writes it through the store, and
 * `writeProfile()` saves the whole profile, for a profile not stored yet. Answers
 * `writeBacktestStateNow()`, which answers the write's promise.
 */
export function createBacktestStateWriter({ activeProfileId, backtestState, queue, readDocument, writeDocument, writeProfile }) {
  return function writeBacktestStateNow() {
    const id = activeProfileId();
    const current = backtestState();
    if (!id || !current) return Promise.resolve();
    if (readDocument(id) === null) return writeProfile();
    const copy = structuredClone(current);
    let tried = null;
    const write = queue.queueProfileWrite(id, async () => {
      const text = readDocument(id);
      const document = text ? JSON.parse(text) : null;
      if (!document || typeof document !== 'object') throw new Error(BACKTEST_SESSION_MISSING_TEXT);
      document.backtest = copy;
      tried = document;
      await writeDocument(id, JSON.stringify(document));
      return document;
    });
    return write.then(
      (document) => {
        queue.clearFailedSave(id);
        return document;
      },
      (error) => {
        queue.recordFailedSave(id, error, tried ?? { backtest: copy });
        throw error;
      },
    );
  };
}
