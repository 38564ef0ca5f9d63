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

// The drawings of one market's chart tools: `backtest.chartTools.bySymbol.<symbol>.drawings`.
const isDrawingsPath = (path) => path.length === 5 && path[1] === 'chartTools' && path[2] === 'bySymbol' && path[4] === 'drawings';

// The ids of a list whose every item is an object with its own text id, or null.
function entryIds(list) {
  const ids = list.map((item) => (isPlainObject(item) && typeof item.id === 'string' ? item.id : null));
  return ids.includes(null) || new Set(ids).size !== ids.length ? null : ids;
}

/**
 * The entry edits that make the list of entries `was` into `now` at `path` (an undo step: the
 * drawings added, moved or removed, each put or removed by its id, the others left alone), or null
 * when the change is no such step: an entry put anew goes last, so a list whose kept entries
 * changed their order, or that gained one before a kept entry, is set whole.
 */
export function entryEditsBetween(was, now, path) {
  const [before, after] = [entryIds(was), entryIds(now)];
  if (!before || !after) return null;
  const kept = new Set(after);
  const earlier = new Map(was.map((item) => [item.id, item]));
  const keptInOrder = before.filter((id) => kept.has(id));
  if (after.filter((id) => earlier.has(id)).some((id, i) => id !== keptInOrder[i])) return null;
  const firstNew = after.findIndex((id) => !earlier.has(id));
  if (firstNew >= 0 && after.slice(firstNew).some((id) => earlier.has(id))) return null;
  const same = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);
  return [
    ...before.filter((id) => !kept.has(id)).map((id) => ({ path, removeEntry: id })),
    ...now.filter((item) => !same(earlier.get(item.id), item)).map((item) => ({ path, putEntry: item })),
  ];
}

/**
 * The edits that make `before` into `current` at `path`: a member that is the same object in both
 * is left alone, a changed object is followed inside (a drawing placed sends that symbol's
 * drawings, not every tool of every symbol), a market's drawings send the drawings their undo step
 * added, moved or removed (see entryEditsBetween), and an object that lost a member is set whole.
 */
export function editsBetween(before, current, path) {
  if (Object.keys(before).some((key) => !(key in current))) return [{ path, value: current }];
  const edits = [];
  for (const member of Object.keys(current)) {
    const was = before[member];
    const now = current[member];
    if (was === now) continue;
    const at = [...path, member];
    if (isPlainObject(was) && isPlainObject(now)) edits.push(...editsBetween(was, now, at));
    else if (Array.isArray(was) && Array.isArray(now) && isDrawingsPath(at)) edits.push(...(entryEditsBetween(was, now, at) ?? [{ path: at, value: now }]));
    else edits.push({ path: at, value: now });
  }
  return edits;
}
