// The backtest profile's chart tools store (`chartTools` of the backtest state, version 2): its
// preparation before the shared tools attach, and the symbol entries with their drawings,
// indicators and scopes. Older free drawings of the replay chart and older indicator records are
// read into the shared records here, so opening a profile never loses one.
import { checkDrawing, normaliseStyle, TOOLS, variantFactoryStyle } from '../engine/index.js';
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

/**
 * The drawings of a market to write from this chart's own, `mine` (its undo step's snapshot), when
 * the profile's state now holds `stored`: the drawings of `stored` whose ids are not in `held` (the
 * ids this chart's tools have ever held) were placed by another window and taken in from its change
 * notice, and stay. They keep their places and this chart's own go where the state holds them, new
 * ones last, unless this chart's step put its own in another order (a drawing brought to the
 * front): then its own come in its order and the others' after them.
 */
export function withOtherWindowsDrawings(mine, stored, held) {
  const isTheirs = (drawing) => isObject(drawing) && typeof drawing.id === 'string' && !held.has(drawing.id);
  if (!Array.isArray(stored) || !stored.some(isTheirs)) return mine;
  const waiting = new Map(mine.filter((d) => typeof d?.id === 'string').map((d) => [d.id, d]));
  const merged = [];
  for (const drawing of stored) {
    if (isTheirs(drawing)) merged.push(drawing);
    else if (waiting.has(drawing?.id)) {
      merged.push(waiting.get(drawing.id));
      waiting.delete(drawing.id);
    }
  }
  merged.push(...mine.filter((d) => typeof d?.id !== 'string' || waiting.has(d.id)));
  const ownOrder = (list) => list.filter((d) => !isTheirs(d)).map((d) => d?.id).join('\n');
  return ownOrder(merged) === ownOrder(mine) ? merged : [...mine, ...stored.filter(isTheirs)];
}

// ---- older replay drawings ----

/** The variant of the tools on the replay chart: its own hit tolerances, creation styles, gestures and windows. */
export const REPLAY_TOOLS_VARIANT = 'replay';

const point = (p) => (isObject(p) && Number.isFinite(p.time) && Number.isFinite(p.price) ? { time: p.time, price: p.price } : null);
const TWO_POINT_KINDS = { trend: 'trend-line', arrow: 'arrow', rect: 'rectangle', fib: 'fib-retracement' };
// Position colours an older profile saved as its defaults, read as today's.
const OLDER_POSITION_COLOURS = { '#2962ff': '#089981', '#787b86': '#f23645' };

// An opacity 0..1 as a transparency 0..100 (undefined when it is not a number).
const transparencyOf = (opacity) => (Number.isFinite(opacity) ? Math.round((1 - Math.min(1, Math.max(0, opacity))) * 100) : undefined);
// [older member, shared member, conversion] of each older style member; members missing or
// refused by the style checks keep the replay factory style's.
const same = (value) => value;
const STYLE_MEMBERS = [
  ['color', 'color', same], ['width', 'width', same], ['lineStyle', 'lineStyle', same], ['fontSize', 'fontSize', same],
  ['fillEnabled', 'fillBackground', same], ['fillColor', 'backgroundColor', same], ['fillOpacity', 'transparency', transparencyOf],
  ['profitColor', 'targetColor', (c) => OLDER_POSITION_COLOURS[c] ?? c], ['profitOpacity', 'targetTransparency', transparencyOf],
  ['stopColor', 'stopColor', (c) => OLDER_POSITION_COLOURS[c] ?? c], ['stopOpacity', 'stopTransparency', transparencyOf],
  ['positionShowDetails', 'showStats', same], ['positionShowPrices', 'showPriceLabels', same],
  ['fibOneColor', 'fibOneColor', same], ['fibMasterColor', 'fibMasterColor', same], ['fibMasterOpacity', 'fibMasterTransparency', transparencyOf],
  ['fibShowValues', 'showCoeffs', same], ['fibShowPrices', 'showPrices', same], ['fibLabels', 'horzLabelsAlign', same],
  ['fibReverse', 'fibReverse', same], ['fibExtendLeft', 'extendLeft', same], ['fibExtendRight', 'extendRight', same],
];

// An older level {value, enabled, color, opacity} as a shared level.
const olderLevel = (level) => (isObject(level) ? {
  coeff: level.value, visible: level.enabled !== false, color: level.color, width: 2, ...(Number.isFinite(level.opacity) ? { transparency: transparencyOf(level.opacity) } : {}),
} : null);

// The style members of an older drawing that `kind` takes, in the shared names.
function olderStyle(older, kind) {
  const style = {};
  for (const [from, to, convert] of STYLE_MEMBERS) if (older[from] !== undefined) style[to] = convert(older[from]);
  if (kind === 'text' && typeof older.color === 'string') style.textColor = older.color;
  if (kind === 'fib-retracement' && Array.isArray(older.fibLevels)) style.levels = older.fibLevels.map(olderLevel);
  return normaliseStyle(kind, style, variantFactoryStyle(kind, REPLAY_TOOLS_VARIANT));
}

// The shared record of one older replay drawing, before its check; null when it cannot be read.
function olderRecord(older) {
  const p1 = point(older.p1);
  const p2 = point(older.p2);
  if (older.type === 'hline') return p1 && { kind: 'horizontal-line', points: [p1] };
  if (TWO_POINT_KINDS[older.type]) return p1 && p2 && { kind: TWO_POINT_KINDS[older.type], points: [p1, p2] };
  if (older.type === 'text') {
    const text = typeof older.text === 'string' ? older.text : '';
    return p1 && { kind: 'text', points: [p1], text, style: { text } };
  }
  if (older.type === 'pencil') {
    const points = (Array.isArray(older.points) ? older.points : []).map(point);
    return points.length >= 2 && points.every(Boolean) && { kind: 'brush', points };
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
 * as a checked shared drawing record with a new id, or null when it cannot be read. Its style is
 * the replay factory style with the older style members it holds.
 */
export function migrateOlderDrawing(older, newId = () => crypto.randomUUID()) {
  if (!isObject(older) || isExecutionDrawing(older)) return null;
  const record = olderRecord(older);
  if (!record) return null;
  const checked = checkDrawing({ ...record, style: { ...olderStyle(older, record.kind), ...record.style }, locked: older.locked === true });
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
