// Markup of the indicator controls: the rows of the indicators on the chart, the picker and the
// fields of the indicator settings window's Inputs and Style tabs (the window itself is the
// shared settings frame). Fields carry the name of what they change in data-setting.
import { html } from '../../lib/index.js';
import { dropdownMarkup, LINE_STYLES, swatchButton } from '../settings/index.js';
import { bandOf, indicatorInputs, indicatorOf, INDICATORS, referenceLevelsOf } from '../studies/index.js';

export const PICKER_TEXTS = {
  title: 'Indicators',
  search: 'Search indicators',
  note: 'Choose an indicator to add it to the chart.',
  locked: 'Indicators are locked. Unlock them using the left sidebar.',
  hidden: 'Indicators are hidden from the left sidebar. Turn that option off to display them.',
  volumeUnavailable: ' · Volume unavailable',
};

const LEVEL_NAMES = { rsi: ['Upper level', 'Lower level'], macd: ['Zero line'] };
const disabledIf = (flag) => (flag ? html`disabled` : '');
const checkedIf = (flag) => (flag ? html`checked` : '');


const COMPACT = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 2 });

/**
 * One value of a row: price studies, ATR and MACD at the chart's price `precision`, volume in
 * compact notation, other studies with two decimals; "—" without a value.
 */
export function rowValueText(kind, value, precision) {
  if (!Number.isFinite(value)) return '—';
  if (kind === 'volume') return COMPACT.format(value);
  return value.toFixed(indicatorOf(kind).pane === 'price' || kind === 'atr' || kind === 'macd' ? precision : 2);
}

// The values of a row, each in its line's colour (painted after rendering); hidden lines show none.
const valuesMarkup = (record, values, precision) => html`<span class="chart-indicator-values" data-indicator-values="${record.id}" data-kind="${record.kind}" ${record.hidden ? html`hidden` : ''}>${values.map((value, i) => html`<span data-indicator-value="${i}" data-colour="${record.colors?.[i] ?? ''}" ${record.plotStyles?.[i]?.visible === false ? html`hidden` : ''}>${rowValueText(record.kind, value, precision)}</span> `)}</span>`;

/** The options of a record in its row: "SMA 20 close". */
function summary(record) {
  const entry = indicatorOf(record.kind);
  const values = entry.range ? [] : Object.values(record.options);
  return [entry.name, ...values].join(' ');
}

// The button that folds the rows away (showing their count while folded) or back.
const collapseMarkup = (collapsed, count) => {
  const label = `${collapsed ? 'Expand' : 'Collapse'} indicator list`;
  return html`<button type="button" class="chart-rail-button chart-indicator-collapse" data-action="chartIndicatorCollapse" aria-expanded="${collapsed ? 'false' : 'true'}" title="${label}" aria-label="${label}"><i class="ti ${collapsed ? 'ti-chevron-down' : 'ti-chevron-up'}"></i>${collapsed ? html`<span>${count}</span>` : ''}</button>`;
};

/**
 * The rows of the indicators on the chart: name, options, last values, hide, settings, remove;
 * with `collapsed` only the button that shows them again, with their count.
 */
export function rowsMarkup(records, { lastValues, notes, locked, precision = 2, collapsed = false }) {
  if (!records.length) return html``;
  if (collapsed) return collapseMarkup(true, records.length);
  return html`${records.map((record) => html`<div class="chart-indicator-row${record.hidden ? ' is-hidden' : ''}" data-indicator-row="${record.id}">
<span class="chart-indicator-name">${summary(record)}${notes.get(record.id) ?? ''}</span>
${valuesMarkup(record, lastValues(record.id), precision)}
<button type="button" class="chart-rail-button" data-action="chartIndicatorToggle" data-id="${record.id}" ${disabledIf(locked)} title="${record.hidden ? 'Show' : 'Hide'}" aria-label="${record.hidden ? 'Show' : 'Hide'} ${indicatorOf(record.kind).name}"><i class="ti ${record.hidden ? 'ti-eye-off' : 'ti-eye'}"></i></button>
<button type="button" class="chart-rail-button" data-action="chartIndicatorSettings" data-id="${record.id}" ${disabledIf(locked)} title="Settings" aria-label="Settings of ${indicatorOf(record.kind).name}"><i class="ti ti-settings"></i></button>
<button type="button" class="chart-rail-button" data-action="chartIndicatorRemove" data-id="${record.id}" ${disabledIf(locked)} title="Remove" aria-label="Remove ${indicatorOf(record.kind).name}"><i class="ti ti-trash"></i></button>
</div>`)}${collapseMarkup(false, records.length)}`;
}

