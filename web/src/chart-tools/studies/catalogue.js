// The catalogue of chart indicators in picker order, and the record a newly added indicator gets.
import { OPENING_GAP_OPTIONS, PERIOD_OPTIONS, SESSION_OPTIONS, SESSION_WINDOWS } from './range-options.js';

const periodLines = (word) => ['Open', 'High', 'Low', 'Close'].map((part) => `Previous ${word} ${part}`);

/** The thirteen studies: kind, name, pane ("price" or "own"), default options, line names. */
export const INDICATORS = [
  { kind: 'openinggap', name: 'Opening Gap', pane: 'price', range: true, options: OPENING_GAP_OPTIONS,
    lines: ['Previous Close', 'Opening Price'] },
  { kind: 'sessionhl', name: 'Session High/Low', pane: 'price', range: true, options: SESSION_OPTIONS,
    lines: SESSION_WINDOWS.flatMap((w) => [`${w.name} High`, `${w.name} Low`]) },
  { kind: 'previousday', name: 'Previous Daily OHLC', pane: 'price', range: true, options: PERIOD_OPTIONS,
    lines: periodLines('Daily') },
  { kind: 'previousweek', name: 'Previous Weekly OHLC', pane: 'price', range: true, options: PERIOD_OPTIONS,
    lines: periodLines('Weekly') },
  { kind: 'sma', name: 'SMA', pane: 'price', options: { len: 20, src: 'close' }, lines: ['Line'] },
  { kind: 'ema', name: 'EMA', pane: 'price', options: { len: 20, src: 'close' }, lines: ['Line'] },
  { kind: 'bb', name: 'Bollinger Bands', pane: 'price', options: { length: 20, mult: 2 },
    lines: ['Upper band', 'Basis', 'Lower band'] },
  { kind: 'supertrend', name: 'Supertrend', pane: 'price', options: { length: 10, factor: 3 },
    lines: ['Uptrend', 'Downtrend'] },
  { kind: 'rsi', name: 'RSI', pane: 'own', options: { length: 14, src: 'close' }, lines: ['Line'] },
  { kind: 'macd', name: 'MACD', pane: 'own', options: { fastLength: 12, slowLength: 26, signalLength: 9 },
    lines: ['Histogram', 'MACD', 'Signal'] },
  { kind: 'atr', name: 'ATR', pane: 'own', options: { length: 14 }, lines: ['Line'] },
  { kind: 'vwap', name: 'VWAP (source volume)', pane: 'price', options: {}, lines: ['Line'], volume: true },
  { kind: 'volume', name: 'Source volume', pane: 'own', options: {}, lines: ['Up bars', 'Down bars'], volume: true },
];

const BY_KIND = new Map(INDICATORS.map((entry) => [entry.kind, entry]));

/** The catalogue entry of a kind, or undefined. */
export const indicatorOf = (kind) => BY_KIND.get(kind);

export const UNKNOWN_INDICATOR_TEXT = 'Unknown indicator';

const RANGE_PALETTE = ['#2962ff', '#ff9800', '#089981', '#9c27b0', '#e91e63', '#00acc1', '#787b86'];
const SESSION_PALETTE = ['#ffeb3b', '#2962ff', ...RANGE_PALETTE.slice(2)];
const STANDARD_COLORS = ['#2962ff', '#ff9800', '#089981'];
const LEVEL_COLOR = '#787b86';

/** The colours a new record of a catalogue entry gets, one per line. */
export function defaultColors(entry) {
  if (entry.kind === 'openinggap') return ['#2962ff', '#ff9800'];
  if (entry.kind === 'volume') return ['#089981', '#f23645'];
  if (entry.range) {
    const palette = entry.kind === 'sessionhl' ? SESSION_PALETTE : RANGE_PALETTE;
    return entry.lines.map((_, i) => palette[Math.floor(i / 2) % palette.length]);
  }
  return entry.lines.map((_, i) => STANDARD_COLORS[i % STANDARD_COLORS.length]);
}

// The reference levels of a kind unless its record has its own (RSI 70 and 30, MACD 0).
function defaultReferenceLevels(kind) {
  const prices = { rsi: [70, 30], macd: [0] }[kind] ?? [];
  return prices.map((price) => ({ price, color: LEVEL_COLOR, visible: true, transparency: 0 }));
}

// Bollinger fills between its outer lines, RSI between its reference levels.
const hasBand = (kind) => kind === 'bb' || kind === 'rsi';
const defaultBand = () => ({ visible: true, color: '#2962ff', transparency: 80 });

/** A new record of a kind with a given id, or { error } for a kind outside the catalogue. */
export function newIndicatorRecord(kind, id) {
  const entry = indicatorOf(kind);
  if (!entry) return { error: UNKNOWN_INDICATOR_TEXT };
  return { id, kind, options: structuredClone(entry.options), colors: defaultColors(entry), width: 1 };
}

/** A record's reference levels: its own, else the defaults of its kind. */
export const referenceLevelsOf = (record) => record.referenceLevels ?? defaultReferenceLevels(record.kind);

/** A record's band fill: its own, else the default; null for kinds without one. */
export const bandOf = (record) => (hasBand(record.kind) ? (record.band ?? defaultBand()) : null);
