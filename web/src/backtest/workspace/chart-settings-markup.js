// Markup of the chart settings dialog (symbol and canvas tabs), the custom interval dialog and the
// grouped timeframe options. Pure: it reads what it is given.
import { html } from '../../lib/index.js';
import { CUSTOM_INTERVAL_UNITS, LINE_STYLES, REPLAY_TIMEZONES, timeframeMenuGroups } from '../../markets/index.js';

const HUES = [0, 30, 55, 120, 175, 205, 235, 275, 320];
const LIGHTNESS = [88, 76, 64, 52, 40, 30, 20];

function hslHex(h, s, l) {
  const a = (s / 100) * Math.min(l / 100, 1 - l / 100);
  const channel = (n) => {
    const k = (n + h / 30) % 12;
    const v = l / 100 - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(v * 255).toString(16).padStart(2, '0');
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

/** The fixed palette of 63 colours: a grey column and eight hues, each in seven shades. */
export const REPLAY_COLOUR_PALETTE = LIGHTNESS.flatMap((l) => HUES.map((h, i) => hslHex(h, i === 0 ? 0 : 70, l)));

const CANDLE_COLOURS = [
  ['bodyUp', 'Body up'], ['bodyDown', 'Body down'], ['borderUp', 'Border up'], ['borderDown', 'Border down'],
  ['wickUp', 'Wick up'], ['wickDown', 'Wick down'],
];

const colour = (key, label, settings) => html`<label class="bt-setting">${label}
  <input type="color" list="bt-palette" data-setting="${key}" value="${settings[key]}"></label>`;

const opacity = (key, settings) => html`<label class="bt-setting">Opacity
  <input type="range" min="0" max="100" step="1" data-setting="${key}" value="${settings[key]}"></label>`;

const lineStyle = (key, settings) => html`<label class="bt-setting">Line style
  <select data-setting="${key}">${LINE_STYLES.map((style) => html`<option value="${style}"${settings[key] === style ? ' selected' : ''}>${style}</option>`)}</select></label>`;

function gridRows(side, label, settings) {
  return html`<fieldset class="bt-setting-group"><legend>${label}</legend>
    <label class="bt-setting"><input type="checkbox" data-setting="${side}GridVisible"${settings[`${side}GridVisible`] ? ' checked' : ''}> Show</label>
    ${colour(`${side}GridColor`, 'Colour', settings)}${opacity(`${side}GridOpacity`, settings)}${lineStyle(`${side}GridStyle`, settings)}</fieldset>`;
}

/** The "Chart settings" dialog on `settings`, showing the tab `tab` ("symbol" or "canvas"). */
export function chartSettingsMarkup(settings, tab = 'symbol') {
  return html`<div class="modal-title">Chart settings</div>
  <datalist id="bt-palette">${REPLAY_COLOUR_PALETTE.map((c) => html`<option value="${c}"></option>`)}</datalist>
  <div class="bt-settings-tabs"><button class="btn btn-sm" data-action="showChartSettingsTab" data-tab="symbol">Symbol</button>
    <button class="btn btn-sm" data-action="showChartSettingsTab" data-tab="canvas">Canvas</button></div>
  <div class="bt-settings-page" data-chart-settings-tab="symbol"${tab === 'symbol' ? '' : ' hidden'}>
    ${CANDLE_COLOURS.map(([key, label]) => colour(key, label, settings))}
  </div>
  <div class="bt-settings-page" data-chart-settings-tab="canvas"${tab === 'canvas' ? '' : ' hidden'}>
    <label class="bt-setting">Time zone <select id="bt-timezone" data-setting="timezone">${REPLAY_TIMEZONES.map(({ value, label }) =>
      html`<option value="${value}"${settings.timezone === value ? ' selected' : ''}>${label}</option>`)}</select></label>
    ${colour('background', 'Background', settings)}
    ${gridRows('vert', 'Vertical grid', settings)}
    ${gridRows('horz', 'Horizontal grid', settings)}
    <fieldset class="bt-setting-group"><legend>Crosshair</legend>
      ${colour('crosshairColor', 'Colour', settings)}${opacity('crosshairOpacity', settings)}
      <label class="bt-setting">Thickness <select data-setting="crosshairWidth">${[1, 2, 3, 4].map((w) =>
        html`<option value="${w}"${Number(settings.crosshairWidth) === w ? ' selected' : ''}>${w}</option>`)}</select></label>
      ${lineStyle('crosshairStyle', settings)}</fieldset>
  </div>
  <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="saveReplayChartSettings">Save</button></div>`;
}

/** The custom interval dialog: a number and a unit. */
export function customIntervalMarkup() {
  return html`<div class="modal-title">Custom interval</div>
  <div class="bt-custom-interval"><input id="bt-interval-number" type="number" min="1" step="1" value="1" aria-label="Number">
    <select id="bt-interval-unit" aria-label="Unit">${CUSTOM_INTERVAL_UNITS.map(([unit, label]) => html`<option value="${unit}">${label}</option>`)}</select></div>
  <p id="bt-interval-error" class="bt-close-failed"></p>
  <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="addCustomReplayTimeframe">Add</button></div>`;
}

/** The timeframe select's options, grouped by unit, the profile's own timeframes among them. */
export function timeframeOptionsMarkup(state, selected) {
  return html`${timeframeMenuGroups(state, selected).map(({ label, values }) => html`<optgroup label="${label}">${values.map((value) =>
    html`<option value="${value}"${value === selected ? ' selected' : ''}>${value}</option>`)}</optgroup>`)}`;
}