/** The picker: search, one Add button per kind (no volume studies without volume), the note. */
export function pickerMarkup({ query, volume, locked, status, historyMessage }) {
  const q = query.trim().toLowerCase();
  const kinds = INDICATORS.filter((entry) => (volume || !entry.volume) && entry.name.toLowerCase().includes(q));
  return html`<section class="chart-indicator-panel" role="dialog" aria-label="${PICKER_TEXTS.title}" tabindex="-1" data-indicator-picker>
<div class="chart-indicator-head"><strong>${PICKER_TEXTS.title}</strong><button type="button" class="chart-rail-button" data-action="chartIndicators" title="Close" aria-label="Close"><i class="ti ti-x"></i></button></div>
${locked ? html`<p class="warn">${PICKER_TEXTS.locked}</p>` : ''}
<input class="inp" type="search" data-indicator-search placeholder="${PICKER_TEXTS.search}" aria-label="${PICKER_TEXTS.search}" value="${query}" ${disabledIf(locked)} autocomplete="off">
<div class="chart-indicator-list">${kinds.map((entry) => html`<button type="button" class="btn btn-sm" data-action="chartIndicatorAdd" data-kind="${entry.kind}" ${disabledIf(locked)}>Add ${entry.name}</button>`)}</div>
<p class="hint">${PICKER_TEXTS.note}${historyMessage ? html` ${historyMessage}` : ''}</p>
<p class="warn chart-indicator-status" data-indicator-status role="status">${status}</p>
</section>`;
}

const WIDTHS = [1, 2, 3, 4].map((w) => [w, `${w} px`]);
const row = (label, controls) => html`<div class="chart-settings-row"><span class="chart-settings-label">${label}</span><div class="chart-settings-controls">${controls}</div></div>`;
const numberInput = (key, value, label, { min, max, step }, locked) => html`<input class="inp chart-settings-small" type="number" data-setting="${key}" data-value="text" value="${value ?? ''}" aria-label="${label}" ${min !== undefined ? html`min="${min}"` : ''} ${max !== undefined ? html`max="${max}"` : ''} step="${step ?? 1}" ${disabledIf(locked)}>`;
const textInput = (key, value, label, locked) => html`<input class="inp chart-settings-small" data-setting="${key}" data-value="text" value="${value}" size="5" placeholder="HH:MM" aria-label="${label}" ${disabledIf(locked)}>`;
const checkInput = (key, value, label, locked) => html`<input type="checkbox" data-setting="${key}" data-value="boolean" ${checkedIf(value)} aria-label="${label}" ${disabledIf(locked)}>`;
// The timezone list opens upward, over the window's own rows.
const choice = (key, value, choices, label, locked, preview = null) => dropdownMarkup({
  key, value, choices, label, locked, valueKind: 'text', preview, up: key === 'timezone',
});
const transparencyInput = (key, value, label, locked) => numberInput(key, value ?? 0, `${label} transparency`, { min: 0, max: 100, step: 1 }, locked);

