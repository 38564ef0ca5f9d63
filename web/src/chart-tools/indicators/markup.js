// Markup of the indicator controls: the rows of the indicators on the chart, the picker and the
// indicator settings window with its Inputs and Style tabs. Fields carry the name of what they
// change in data-indicator-field; the panel reads them back.
import { html } from '../../lib/index.js';
import { bandOf, indicatorInputs, indicatorOf, INDICATORS, referenceLevelsOf } from '../studies/index.js';

export const PICKER_TEXTS = {
  title: 'Indicators',
  search: 'Search indicators',
  note: 'Choose an indicator to add it to the chart.',
  locked: 'Indicators are locked. Unlock them using the left sidebar.',
  hidden: 'Indicators are hidden from the left sidebar. Turn that option off to display them.',
  volumeUnavailable: ' · Volume unavailable',
};

const LINE_STYLE_CHOICES = [['solid', 'Solid'], ['dashed', 'Dashed'], ['dotted', 'Dotted']];
const LEVEL_NAMES = { rsi: ['Upper level', 'Lower level'], macd: ['Zero line'] };
const disabledIf = (flag) => (flag ? html`disabled` : '');
const checkedIf = (flag) => (flag ? html`checked` : '');
const selectedIf = (flag) => (flag ? html`selected` : '');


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
  return html`<section class="chart-indicator-panel" role="dialog" aria-label="${PICKER_TEXTS.title}" data-indicator-picker>
<div class="chart-indicator-head"><strong>${PICKER_TEXTS.title}</strong><button type="button" class="chart-rail-button" data-action="chartIndicators" title="Close" aria-label="Close"><i class="ti ti-x"></i></button></div>
${locked ? html`<p class="warn">${PICKER_TEXTS.locked}</p>` : ''}
<input class="inp" type="search" data-indicator-search placeholder="${PICKER_TEXTS.search}" aria-label="${PICKER_TEXTS.search}" value="${query}" ${disabledIf(locked)} autocomplete="off">
<div class="chart-indicator-list">${kinds.map((entry) => html`<button type="button" class="btn btn-sm" data-action="chartIndicatorAdd" data-kind="${entry.kind}" ${disabledIf(locked)}>Add ${entry.name}</button>`)}</div>
<p class="hint">${PICKER_TEXTS.note}${historyMessage ? html` ${historyMessage}` : ''}</p>
<p class="warn chart-indicator-status" data-indicator-status role="status">${status}</p>
</section>`;
}

function numberField(key, label, value, { min, max, step }, locked) {
  return html`<label class="chart-indicator-field"><span>${label}</span><input class="inp" type="number" data-indicator-field="${key}" value="${value}" ${min !== undefined ? html`min="${min}"` : ''} ${max !== undefined ? html`max="${max}"` : ''} step="${step ?? 1}" ${disabledIf(locked)}></label>`;
}

function selectField(key, label, value, choices, locked) {
  return html`<label class="chart-indicator-field"><span>${label}</span><select class="inp" data-indicator-field="${key}" ${disabledIf(locked)}>${choices.map(([v, text]) => html`<option value="${v}" ${selectedIf(String(v) === String(value))}>${text}</option>`)}</select></label>`;
}

const colourInput = (key, value, label, locked) => html`<input type="color" class="chart-indicator-colour" data-indicator-field="${key}" value="${value}" aria-label="${label}" ${disabledIf(locked)}>`;
const checkInput = (key, value, label, locked) => html`<input type="checkbox" data-indicator-field="${key}" ${checkedIf(value)} aria-label="${label}" ${disabledIf(locked)}>`;

// One field descriptor of the Inputs tab.
function inputField(field, locked) {
  switch (field.type) {
    case 'number': return numberField(field.key, field.label, field.value, field, locked);
    case 'select': return selectField(field.key, field.label, field.value, field.choices, locked);
    case 'checkbox': return html`<label class="chart-indicator-field chart-indicator-check">${checkInput(field.key, field.value, field.label, locked)}<span>${field.label}</span>${field.color ? colourInput(field.color.key, field.color.value, `${field.label} colour`, locked) : ''}</label>`;
    case 'time': return html`<label class="chart-indicator-field"><span>${field.label}</span><input class="inp" data-indicator-field="${field.key}" value="${field.value}" size="5" placeholder="HH:MM" ${disabledIf(locked)}></label>`;
    case 'heading': return html`<div class="chart-indicator-heading">${field.label}</div>`;
    case 'note': return html`<p class="hint">${field.label}</p>`;
    case 'session': return html`<div class="chart-indicator-field chart-indicator-session">${checkInput(`${field.key}Enabled`, field.enabled, field.label, locked)}<span>${field.label}</span>
<input class="inp" data-indicator-field="${field.key}Start" value="${field.start}" size="5" aria-label="${field.label} start" ${disabledIf(locked)}><span>${field.separator}</span>
<input class="inp" data-indicator-field="${field.key}End" value="${field.end}" size="5" aria-label="${field.label} end" ${disabledIf(locked)}>${colourInput(`${field.key}Color`, field.color, `${field.label} colour`, locked)}</div>`;
    default: return '';
  }
}

