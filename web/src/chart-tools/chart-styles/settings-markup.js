// Markup of the chart settings window: the Symbol and Canvas tabs, the template menu, the
// template name form and the delete confirmation. Colours are palette triggers
// (data-settings-color names the member); every other field names its member in data-appearance.
import { html } from '../../lib/index.js';
import { windowFrameMarkup } from '../frame/index.js';
import { isCandlestick, isPriceBar } from './styles.js';

export const SETTINGS_TEXTS = {
  title: 'Settings',
  templateSaved: 'Chart template saved.',
  nameMissing: 'Enter a template name.',
  nameTaken: 'A template with this name already exists.',
  confirmHeading: 'Confirmation',
};
const FONT_SIZES = [8, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32];
const LINE_STYLES = [[0, 'Solid'], [2, 'Dashed'], [1, 'Dotted']];
const WIDTHS = [1, 2, 3, 4];

const selectedIf = (flag) => (flag ? html`selected` : '');
const checkedIf = (flag) => (flag ? html`checked` : '');
const colour = (member, label) => html`<button type="button" class="chart-settings-colour" data-settings-color="${member}" aria-label="${label}" title="${label}" aria-expanded="false"></button>`;
const check = (a, member, label) => html`<input type="checkbox" data-appearance="${member}" ${checkedIf(a[member])} aria-label="${label}">`;
const choice = (a, member, label, list) => html`<select class="inp" data-appearance="${member}" aria-label="${label}">${list.map(([v, text]) => html`<option value="${v}" ${selectedIf(a[member] === v)}>${text}</option>`)}</select>`;
const row = (label, ...controls) => html`<div class="chart-settings-row"><span>${label}</span>${controls}</div>`;
const heading = (text) => html`<div class="chart-indicator-heading">${text}</div>`;
const number = (a, member, label, max) => html`<input class="inp chart-indicator-small" type="number" min="0" max="${max}" step="1" data-appearance="${member}" value="${a[member]}" aria-label="${label}">`;

function symbolTab(a, mode, zones) {
  let section;
  if (isPriceBar(mode)) {
    section = html`${heading('Bars')}${row('Bars', colour('upColor', 'Rising color'), colour('downColor', 'Falling color'))}`;
  } else if (isCandlestick(mode)) {
    section = html`${heading('Candles')}${row('Body', check(a, 'body', 'Body'), colour('upColor', 'Body rising color'), colour('downColor', 'Body falling color'))}
${row('Borders', check(a, 'borders', 'Borders'), colour('borderUpColor', 'Border rising color'), colour('borderDownColor', 'Border falling color'))}
${row('Wick', check(a, 'wicks', 'Wick'), colour('wickUpColor', 'Wick rising color'), colour('wickDownColor', 'Wick falling color'))}`;
  } else {
    const colours = mode === 'baseline' ? html`${row('Above baseline', colour('upColor', 'Above baseline'))}${row('Below baseline', colour('downColor', 'Below baseline'))}` : row('Color', colour('seriesColor', 'Color'));
    section = html`${heading('Style')}${colours}${row('Thickness', choice(a, 'seriesLineWidth', 'Thickness', WIDTHS.map((w) => [w, `${w} px`])))}
${row('Line style', choice(a, 'seriesLineStyle', 'Line style', LINE_STYLES))}`;
  }
  return html`${section}${heading('Last price')}${row('Price line', check(a, 'lastPriceLine', 'Price line'))}${row('Price label', check(a, 'lastPriceLabel', 'Price label'))}
${zones.length ? html`${heading('Time')}${row('Timezone', choice(a, 'timezone', 'Timezone', zones))}` : ''}`;
}

