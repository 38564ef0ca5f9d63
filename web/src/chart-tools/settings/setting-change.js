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

const LEVEL_EDITS = new Set(['up', 'down', 'remove']);
const NEW_LEVEL_COLOUR = '#787b86';

/**
 * Level list `list` after the edit `op` of its level `at`: "up" and "down" swap it with its
 * neighbour, "remove" drops it (one level always stays), "add" appends a shown level half a step
 * above the largest value. Null when the edit does not apply.
 */
export function editedLevels(list, op, at) {
  if (!Array.isArray(list)) return null;
  if (op === 'add') {
    if (!list.length || list[0].coeff === undefined) return null;
    const top = Math.max(...list.map((level) => level.coeff));
    return [...list, { coeff: Math.round((top + 0.5) * 1000) / 1000, visible: true, color: NEW_LEVEL_COLOUR, width: list.at(-1).width ?? 1 }];
  }
  if (!LEVEL_EDITS.has(op) || !Number.isInteger(at) || !list[at]) return null;
  if (op === 'remove') return list.length > 1 ? list.filter((_, i) => i !== at) : null;
  const next = [...list];
  const other = op === 'up' ? at - 1 : at + 1;
  if (!next[other]) return null;
  [next[at], next[other]] = [next[other], next[at]];
  return next;
}

/**
 * `style` of a drawing of `kind` with the setting `key` ("width", "rectMiddleLine:width",
 * "levels:2:coeff") set to `value`, or a level list edited ("levels:2:up", "levels:2:down",
 * "levels:2:remove", "levels:add"); an unchanged copy when the change is not allowed (a level
 * value must be a finite number).
 */
export function settingChange(kind, style, key, value) {
  const [member, ...rest] = key.split(':');
  if (!rest.length) return stylePatch(kind, style, member, value);
  if (member === 'positionStats') return withStat(style, rest[0], value);
  const op = rest.at(-1);
  if (op === 'add' || LEVEL_EDITS.has(op)) {
    const edited = editedLevels(style?.[member], op, Number(rest[0]));
    return edited ? stylePatch(kind, style, member, edited) : structuredClone(style ?? {});
  }
  if (rest.length === 1) return stylePatch(kind, style, member, { [rest[0]]: value });
  const [index, part] = rest;
  const list = Array.isArray(style?.[member]) ? structuredClone(style[member]) : null;
  const at = Number(index);
  if (!list || !Number.isInteger(at) || !list[at] || (part === 'coeff' && !Number.isFinite(value))) return structuredClone(style ?? {});
  list[at] = { ...list[at], [part]: value };
  return stylePatch(kind, style, member, list);
}
