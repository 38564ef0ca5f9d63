// A change made in a settings window, as a style: the control's key and value go through
// `stylePatch`, nested members and level members included.
import { stylePatch } from '../engine/index.js';
import { withStat } from './position-settings.js';

/** The value a control gives: by its data-value kind, numbers and booleans, else text. */
export function controlValue(control) {
  if (control.dataset.value === 'boolean') return control.checked;
  if (control.dataset.value === 'number') return control.value.trim() === '' ? Number.NaN : Number(control.value);
  return control.value;
}

/** The value a setting `key` reads in `style` (nested and level members included), or undefined. */
export function settingValue(style, key) {
  const [member, ...rest] = key.split(':');
  if (member === 'positionStats') return style?.positionStats?.[rest[0]];
  return rest.reduce((value, part) => value?.[Array.isArray(value) ? Number(part) : part], style?.[member]);
}

/**
 * `style` of a drawing of `kind` with the setting `key` ("width", "rectMiddleLine:width",
 * "levels:2:coeff") set to `value`; an unchanged copy when the change is not allowed (a level
 * value must be a finite number).
 */
export function settingChange(kind, style, key, value) {
  const [member, ...rest] = key.split(':');
  if (!rest.length) return stylePatch(kind, style, member, value);
  if (member === 'positionStats') return withStat(style, rest[0], value);
  if (rest.length === 1) return stylePatch(kind, style, member, { [rest[0]]: value });
  const [index, part] = rest;
  const list = Array.isArray(style?.[member]) ? structuredClone(style[member]) : null;
  const at = Number(index);
  if (!list || !Number.isInteger(at) || !list[at] || (part === 'coeff' && !Number.isFinite(value))) return structuredClone(style ?? {});
  list[at] = { ...list[at], [part]: value };
  return stylePatch(kind, style, member, list);
}
