// Markup of settings fields: one row per field (label, controls). Colours are swatch buttons
// that open the colour palette, selects are drop-downs. Every control carries the key of what it
// edits in data-setting and the kind of value it gives in data-value; a swatch names its colour in
// data-settings-color and the keys the palette also edits with it (transparency, thickness, style).
import { attrIf, html } from '../../lib/index.js';
import { isHexColour, withTransparency } from '../engine/index.js';
import { LINE_STYLES } from './drawing-fields.js';
import { dropdownMarkup } from './dropdown.js';

export const FONT_SIZES = [8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 40, 48, 64, 72, 96, 128];

const row = (label, controls, extra = '') => html`<div class="chart-settings-row"><span class="chart-settings-label">${label}</span><div class="chart-settings-controls">${controls}</div>${extra}</div>`;

const bound = (name, key) => (key ? html`${name}="${key}"` : '');

/**
 * A swatch button for the colour setting `key`; the window paints it. `with` names the settings
 * the palette edits beside it: {transparency, width, lineStyle}.
 */
export const swatchButton = (key, value, label, locked, { transparency, width, lineStyle } = {}) => html`<button type="button" class="chart-settings-swatch" data-settings-color="${key}" data-swatch="${value ?? ''}" ${bound('data-transparency', transparency)} ${bound('data-line-width', width)} ${bound('data-line-style', lineStyle)} aria-label="${label}" title="${label}" aria-expanded="false" ${attrIf(locked, 'disabled')}></button>`;

// Thickness and line-style lists show their lines.
const previewOf = (key) => {
  const member = key.split(':').pop();
  if (member === 'width') return 'width';
  return member === 'lineStyle' || member === 'style' ? 'lineStyle' : null;
};
const selectControl = (key, value, choices, label, locked, valueKind = 'text') => dropdownMarkup({ key, value, choices, label, locked, valueKind, preview: previewOf(key) });

function sizeChoices(field) {
  const sizes = FONT_SIZES.filter((size) => size >= field.min && size <= field.max);
  if (!sizes.includes(field.value)) sizes.push(field.value);
  return sizes.sort((a, b) => a - b).map((size) => [size, String(size)]);
}

// Moving and removing a level, for windows that allow it: [edit, icon, label, refused at index i of count].
const LEVEL_EDITS = [
  ['up', 'arrow-up', 'Move up', (i) => i === 0], ['down', 'arrow-down', 'Move down', (i, count) => i === count - 1],
  ['remove', 'trash', 'Remove', (_, count) => count === 1],
];
const levelEditButton = (key, icon, label, disabled) => html`<button type="button" class="chart-rail-button chart-settings-level-edit" data-action="chartSettingsLevelEdit" data-level-edit="${key}" aria-label="${label}" title="${label}" ${attrIf(disabled, 'disabled')}><i class="ti ti-${icon}"></i></button>`;

// One level: shown, value, colour, then its transparency, style and thickness; in a window whose
// levels are edited (`edits`: the list's length), its move and remove buttons instead, the colour's
// palette keeping transparency, style and thickness.
function levelRow(list, level, i, locked, edits) {
  const key = (member) => `${list}:${i}:${member}`;
  const name = level.ratio ?? String(level.value);
  const looks = edits
    ? LEVEL_EDITS.map(([op, icon, label, refused]) => levelEditButton(key(op), icon, `${label} level ${name}`, locked || refused(i, edits)))
    : html`<input class="inp chart-settings-small" type="number" min="0" max="100" step="1" data-setting="${key('transparency')}" data-value="number" value="${level.transparency}" aria-label="Level ${name} transparency" title="Transparency (%)" ${attrIf(locked, 'disabled')}>
${selectControl(key('style'), level.style, LINE_STYLES, `Level ${name} style`, locked)}
${selectControl(key('width'), level.width, [1, 2, 3, 4].map((w) => [w, `${w} px`]), `Level ${name} thickness`, locked, 'number')}`;
  return html`<div class="chart-settings-level"><input type="checkbox" data-setting="${key('visible')}" data-value="boolean" aria-label="Show level ${name}" ${attrIf(level.visible, 'checked')} ${attrIf(locked, 'disabled')}>
${level.ratio === null ? html`<input class="inp chart-settings-small" type="number" step="0.001" data-setting="${key('coeff')}" data-value="number" value="${level.value}" aria-label="Level value" ${attrIf(locked, 'disabled')}>` : html`<span class="chart-settings-ratio">${level.ratio}</span>`}
${swatchButton(key('color'), level.color, `Level ${name} color`, locked, { transparency: key('transparency'), width: key('width'), lineStyle: key('style') })}
${looks}</div>`;
}

/** The bare control of a select or size field, for rows that hold several controls. */
export function selectFieldControl(field, locked) {
  const choices = field.type === 'range' ? sizeChoices(field) : field.choices;
  return selectControl(field.key, field.value, choices, field.label, locked, typeof choices[0]?.[0] === 'number' ? 'number' : 'text');
}

/** One field descriptor (drawing-fields.js) as a row. */
export function fieldMarkup(field, locked) {
  switch (field.type) {
    case 'color': return row(field.label, swatchButton(field.key, field.value, field.label, locked, field.with));
    case 'select': return row(field.label, selectFieldControl(field, locked));
    case 'check': return html`<label class="chart-settings-row chart-settings-check"><input type="checkbox" data-setting="${field.key}" data-value="boolean" ${attrIf(field.value, 'checked')} ${attrIf(locked, 'disabled')}><span>${field.label}</span></label>`;
    case 'number': return row(field.label, html`<input class="inp chart-settings-small" type="number" min="${field.min}" max="${field.max}" step="${field.step}" data-setting="${field.key}" data-value="number" value="${field.value}" aria-label="${field.label}" ${attrIf(locked, 'disabled')}>`);
    case 'range': return row(field.label, selectFieldControl(field, locked), field.hint ? html`<p class="hint">${field.hint}</p>` : '');
    case 'textarea': return html`<label class="chart-settings-row chart-settings-text"><span class="chart-settings-label">${field.label}</span><textarea class="inp" rows="3" data-setting="${field.key}" data-value="text" aria-label="${field.label}" ${attrIf(locked, 'disabled')}>${field.value}</textarea></label>`;
    case 'note': return html`<p class="hint chart-settings-note">${field.text}</p>`;
    case 'levels': return html`<details class="chart-settings-levels" ${attrIf(field.open, 'open')}><summary>${field.label}</summary><p class="hint">${field.note}</p>${field.levels.map((level, i) => levelRow(field.key, level, i, locked, field.edits ? field.levels.length : 0))}
${field.edits ? html`<button type="button" class="btn btn-sm" data-action="chartSettingsLevelEdit" data-level-edit="${`${field.key}:add`}" ${attrIf(locked, 'disabled')}>Add level</button>` : ''}</details>`;
    default: return '';
  }
}

/**
 * Paints every swatch button inside `root` with its colour, at the opacity of the transparency it
 * names (colours never reach markup as style text).
 */
export function paintSwatches(root, read) {
  for (const el of root.querySelectorAll('[data-settings-color]')) {
    const value = read(el.dataset.settingsColor) ?? el.dataset.swatch;
    const transparency = Number(el.dataset.transparency ? read(el.dataset.transparency) : 0);
    el.style.backgroundColor = isHexColour(value) ? withTransparency(value, Number.isFinite(transparency) ? transparency : 0) : 'transparent';
  }
}
