// The backtest profile's chart tools store (`chartTools` of the backtest state, version 2): its
// preparation before the shared tools attach, and the symbol entries with their drawings,
// indicators and scopes. Older free drawings of the replay chart and older indicator records are
// read into the shared records here, so opening a profile never loses one.
import { checkDrawing, TOOLS } from '../engine/index.js';
import { migrateBacktestIndicator } from '../studies/index.js';

export const TOOLS_STORE_VERSION = 2;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const PREFERENCE_DEFAULTS = () => ({ templates: [], defaults: {}, favorites: [], lastTools: {}, showFavorites: false });

/** A drawing tied to an engine position (its execution drawing), which the shared tools never own. */
export const isExecutionDrawing = (drawing) => isObject(drawing) && drawing.executionPositionId !== undefined && drawing.executionPositionId !== null;

const kept = (drawing) => isObject(drawing) && !isExecutionDrawing(drawing) && Object.hasOwn(TOOLS, drawing.kind);

const migratedIndicators = (list, newId) => (Array.isArray(list) ? list : []).map((record) => migrateBacktestIndicator(record, newId)).filter(Boolean);

/**
 * The store as the shared tools use it, from the profile's `chartTools` (or, without one, from the
 * shared tool preferences `shared`): version 2, the preference members and `chartStorage`, and
 * every symbol entry without `compatibility` and `backup`, with only catalogue drawings that are
 * not execution drawings and with migrated indicators. The profile's own object is not changed.
 */
export function prepareToolsStore(stored, shared = {}, newId = () => crypto.randomUUID()) {
  const base = isObject(stored) ? structuredClone(stored) : {
    preferences: {
      templates: structuredClone(shared.templates ?? []), defaults: structuredClone(shared.defaults ?? {}),
      favorites: structuredClone(shared.favorites ?? []), lastTools: structuredClone(shared.lastTools ?? {}),
      showFavorites: shared.showFavorites === true,
    },
    chartStorage: {},
    bySymbol: {},
  };
  base.version = TOOLS_STORE_VERSION;
  base.preferences = { ...PREFERENCE_DEFAULTS(), ...(isObject(base.preferences) ? base.preferences : {}) };
  if (!isObject(base.chartStorage)) base.chartStorage = {};
  if (!isObject(base.bySymbol)) base.bySymbol = {};
  for (const [symbol, entry] of Object.entries(base.bySymbol)) {
    if (!isObject(entry)) {
      delete base.bySymbol[symbol];
      continue;
    }
    delete entry.compatibility;
    delete entry.backup;
    entry.drawings = (Array.isArray(entry.drawings) ? entry.drawings : []).filter(kept);
    entry.indicators = migratedIndicators(entry.indicators, newId);
    entry.scopes = isObject(entry.scopes) ? entry.scopes : {};
  }
  return base;
}

// ---- older replay drawings ----

const point = (p) => (isObject(p) && Number.isFinite(p.time) && Number.isFinite(p.price) ? { time: p.time, price: p.price } : null);
const lineStyleOf = (older) => ({
  ...(typeof older.color === 'string' ? { color: older.color } : {}),
  ...(Number.isFinite(older.width) ? { width: older.width } : {}),
});
const TWO_POINT_KINDS = { trend: 'trend-line', arrow: 'trend-line', rect: 'rectangle', fib: 'fib-retracement' };

// The shared record of one older replay drawing, before its check; null when it cannot be read.
function olderRecord(older) {
  const p1 = point(older.p1);
  const p2 = point(older.p2);
  const style = lineStyleOf(older);
  if (older.type === 'hline') return p1 && { kind: 'horizontal-line', points: [p1], style };
  if (TWO_POINT_KINDS[older.type]) return p1 && p2 && { kind: TWO_POINT_KINDS[older.type], points: [p1, p2], style };
  if (older.type === 'text') {
    const text = typeof older.text === 'string' ? older.text : '';
    return p1 && { kind: 'text', points: [p1], text, style: { ...style, text, ...(Number.isFinite(older.fontSize) ? { fontSize: older.fontSize } : {}) } };
  }
  if (older.type === 'pencil') {
    const points = (Array.isArray(older.points) ? older.points : []).map(point);
    return points.length >= 2 && points.every(Boolean) && { kind: 'brush', points, style };
  }
  if (older.type === 'long' || older.type === 'short') {
    if (!p1 || !p2 || !Number.isFinite(older.stopPrice)) return null;
    return {
      kind: older.type === 'long' ? 'long-position' : 'short-position',
      points: [p1, { time: p2.time, price: p1.price }],
      style: { stopLevel: Math.abs(p1.price - older.stopPrice), profitLevel: Math.abs(p2.price - p1.price) },
      ...(Number.isFinite(older.quantity) ? { quantity: older.quantity } : {}),
    };
  }
  return null;
}

/**
 * An older free drawing of the replay chart ({type, p1, p2, points, text, stopPrice, style fields})
 * as a checked shared drawing record with a new id, or null when it cannot be read.
 */
export function migrateOlderDrawing(older, newId = () => crypto.randomUUID()) {
  if (!isObject(older) || isExecutionDrawing(older)) return null;
  const record = olderRecord(older);
  if (!record) return null;
  const checked = checkDrawing({ ...record, locked: older.locked === true });
  if (!checked.ok) return null;
  return { id: newId(), ...checked.drawing, ...(record.quantity !== undefined ? { quantity: record.quantity } : {}) };
}

/**
 * The symbol's entry of a prepared store, made when missing from the older indicators of
 * `indicatorsBySymbol`. The older free drawings of `drawingsBySymbol[symbol]` move into the entry;
 * the answer's `chartDrawings` is what stays in the replay chart's own list (execution drawings,
 * and any record that could not be read, which is kept rather than lost).
 * Changes `store` only.
 */
export function symbolToolsEntry(store, backtest, symbol, newId = () => crypto.randomUUID()) {
  const entry = store.bySymbol[symbol] ?? { drawings: [], indicators: migratedIndicators(backtest?.indicatorsBySymbol?.[symbol], newId), scopes: {} };
  store.bySymbol[symbol] = entry;
  const older = Array.isArray(backtest?.drawingsBySymbol?.[symbol]) ? backtest.drawingsBySymbol[symbol] : [];
  const moved = [];
  const chartDrawings = [];
  for (const drawing of older) {
    const record = migrateOlderDrawing(drawing, newId);
    if (record) moved.push(record);
    else chartDrawings.push(drawing);
  }
  entry.drawings = [...entry.drawings, ...moved];
  return { entry, chartDrawings, moved: moved.length };
}