const transparencyField = (key, value, label, locked) => html`<input class="inp chart-indicator-small" type="number" min="0" max="100" step="1" data-indicator-field="${key}" value="${value ?? 0}" aria-label="${label} transparency" title="Transparency (%)" ${disabledIf(locked)}>`;

// The Style tab: every line, the reference levels and the band.
function styleMarkup(record, locked) {
  const entry = indicatorOf(record.kind);
  const histogram = (i) => record.kind === 'volume' || (record.kind === 'macd' && i === 0);
  const lines = entry.lines.map((name, i) => {
    const s = record.plotStyles?.[i] ?? {};
    return html`<div class="chart-indicator-field chart-indicator-line">${checkInput(`line:${i}:visible`, s.visible !== false, name, locked)}<span>${name}</span>
${colourInput(`line:${i}:color`, record.colors[i], `${name} colour`, locked)}${transparencyField(`line:${i}:transparency`, s.transparency, name, locked)}
${histogram(i) ? '' : html`<select class="inp" data-indicator-field="line:${i}:width" aria-label="${name} thickness" ${disabledIf(locked)}>${[1, 2, 3, 4].map((w) => html`<option value="${w}" ${selectedIf((s.width ?? record.width) === w)}>${w} px</option>`)}</select>
<select class="inp" data-indicator-field="line:${i}:lineStyle" aria-label="${name} style" ${disabledIf(locked)}>${LINE_STYLE_CHOICES.map(([v, text]) => html`<option value="${v}" ${selectedIf((s.lineStyle ?? 'solid') === v)}>${text}</option>`)}</select>`}</div>`;
  });
  const levels = (LEVEL_NAMES[record.kind] ? referenceLevelsOf(record) : []).map((level, i) => {
    const name = LEVEL_NAMES[record.kind][i] ?? `Level ${i + 1}`;
    return html`<div class="chart-indicator-field chart-indicator-line">${checkInput(`level:${i}:visible`, level.visible !== false, name, locked)}<span>${name}</span>
<input class="inp chart-indicator-small" type="number" step="any" data-indicator-field="level:${i}:price" value="${level.price}" aria-label="${name} value" ${disabledIf(locked)}>
${colourInput(`level:${i}:color`, level.color, `${name} colour`, locked)}${transparencyField(`level:${i}:transparency`, level.transparency, name, locked)}</div>`;
  });
  const band = bandOf(record);
  return html`${lines}${levels}${band ? html`<div class="chart-indicator-field chart-indicator-line">${checkInput('band:visible', band.visible, 'Band background', locked)}<span>Band background</span>
${colourInput('band:color', band.color, 'Band background colour', locked)}${transparencyField('band:transparency', band.transparency, 'Band background', locked)}</div>` : ''}`;
}

/** The settings window of `record` on tab `tab` ("inputs" or "style"), with an error line. */
export function settingsMarkup(record, { tab, error, locked }) {
  const entry = indicatorOf(record.kind);
  const tabs = record.kind === 'sessionhl' ? ['inputs'] : ['inputs', 'style'];
  const current = tabs.includes(tab) ? tab : 'inputs';
  return html`<section class="chart-indicator-panel chart-indicator-window" role="dialog" aria-label="${entry.name}" data-indicator-window="${record.id}">
<div class="chart-indicator-head"><strong>${entry.name}</strong></div>
<div class="chart-indicator-tabs" role="tablist">${tabs.map((t) => html`<button type="button" role="tab" class="btn btn-sm${t === current ? ' active' : ''}" aria-selected="${t === current ? 'true' : 'false'}" tabindex="${t === current ? '0' : '-1'}" data-action="chartIndicatorTab" data-tab="${t}">${t === 'inputs' ? 'Inputs' : 'Style'}</button>`)}</div>
<div class="chart-indicator-body" role="tabpanel">${current === 'inputs' ? indicatorInputs(record, (field) => inputField(field, locked)) : styleMarkup(record, locked)}</div>
<p class="warn chart-indicator-status" role="status" data-indicator-error>${error}</p>
<div class="chart-indicator-foot"><button type="button" class="btn btn-sm" data-action="chartIndicatorReset" ${disabledIf(locked)}>Reset defaults</button>
<span class="chart-indicator-gap"></span><button type="button" class="btn btn-sm" data-action="chartIndicatorCancel">Cancel</button>
<button type="button" class="btn btn-sm btn-primary" data-action="chartIndicatorOk" ${disabledIf(locked)}>OK</button></div>
</section>`;
}
