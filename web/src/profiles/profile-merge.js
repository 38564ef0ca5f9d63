// Three-way merge of profile documents and the structural comparisons that decide whether two windows clashed.

import { errorCode } from '../platform/index.js';

/** Whether a rejection is the store's compare-and-save conflict (its changes were kept aside). */
export function isProfileWriteConflictError(error) {
  return errorCode(error) === 'conflict';
}

/** A deep copy of a document without the backtest validation timestamp, which never decides a difference. */
export function profileSaveContent(doc) {
  if (doc === undefined) return undefined;
  const copy = structuredClone(doc);
  const integrity = copy?.backtest?.integrity;
  if (integrity && typeof integrity === 'object') delete integrity.lastCheckedAt;
  return copy;
}

const isObject = (v) => v !== null && typeof v === 'object';
const isPlainObject = (v) => isObject(v) && !Array.isArray(v);
const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

/** Structural equality: key order does not count, arrays compare element by element. */
export function profileSaveEqual(a, b) {
  if (a === b) return true;
  if (!isObject(a) || !isObject(b) || Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((k) => hasOwn(b, k) && profileSaveEqual(a[k], b[k]));
}

const STAMP_PATH = ['backtest', 'integrity', 'lastCheckedAt'];

function equalBesideStamp(a, b, depth) {
  if (a === b) return true;
  if (!isPlainObject(a) || !isPlainObject(b)) return profileSaveEqual(a, b);
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    const onPath = k === STAMP_PATH[depth];
    if (onPath && depth === STAMP_PATH.length - 1) continue;
    if (!hasOwn(a, k) || !hasOwn(b, k)) return false;
    if (!(onPath ? equalBesideStamp(a[k], b[k], depth + 1) : profileSaveEqual(a[k], b[k]))) return false;
  }
  return true;
}

/** Whether two documents have equal save contents (see profileSaveContent), without copying either. */
export function profileSaveContentEqual(a, b) {
  return equalBesideStamp(a, b, 0);
}

// The account of a backtest moves as one: its members only make sense together.
const EXECUTION_GROUP = ['balance', 'orders', 'positions', 'closedPositions', 'ledger', 'quarantinedRecords'];

function executionGroup(side) {
  const group = {};
  for (const k of EXECUTION_GROUP) if (Object.prototype.hasOwnProperty.call(side, k)) group[k] = side[k];
  return group;
}

// ISO times of one format order as text; a missing one gives way.
const laterTime = (x, y) => (typeof x === 'string' && typeof y === 'string' ? (x > y ? x : y) : x ?? y);

// Times that record when something happened rather than what the trader changed: two windows that
// both stamp one never clash over it. A validation takes the disk's; the last time the chart
// state was persisted takes the later of the two (every window that opens a backtest's chart stamps
// it), and so does the New York date of the trader memory's last daily pass (a window that never
// ran it saves it as "").
const OBSERVED_STAMPS = {
  'backtest.integrity.lastCheckedAt': (disk) => disk,
  'backtest.lastOpenedAt': laterTime,
  autoSummaryLastNyDate: laterTime,
};

// Where a window's chart is scrolled to, also per market: windows scrolled apart never clash over
// it, and the window saving last keeps the range it shows, whole (a `from` of one window and a `to`
// of the other would be a range neither showed).
const isViewRange = (parent, key) => (parent === 'backtest' && key === 'visibleRange') || parent === 'backtest.visibleRangeBySymbol';
const viewRange = (a, b, c) => (profileSaveEqual(a, c) ? b : c);

// The lists windows already edit entry by entry (a trade, a coach conversation): two windows that
// changed different entries, or different members of one entry, both keep their change.
const ENTRY_LISTS = new Set(['trades', 'conversations']);

/** The entries of `list` by id, or null when it is not a list of entries with distinct text ids. */
function entriesById(list) {
  if (!Array.isArray(list)) return null;
  const byId = new Map();
  for (const entry of list) {
    if (!isPlainObject(entry) || typeof entry.id !== 'string' || byId.has(entry.id)) return null;
    byId.set(entry.id, entry);
  }
  return byId;
}

const sameOrder = (x, y) => x.length === y.length && x.every((entry, i) => entry.id === y[i].id);

function mergeEntryLists(a, b, c, path) {
  const [ia, ib, ic] = [a, b, c].map(entriesById);
  if (!ia || !ib || !ic) throw new Error(`Conflicting profile changes at ${path}`);
  // The order of the side that changed it; entries only the other side has follow.
  const [first, second] = sameOrder(a, b) ? [c, b] : [b, c];
  const out = [];
  const seen = new Set();
  for (const { id } of [...first, ...second]) {
    if (seen.has(id)) continue;
    seen.add(id);
    const merged = mergeValues(ia.get(id), ib.get(id), ic.get(id), `${path}.${id}`);
    if (merged !== undefined) out.push(merged);
  }
  return out;
}

// A backtest trade's evidence is built from the candles by whichever window had the trade open: two
// builds never clash; a ready one stays over one that failed, else the later build.
const isTradeEvidence = (parent, key) => key === 'backtestEvidence' && parent.startsWith('trades.');
function tradeEvidence(a, b, c, path) {
  if (!isPlainObject(b) || !isPlainObject(c) || b.generatedAt === c.generatedAt) return mergeValues(a, b, c, path);
  if ((b.status === 'ready') !== (c.status === 'ready')) return b.status === 'ready' ? b : c;
  return laterTime(b.generatedAt, c.generatedAt) === b.generatedAt ? b : c;
}

function mergeValues(a, b, c, path) {
  if (profileSaveEqual(a, c)) return b;
  if (profileSaveEqual(a, b) || profileSaveEqual(b, c)) return c;
  if (ENTRY_LISTS.has(path) && Array.isArray(a)) return mergeEntryLists(a, b, c, path);
  if (isPlainObject(a) && isPlainObject(b) && isPlainObject(c)) {
    const out = {};
    const keys = [...new Set([...Object.keys(a), ...Object.keys(b), ...Object.keys(c)])];
    let rest = keys;
    if (path === 'backtest') {
      const [ga, gb, gc] = [executionGroup(a), executionGroup(b), executionGroup(c)];
      let taken;
      if (profileSaveEqual(ga, gc)) taken = gb;
      else if (profileSaveEqual(ga, gb) || profileSaveEqual(gb, gc)) taken = gc;
      else throw new Error('Conflicting execution changes');
      Object.assign(out, taken);
      rest = keys.filter((k) => !EXECUTION_GROUP.includes(k));
    }
    for (const k of rest) {
      const p = path ? `${path}.${k}` : k;
      const stamp = OBSERVED_STAMPS[p];
      let merged;
      if (stamp) merged = stamp(b[k], c[k]);
      else if (isViewRange(path, k)) merged = viewRange(a[k], b[k], c[k]);
      else if (isTradeEvidence(path, k)) merged = tradeEvidence(a[k], b[k], c[k], p);
      else merged = mergeValues(a[k], b[k], c[k], p);
      if (merged !== undefined) out[k] = merged;
    }
    return out;
  }
  throw new Error(`Conflicting profile changes at ${path}`);
}

/** Merges this window's proposal with the disk's current document over their common base; throws on a genuine clash. */
export function mergeProfileSaveSnapshots(base, current, proposed) {
  return mergeValues(base, current, proposed, '');
}
