// The backtest save: a replay step writes the members of the session's backtest state that changed
// since its last save, each as an edit of that member below the profile document's `backtest`
// member. The state is never changed in place (a change is a new state sharing its unchanged
// members), so a changed member is one that is no longer the same object. The journal's trades and
// the rest of the profile are neither copied, compared nor sent; the profiles save the whole
// document, merged, only when the disk moved on under this window.

/**
 * `activeProfileId()` and `backtestState()` name what is saved; `hasDocument(id)` tells whether
 * the profile's document is stored; `saveEdits(edits)` saves path edits of the active profile's
 * document and answers the save's promise; `writeProfile()` saves the whole profile, for a profile
 * not stored yet. Answers `writeBacktestStateNow()`, which answers the write's promise.
 */
export function createBacktestStateWriter({ activeProfileId, backtestState, hasDocument, saveEdits, writeProfile }) {
  let sent = null; // {id, state}: the backtest state of the last save asked for

  return function writeBacktestStateNow() {
    const id = activeProfileId();
    const current = backtestState();
    if (!id || !current) return Promise.resolve();
    if (!hasDocument(id)) return writeProfile();
    const before = sent?.id === id ? sent.state : null;
    const edits = before ? editsBetween(before, current, ['backtest']) : [{ path: ['backtest'], value: current }];
    if (!edits.length) return Promise.resolve();
    sent = { id, state: current };
    return saveEdits(edits).catch((error) => {
      // What this save carried is not known to be on disk: the next one sends the whole state.
      if (sent?.state === current) sent = null;
      throw error;
    });
  };
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/**
 * The edits that make `before` into `current` at `path`: a member that is the same object in both
 * is left alone, a changed object is followed inside (a drawing placed sends that symbol's
 * drawings, not every tool of every symbol), and an object that lost a member is set whole.
 */
export function editsBetween(before, current, path) {
  if (Object.keys(before).some((key) => !(key in current))) return [{ path, value: current }];
  const edits = [];
  for (const member of Object.keys(current)) {
    const was = before[member];
    const now = current[member];
    if (was === now) continue;
    if (isPlainObject(was) && isPlainObject(now)) edits.push(...editsBetween(was, now, [...path, member]));
    else edits.push({ path: [...path, member], value: now });
  }
  return edits;
}