function canvasTab(a) {
  const background = a.backgroundType === 'gradient'
    ? html`${colour('background', 'Background top color')}${colour('backgroundBottom', 'Background bottom color')}` : colour('background', 'Background color');
  return html`${heading('Chart basic styles')}
${row('Background', choice(a, 'backgroundType', 'Background', [['solid', 'Solid'], ['gradient', 'Gradient']]), background)}
${row('Vertical grid lines', check(a, 'verticalGrid', 'Vertical grid lines'), colour('verticalGridColor', 'Vertical grid color'), choice(a, 'verticalGridStyle', 'Vertical grid style', LINE_STYLES))}
${row('Horizontal grid lines', check(a, 'horizontalGrid', 'Horizontal grid lines'), colour('horizontalGridColor', 'Horizontal grid color'), choice(a, 'horizontalGridStyle', 'Horizontal grid style', LINE_STYLES))}
${row('Crosshair', check(a, 'crosshair', 'Crosshair'), colour('crosshairColor', 'Crosshair color'), choice(a, 'crosshairStyle', 'Crosshair style', LINE_STYLES))}
${row('Crosshair thickness', choice(a, 'crosshairWidth', 'Crosshair thickness', WIDTHS.map((w) => [w, `${w} px`])))}
${heading('Scales')}${row('Text', colour('textColor', 'Text color'), choice(a, 'fontSize', 'Font size', FONT_SIZES.map((s) => [s, String(s)])))}
${row('Lines', check(a, 'scaleLines', 'Scale lines'), colour('scaleColor', 'Scale lines color'))}
${heading('Margins')}${row('Top %', number(a, 'topMargin', 'Top margin', 45))}${row('Bottom %', number(a, 'bottomMargin', 'Bottom margin', 45))}${row('Right bars', number(a, 'rightOffset', 'Right bars', 100))}`;
}

function templateMenu(templates) {
  return html`<div class="chart-menu chart-settings-templates" role="menu" data-settings-template-menu>
<button type="button" role="menuitem" data-settings-template-save>Save as…</button>
<button type="button" role="menuitem" data-settings-template-reset>Reset appearance</button>
${templates.length ? html`<hr>` : ''}${templates.map((t) => html`<div class="chart-settings-template"><button type="button" role="menuitem" data-settings-template-apply="${t.id}">${t.name}</button><button type="button" class="chart-rail-button" data-settings-template-delete="${t.id}" aria-label="${`Delete ${t.name}`}" title="Delete">×</button></div>`)}
</div>`;
}

/** The window: draft appearance `a`, chart style `mode`, `tab`, offered `zones` (pairs of zone and label), `templates`, open `menu`, `form` {name, error}, `confirm` template, `status`. */
export function settingsWindowMarkup({ a, mode, tab, zones, templates, menu, form, confirm, status, busy }) {
  const body = tab === 'canvas' ? canvasTab(a) : symbolTab(a, mode, zones);
  const footer = html`<span class="chart-settings-template-anchor"><button type="button" class="btn btn-sm" data-settings-template-toggle aria-haspopup="menu" aria-expanded="${menu ? 'true' : 'false'}">Template</button>${menu ? templateMenu(templates) : ''}</span>
<span class="chart-frame-gap"></span><button type="button" class="btn btn-sm" data-action="chartSettingsCancel" ${busy ? html`disabled` : ''}>Cancel</button>
<button type="button" class="btn btn-sm btn-primary" data-action="chartSettingsOk" ${busy ? html`disabled` : ''}>OK</button>`;
  const extra = form ? html`<div class="chart-settings-layer" role="dialog" aria-label="Save chart template" data-settings-form>
<label class="chart-indicator-field"><span>Template name</span><input class="inp" data-settings-template-name maxlength="80" value="${form.name}" required></label>
<p class="warn" role="alert">${form.error}</p>
<div class="chart-frame-foot"><button type="button" class="btn btn-sm" data-settings-form-cancel>Cancel</button><button type="button" class="btn btn-sm btn-primary" data-settings-form-save>Save</button></div></div>`
    : confirm ? html`<div class="chart-settings-layer" role="alertdialog" aria-label="${SETTINGS_TEXTS.confirmHeading}" data-settings-confirm>
<strong>${SETTINGS_TEXTS.confirmHeading}</strong><p>Do you really want to delete chart template ‘${confirm.name}’?</p>
<div class="chart-frame-foot"><button type="button" class="btn btn-sm" data-settings-confirm-cancel>Cancel</button><button type="button" class="btn btn-sm btn-primary" data-settings-confirm-ok>Confirm</button></div></div>` : '';
  return html`${windowFrameMarkup({
    title: SETTINGS_TEXTS.title, kind: 'chart-settings', tabs: [{ id: 'symbol', label: 'Symbol' }, { id: 'canvas', label: 'Canvas' }], tab, tabAction: 'chartSettingsTab',
    body, footer, closeAction: 'chartSettingsCancel', status,
  })}${extra}`;
}
