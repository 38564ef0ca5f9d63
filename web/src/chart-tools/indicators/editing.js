// Changes of an indicator record as the trader makes them: a new record from the saved default
// of its kind, one field of the settings window applied with the window's checks, Reset
// defaults, and the default a confirmed window saves for its kind. Records are never changed in
// place.
import { isHexColour } from '../engine/index.js';
import {
  bandOf, checkIndicatorParameter, checkRangeInput, defaultColors, indicatorOf, LINE_STYLES, newIndicatorRecord, normalizeIndicatorRecord,
  normalizeIndicatorSource, referenceLevelsOf, SESSION_ZONES, sourceName,
} from '../studies/index.js';

const APPEARANCE = ['colors', 'width', 'plotStyles', 'referenceLevels', 'band'];
const clamp = (value, min, max) => Math.min(max, Math.max(min, value));
const plainStyle = () => ({ visible: true, lineStyle: 'solid', width: 1, transparency: 0 });

/**
 * A new record of `kind` with id `id`: the catalogue's, then the saved default of its kind
 * (options merged over the catalogue's, then its appearance), clamped like a stored record.
 */
export function recordFromDefault(kind, id, saved) {
  const fresh = newIndicatorRecord(kind, id);
  if (fresh.error || !saved || typeof saved !== 'object') return fresh;
  const merged = { ...fresh, options: { ...fresh.options, ...(saved.options ?? {}) } };
  for (const member of APPEARANCE) if (saved[member] !== undefined) merged[member] = structuredClone(saved[member]);
  return normalizeIndicatorSource(normalizeIndicatorRecord(merged, () => id));
}

/** The default a confirmed settings window saves for the record's kind. */
export function defaultOf(record) {
  const out = { options: structuredClone(record.options), colors: [...record.colors], width: record.width };
  for (const member of ['plotStyles', 'referenceLevels', 'band']) if (record[member] !== undefined) out[member] = structuredClone(record[member]);
  return out;
}

/** Reset defaults: the colours and width of a new record, no line styles, levels or band; options stay. */
export function resetAppearance(record) {
  const out = { ...record, colors: defaultColors(indicatorOf(record.kind)), width: 1 };
  for (const member of ['plotStyles', 'referenceLevels', 'band']) delete out[member];
  return out;
}

function withLine(record, i, change) {
  const lines = indicatorOf(record.kind).lines;
  const plotStyles = lines.map((_, j) => ({ ...plainStyle(), ...(record.plotStyles?.[j] ?? {}) }));
  plotStyles[i] = { ...plotStyles[i], ...change };
  return { ...record, plotStyles };
}

// One Style-tab field: `line:i:member`, `level:i:member`, `band:member`.
function styleChange(record, parts, value, levels, band) {
  const [area, a, b] = parts;
  const member = area === 'band' ? a : b;
  const number = Number(value);
  if (member === 'color' && !isHexColour(value)) return { record };
  if (area === 'line') {
    const i = Number(a);
    if (member === 'color') return { record: { ...record, colors: record.colors.map((c, j) => (j === i ? value : c)) } };
    if (member === 'visible') return { record: withLine(record, i, { visible: value === true }) };
    if (member === 'width') return Number.isInteger(number) && number >= 1 && number <= 4 ? { record: withLine(record, i, { width: number }) } : { record, revert: true };
    if (member === 'lineStyle') return LINE_STYLES.includes(value) ? { record: withLine(record, i, { lineStyle: value }) } : { record, revert: true };
    if (member === 'transparency') return Number.isFinite(number) ? { record: withLine(record, i, { transparency: clamp(number, 0, 100) }) } : { record, revert: true };
  }
  if (area === 'level') {
    const i = Number(a);
    const next = levels.map((level) => ({ ...level }));
    if (!next[i]) return { record };
    if (member === 'price' && (String(value).trim() === '' || !Number.isFinite(number))) return { record, revert: true };
    if (member === 'transparency' && !Number.isFinite(number)) return { record, revert: true };
    next[i][member] = member === 'visible' ? value === true : member === 'color' ? value : member === 'transparency' ? clamp(number, 0, 100) : number;
    return { record: { ...record, referenceLevels: next } };
  }
  if (area === 'band' && band) {
    if (member === 'transparency' && !Number.isFinite(number)) return { record, revert: true };
    const value2 = member === 'visible' ? value === true : member === 'transparency' ? clamp(number, 0, 100) : value;
    return { record: { ...record, band: { ...band, [member]: value2 } } };
  }
  return { record };
}

/**
 * Applies one settings-window field to `record`: `field` is an option key, a session window
 * member (`asiaEnabled`), or a Style path (`line:0:width`, `level:1:price`, `band:color`).
 * `levels` and `band` are the record's current ones (its own or its kind's defaults). Answers
 * {record, error?, revert?}: `revert` asks the window to show the record's value again.
 */
export function applyField(record, field, value, { levels = [], band = null } = {}) {
  if (field.includes(':') || field === 'band') return styleChange(record, field.split(':'), value, levels, band);
  const entry = indicatorOf(record.kind);
  const options = { ...record.options };
  if (entry.range) {
    if (typeof value === 'boolean') options[field] = value;
    else if (field === 'timezone') options[field] = SESSION_ZONES.includes(value) ? value : options[field];
    else if (field.endsWith('Color') || field === 'backgroundColor') {
      if (!isHexColour(value)) return { record, revert: true };
      options[field] = value;
    } else {
      options[field] = checkRangeInput(field, value, record.options[field]);
    }
    const revert = String(options[field]) !== String(value);
    return { record: { ...record, options }, revert };
  }
  if (field === 'src') return { record: normalizeIndicatorSource({ ...record, options: { ...options, src: value } }) };
  const checked = checkIndicatorParameter(field, value);
  if (checked.error) return { record, error: checked.error, revert: true };
  options[field] = checked.value;
  return { record: { ...record, options } };
}

/**
 * A template applied to `record`: the template's appearance (fresh colours and width 1 where it
 * has none; line styles, levels and band only as it holds them) and the catalogue options
 * overlaid by the template's, clamped like a stored record.
 */
export function applyIndicatorTemplate(record, style) {
  const saved = style && typeof style === 'object' ? style : {};
  const fresh = newIndicatorRecord(record.kind, record.id);
  const next = { ...record, options: { ...fresh.options, ...(saved.options ?? {}) }, colors: fresh.colors, width: 1 };
  for (const member of ['plotStyles', 'referenceLevels', 'band']) delete next[member];
  for (const member of APPEARANCE) if (saved[member] !== undefined) next[member] = structuredClone(saved[member]);
  return normalizeIndicatorSource(normalizeIndicatorRecord(next, () => record.id));
}

/** The value the settings window shows for `key` of `record` (an option, or a Style path). */
export function indicatorSettingValue(record, key) {
  const [area, a, b] = key.split(':');
  if (b === undefined && a === undefined) return area === 'src' ? sourceName(record.options?.src) : record.options?.[area];
  if (area === 'band') return bandOf(record)?.[a];
  if (area === 'level') return referenceLevelsOf(record)[Number(a)]?.[b];
  const i = Number(a);
  const style = record.plotStyles?.[i] ?? {};
  if (b === 'color') return record.colors?.[i];
  if (b === 'width') return style.width ?? record.width;
  if (b === 'lineStyle') return style.lineStyle ?? 'solid';
  if (b === 'transparency') return style.transparency ?? 0;
  return style.visible !== false;
}
