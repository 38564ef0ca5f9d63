// The Inputs tab of the indicator settings window as data: one descriptor per field ({ type,
// key, label, value, and bounds or choices }), headings and notes, for the window to render.
import { indicatorOf } from './catalogue.js';
import { LINE_STYLES, SESSION_WINDOWS } from './range-options.js';
import { isFractionalParameter, PARAMETER_LIMIT } from './records.js';
import { INDICATOR_SOURCES, sourceName } from './sources.js';

export const NO_INPUTS_TEXT = 'This indicator has no adjustable inputs.';

const PARAMETER_LABELS = {
  len: 'Length', length: 'Length', src: 'Source', mult: 'Deviation multiplier', factor: 'Multiplier',
  fastLength: 'Fast period', slowLength: 'Slow period', signalLength: 'Signal period',
};

const ZONE_CHOICES = [['America/New_York', 'New York (automatic DST)'], ['UTC', 'UTC'], ['chart', 'Chart timezone']];
const LINE_STYLE_CHOICES = LINE_STYLES.map((style) => [style, style[0].toUpperCase() + style.slice(1)]);

const history = (o, label) => ({ type: 'number', key: 'history', label, value: o.history, min: 1, max: 10, step: 1 });
const check = (o, key, label) => ({ type: 'checkbox', key, label, value: o[key] !== false });
const opacity = (o) => ({ type: 'number', key: 'opacity', label: 'Fill opacity (%)', value: o.opacity, min: 0, max: 100, step: 1 });

function sessionInputs(record) {
  const o = record.options;
  const fields = [
    history(o, 'Previous sessions'),
    { type: 'select', key: 'timezone', label: 'Timezone', value: o.timezone, choices: ZONE_CHOICES },
  ];
  SESSION_WINDOWS.forEach((w, i) => {
    if (i === 0) fields.push({ type: 'heading', label: 'DEFAULT' });
    if (i === 3) fields.push({ type: 'heading', label: 'OTHERS' });
    fields.push({
      type: 'session', key: w.id, label: w.name, enabled: Boolean(o[`${w.id}Enabled`]),
      start: o[`${w.id}Start`], end: o[`${w.id}End`], separator: '–',
      color: o[`${w.id}Color`] ?? record.colors?.[2 * i] ?? '#ff9800',
    });
  });
  fields.push(
    opacity(o),
    check(o, 'extend', 'Extend high/low lines'),
    { type: 'select', key: 'extensionLineStyle', label: 'Line style', value: o.extensionLineStyle, choices: LINE_STYLE_CHOICES },
    { type: 'number', key: 'extensionWidth', label: 'Thickness', value: o.extensionWidth, min: 1, max: 4, step: 1 },
    check(o, 'border', 'Show box border'),
    check(o, 'labels', 'Show labels'),
  );
  return fields;
}

function openingGapInputs(record) {
  const o = record.options;
  return [
    history(o, 'Previous gaps'),
    { type: 'time', key: 'closeTime', label: 'Close time (New York)', value: o.closeTime },
    { type: 'time', key: 'openTime', label: 'Open time (New York)', value: o.openTime },
    check(o, 'extend', 'Extend to latest candle'),
    check(o, 'labels', 'Show labels'),
    { ...check(o, 'background', 'Show background'), color: { key: 'backgroundColor', value: o.backgroundColor } },
    opacity(o),
    { type: 'note', label: 'New York time with automatic DST. Uses actual candles around the break, including Friday to Sunday. Each side must be within 2 hours of its scheduled time. Edit both lines in Style.' },
  ];
}

function periodInputs(record) {
  const word = record.kind === 'previousweek' ? 'weeks' : 'days';
  const o = record.options;
  return [
    history(o, `Previous ${word}`),
    check(o, 'extend', 'Extend to latest candle'),
    check(o, 'labels', 'Show labels'),
    { type: 'note', label: `Completed trading ${word} only. Edit each OHLC line in Style.` },
  ];
}

/** `rangeInputs`: the Inputs tab of a range study, each field passed through the window's builder. */
export function rangeInputs(record, build = (field) => field) {
  const fields = { sessionhl: sessionInputs, openinggap: openingGapInputs }[record.kind] ?? periodInputs;
  return fields(record).map(build);
}

/** The Inputs tab of any indicator: the range studies' own, else one field per option. */
export function indicatorInputs(record, build = (field) => field) {
  const entry = indicatorOf(record.kind);
  if (entry.range) return rangeInputs(record, build);
  const keys = Object.keys(entry.options);
  if (!keys.length) return [build({ type: 'note', label: NO_INPUTS_TEXT })];
  return keys.map((key) => build(key === 'src'
    ? { type: 'select', key, label: PARAMETER_LABELS[key], value: sourceName(record.options[key]), choices: INDICATOR_SOURCES }
    : {
      type: 'number', key, label: PARAMETER_LABELS[key], value: record.options[key],
      min: isFractionalParameter(key) ? 0.1 : 1, step: isFractionalParameter(key) ? 0.1 : 1, max: PARAMETER_LIMIT,
    }));
}