// One field descriptor of the Inputs tab.
function inputField(field, locked) {
  switch (field.type) {
    case 'number': return row(field.label, numberInput(field.key, field.value, field.label, field, locked));
    case 'select': return row(field.label, choice(field.key, field.value, field.choices, field.label, locked, field.key === 'extensionLineStyle' ? 'lineStyle' : null));
    case 'checkbox': return html`<div class="chart-settings-row"><label class="chart-settings-check">${checkInput(field.key, field.value, field.label, locked)}<span>${field.label}</span></label>${field.color ? swatchButton(field.color.key, field.color.value, `${field.label} color`, locked) : ''}</div>`;
    case 'time': return row(field.label, textInput(field.key, field.value, field.label, locked));
    case 'heading': return html`<div class="chart-settings-heading">${field.label}</div>`;
    case 'note': return html`<p class="hint chart-settings-note">${field.label}</p>`;
    case 'session': return html`<div class="chart-settings-row chart-indicator-session"><label class="chart-settings-check chart-settings-label">${checkInput(`${field.key}Enabled`, field.enabled, field.label, locked)}<span>${field.label}</span></label>
<div class="chart-settings-controls">${textInput(`${field.key}Start`, field.start, `${field.label} start`, locked)}<span>${field.separator}</span>${textInput(`${field.key}End`, field.end, `${field.label} end`, locked)}
${swatchButton(`${field.key}Color`, field.color, `${field.label} color`, locked)}</div></div>`;
    default: return '';
  }
}

// The Style tab: every line, the reference levels and the band.
function styleMarkup(record, locked) {
  const entry = indicatorOf(record.kind);
  const histogram = (i) => record.kind === 'volume' || (record.kind === 'macd' && i === 0);
  const lines = entry.lines.map((name, i) => {
    const s = record.plotStyles?.[i] ?? {};
    const key = (member) => `line:${i}:${member}`;
    return html`<div class="chart-settings-row"><label class="chart-settings-check chart-settings-label">${checkInput(key('visible'), s.visible !== false, name, locked)}<span>${name}</span></label>
<div class="chart-settings-controls">${swatchButton(key('color'), record.colors[i], `${name} color`, locked, { transparency: key('transparency'), ...(histogram(i) ? {} : { width: key('width'), lineStyle: key('lineStyle') }) })}
${transparencyInput(key('transparency'), s.transparency, name, locked)}
${histogram(i) ? '' : html`${choice(key('width'), s.width ?? record.width, WIDTHS, `${name} thickness`, locked, 'width')}${choice(key('lineStyle'), s.lineStyle ?? 'solid', LINE_STYLES, `${name} style`, locked, 'lineStyle')}`}</div></div>`;
  });
  const levels = (LEVEL_NAMES[record.kind] ? referenceLevelsOf(record) : []).map((level, i) => {
    const name = LEVEL_NAMES[record.kind][i] ?? `Level ${i + 1}`;
    const key = (member) => `level:${i}:${member}`;
    return html`<div class="chart-settings-row"><label class="chart-settings-check chart-settings-label">${checkInput(key('visible'), level.visible !== false, name, locked)}<span>${name}</span></label>
<div class="chart-settings-controls">${numberInput(key('price'), level.price, `${name} value`, { step: 'any' }, locked)}
${swatchButton(key('color'), level.color, `${name} color`, locked, { transparency: key('transparency') })}${transparencyInput(key('transparency'), level.transparency, name, locked)}</div></div>`;
  });
  const band = bandOf(record);
  return html`${lines}${levels}${band ? html`<div class="chart-settings-row"><label class="chart-settings-check chart-settings-label">${checkInput('band:visible', band.visible, 'Band background', locked)}<span>Band background</span></label>
<div class="chart-settings-controls">${swatchButton('band:color', band.color, 'Band background color', locked, { transparency: 'band:transparency' })}${transparencyInput('band:transparency', band.transparency, 'Band background', locked)}</div></div>` : ''}`;
}

/** The tabs of the settings window of `record`: Inputs and Style, Session High/Low its Inputs only. */
export const indicatorTabs = (record) => (record.kind === 'sessionhl' ? [{ id: 'inputs', label: 'Inputs' }] : [{ id: 'inputs', label: 'Inputs' }, { id: 'style', label: 'Style' }]);

/** The fields of the settings window of `record` on tab `tab` ("inputs" or "style"). */
export function indicatorSettingsBody(record, { tab, locked }) {
  const current = indicatorTabs(record).some((t) => t.id === tab) ? tab : 'inputs';
  return current === 'inputs' ? indicatorInputs(record, (field) => inputField(field, locked)) : styleMarkup(record, locked);
}
