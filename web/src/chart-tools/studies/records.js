// Indicator records as they come back from preferences, backups and older profiles: every value
// is brought inside the limits the settings window allows (a length of 0 or 1e9 never reaches a
// calculation), and the checks the settings window makes while the trader types.
import { defaultColors, indicatorOf } from './catalogue.js';
import { clockMinutes, LINE_STYLES, SESSION_ZONES } from './range-options.js';
import { sourceName } from './sources.js';

export const INVALID_PARAMETER_TEXT = 'Enter a valid positive indicator parameter.';
export const PARAMETER_LIMIT = 10_000;

// Parameters that may be fractional (the settings window steps them by 0.1 from 0.1).
const FRACTIONAL = new Set(['mult', 'factor']);
export const isFractionalParameter = (key) => FRACTIONAL.has(key);
const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

const isColor = (value) => typeof value === 'string' && HEX_COLOR.test(value);
const clamp = (value, min, max) => Math.min(max, Math.max(min, value));
const wholeIn = (value, min, max, fallback) =>
  (typeof value === 'number' && Number.isFinite(value) ? clamp(Math.round(value), min, max) : fallback);
const numberIn = (value, min, max, fallback) =>
  (typeof value === 'number' && Number.isFinite(value) ? clamp(value, min, max) : fallback);

/**
 * The value a settings-window number field accepts for a parameter, or { error }: finite, above
 * 0, at most 10,000, and whole except the Bollinger and Supertrend multipliers.
 */
export function checkIndicatorParameter(key, text) {
  const value = typeof text === 'number' ? text : Number(String(text ?? '').trim() || NaN);
  const whole = FRACTIONAL.has(key) || Number.isInteger(value);
  if (!Number.isFinite(value) || value <= 0 || value > PARAMETER_LIMIT || !whole) return { error: INVALID_PARAMETER_TEXT };
  return { value };
}

// One option of a standard study, clamped to what the settings window could have stored.
function standardOption(key, value, fallback) {
  if (key === 'src') return sourceName(value);
  if (FRACTIONAL.has(key)) return numberIn(value, 0.1, PARAMETER_LIMIT, fallback);
  return wholeIn(value, 1, PARAMETER_LIMIT, fallback);
}

// One option of a range study, checked the way its Inputs tab checks it.
function rangeOption(key, value, fallback) {
  if (typeof fallback === 'boolean') return typeof value === 'boolean' ? value : fallback;
  if (key === 'history') return wholeIn(value, 1, 10, fallback);
  if (key === 'opacity') return numberIn(value, 0, 100, fallback);
  if (key === 'extensionWidth') return wholeIn(value, 1, 4, fallback);
  if (key === 'extensionLineStyle') return LINE_STYLES.includes(value) ? value : fallback;
  if (key === 'timezone') return SESSION_ZONES.includes(value) ? value : fallback;
  if (key === 'backgroundColor') return isColor(value) ? value : fallback;
  return clockMinutes(value) === null ? fallback : value;
}

function normalizeOptions(entry, options) {
  const given = options && typeof options === 'object' ? options : {};
  const pick = entry.range ? rangeOption : standardOption;
  const out = {};
  for (const [key, fallback] of Object.entries(entry.options)) {
    out[key] = key in given ? pick(key, given[key], fallback) : fallback;
  }
  // Session windows may carry a colour of their own ("asiaColor").
  if (entry.kind === 'sessionhl') {
    for (const [key, value] of Object.entries(given)) if (key.endsWith('Color') && isColor(value)) out[key] = value;
  }
  return out;
}

function normalizePlotStyle(style) {
  if (!style || typeof style !== 'object') return null;
  return {
    visible: style.visible !== false,
    lineStyle: LINE_STYLES.includes(style.lineStyle) ? style.lineStyle : 'solid',
    width: wholeIn(style.width, 1, 4, 1),
    transparency: numberIn(style.transparency, 0, 100, 0),
  };
}

function normalizeLevel(level) {
  if (!level || typeof level !== 'object' || typeof level.price !== 'number' || !Number.isFinite(level.price)) return null;
  return {
    price: level.price,
    color: isColor(level.color) ? level.color : '#787b86',
    visible: level.visible !== false,
    transparency: numberIn(level.transparency, 0, 100, 0),
  };
}

/**
 * A stored record made safe to use, or null when it is no object or names no catalogue kind:
 * the catalogue's options overlaid by its valid ones (clamped), one colour per line, widths 1 to
 * 4, transparencies 0 to 100, finite reference levels, a normalised source.
 */
export function normalizeIndicatorRecord(record, newId = () => crypto.randomUUID()) {
  if (!record || typeof record !== 'object') return null;
  const entry = indicatorOf(record.kind);
  if (!entry) return null;
  const colors = defaultColors(entry).map((fallback, i) => (isColor(record.colors?.[i]) ? record.colors[i] : fallback));
  const out = {
    id: typeof record.id === 'string' && record.id ? record.id : newId(),
    kind: entry.kind,
    options: normalizeOptions(entry, record.options),
    colors,
    width: wholeIn(record.width, 1, 4, 1),
  };
  if (Array.isArray(record.plotStyles)) {
    out.plotStyles = entry.lines.map((_, i) => normalizePlotStyle(record.plotStyles[i]) ?? normalizePlotStyle({}));
  }
  if (Array.isArray(record.referenceLevels)) out.referenceLevels = record.referenceLevels.map(normalizeLevel).filter(Boolean);
  if (record.band && typeof record.band === 'object' && (entry.kind === 'bb' || entry.kind === 'rsi')) {
    out.band = {
      visible: record.band.visible !== false,
      color: isColor(record.band.color) ? record.band.color : '#2962ff',
      transparency: numberIn(record.band.transparency, 0, 100, 80),
    };
  }
  if (record.hidden === true) out.hidden = true;
  return out;
}

/** `normalizeIndicatorSource`: a record whose source option, if it has one, names a source. */
export function normalizeIndicatorSource(record) {
  if (!record?.options || !('src' in record.options)) return record;
  return { ...record, options: { ...record.options, src: sourceName(record.options.src) } };
}

/**
 * A range study's Inputs field as typed: the accepted value, or the stored one (1 and 12 when
 * nothing valid is stored) when the text is out of bounds.
 */
export function checkRangeInput(key, text, stored) {
  const fallback = { history: 1, opacity: 12 }[key];
  const number = Number(String(text ?? '').trim() || NaN);
  if (key === 'history') return Number.isInteger(number) && number >= 1 && number <= 10 ? number : wholeIn(stored, 1, 10, fallback);
  if (key === 'opacity') return number >= 0 && number <= 100 ? number : numberIn(stored, 0, 100, fallback);
  if (key === 'extensionWidth') return Number.isInteger(number) && number >= 1 && number <= 4 ? number : stored;
  if (key === 'extensionLineStyle') return LINE_STYLES.includes(text) ? text : stored;
  return clockMinutes(text) === null ? stored : text;
}
