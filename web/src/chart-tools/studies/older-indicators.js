// The backtest chart's older indicator records ({ id = kind, options, style }), read into
// indicator records so they compute through the same studies: their migration, the checks of
// their settings dialog, and their lines over the rendered window with warm-up bars before it.
import { indicatorOf, newIndicatorRecord } from './catalogue.js';
import { linePoints } from './line-data.js';
import { isFractionalParameter, normalizeIndicatorRecord, normalizeIndicatorSource } from './records.js';

/** The older indicators by menu group; each gets its catalogue options, colour #2962ff and width 2. */
export const OLDER_INDICATOR_GROUPS = [
  ['Moving averages', ['sma', 'ema']],
  ['Overlays', ['vwap', 'bb', 'supertrend']],
  ['Oscillators', ['rsi', 'macd', 'atr']],
];
const OLDER_KINDS = new Set(OLDER_INDICATOR_GROUPS.flatMap(([, kinds]) => kinds));

/** Bars computed before the rendered window so averages have settled when it starts. */
export const WARM_UP_BARS = 500;
/** Height of the own pane of an older RSI, MACD or ATR. */
export const OLDER_PANE_HEIGHT = 150;

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
const LEVEL = '#787b86';

// Per-line colours of an older record's style, with the chart's defaults.
function olderColors(kind, style) {
  const pick = (name, fallback) => (HEX_COLOR.test(style?.[name] ?? '') ? style[name] : fallback);
  if (kind === 'bb') return [pick('upperColor', '#60a5fa'), pick('basisColor', '#2962ff'), pick('lowerColor', '#60a5fa')];
  if (kind === 'macd') return [pick('histogramColor', '#93c5fd'), pick('macdColor', '#2962ff'), pick('signalColor', '#60a5fa')];
  if (kind === 'supertrend') return [pick('upColor', '#2962ff'), pick('downColor', '#60a5fa')];
  return indicatorOf(kind).lines.map(() => pick('color', '#2962ff'));
}

/**
 * `migrateBacktestIndicator`: an indicator record from a stored one, or null for a non-object or
 * a kind outside the catalogue. A record with `kind` keeps its members (normalised); an older
 * record becomes a new record of its kind with the older options, width and colours, and the
 * hidden band and reference levels the chart did not show.
 */
export function migrateBacktestIndicator(record, newId = () => crypto.randomUUID()) {
  if (!record || typeof record !== 'object') return null;
  if (record.kind !== undefined) return indicatorOf(record.kind) ? normalizeIndicatorSource(normalizeIndicatorRecord(record, newId)) : null;
  const kind = record.id;
  if (!indicatorOf(kind)) return null;
  const fresh = newIndicatorRecord(kind, newId());
  const migrated = {
    ...fresh,
    options: { ...fresh.options, ...(record.options ?? {}) },
    colors: olderColors(kind, record.style),
    width: record.style?.lineWidth ?? 2,
  };
  if (kind === 'bb' || kind === 'rsi') migrated.band = { visible: false, color: '#2962ff', transparency: 80 };
  const levels = { rsi: [70, 30], macd: [0] }[kind];
  if (levels) migrated.referenceLevels = levels.map((price) => ({ price, color: LEVEL, visible: false, transparency: 0 }));
  return normalizeIndicatorRecord(migrated, newId);
}

/** An older record of a kind as the indicator menu adds it, or null for kinds the menu lacks. */
export function newOlderIndicator(kind) {
  if (!OLDER_KINDS.has(kind)) return null;
  return { id: kind, options: { ...indicatorOf(kind).options }, style: { color: '#2962ff', lineWidth: 2 } };
}

/**
 * A value typed in the older settings dialog: a positive number (lengths floored to whole
 * numbers), or { error } naming the field.
 */
export function checkOlderIndicatorSetting(key, label, text) {
  const value = Number(String(text ?? '').trim() || NaN);
  if (!Number.isFinite(value) || value <= 0 || (!isFractionalParameter(key) && Math.floor(value) < 1)) {
    return { error: `Enter a positive value for ${label}.` };
  }
  return { value: isFractionalParameter(key) ? value : Math.floor(value) };
}

/**
 * The lines of an older record over the revealed candles: computed from up to 500 bars before
 * the rendered window's first index through the present, shown from the window's start.
 * Answers { lines } of {time, value} points, or { error } (a failing calculation is skipped).
 */
export function olderIndicatorLines(older, revealed, windowStart, present, calculator, { timeframe, dayKey } = {}) {
  const record = migrateBacktestIndicator(older, () => older.id);
  if (!record) return { error: 'Unknown indicator' };
  const from = Math.max(0, windowStart - WARM_UP_BARS);
  const candles = revealed.slice(from, present + 1);
  // The computed span moves with the window, so the candles themselves give the revision.
  const result = calculator.calculate(record, candles, { timeframe, dayKey });
  if (result.error) return result;
  return { lines: result.lines.map((values) => linePoints(values, candles, windowStart - from)) };
}
