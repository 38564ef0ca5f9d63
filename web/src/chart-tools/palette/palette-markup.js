// Markup of the colour palette: the swatch grid, the custom colours, "+", the opacity slider and
// the line controls; and the custom colour form. Colours reach the page through data attributes
// only; the palette paints them with the style object after rendering.
import { html } from '../../lib/index.js';
import { PALETTE_COLOURS } from './swatches.js';

export const PALETTE_TEXTS = {
  add: 'Add custom color',
  back: 'Back to palette',
  hexPlaceholder: '#2962ff',
  badHex: 'Use a HEX color such as #2962ff.',
  opacity: 'Opacity',
};
const LINE_STYLES = [['solid', 'Solid line'], ['dashed', 'Dashed line'], ['dotted', 'Dotted line']];

const swatch = (hex, current) => html`<button type="button" class="chart-swatch${hex === current ? ' is-current' : ''}" data-palette-swatch="${hex}" aria-label="${hex}" title="${hex}" aria-pressed="${hex === current ? 'true' : 'false'}"></button>`;

/** The grid view: `current` colour, `custom` colours, `opacity` percent or null, `line` {width, lineStyle} or null. */
export function gridMarkup({ current, custom, opacity, line }) {
  return html`<div class="chart-palette-grid" role="group" aria-label="Colors">${PALETTE_COLOURS.map((hex) => swatch(hex, current))}</div>
<div class="chart-palette-custom" role="group" aria-label="Custom colors">${custom.map((hex) => swatch(hex, current))}<button type="button" class="chart-swatch chart-swatch-add" data-palette-add aria-label="${PALETTE_TEXTS.add}" title="${PALETTE_TEXTS.add}">+</button></div>
${opacity === null ? '' : html`<label class="chart-palette-opacity"><span>${PALETTE_TEXTS.opacity}</span><input type="range" min="0" max="100" step="1" value="${opacity}" data-palette-opacity aria-label="${PALETTE_TEXTS.opacity}"><output data-palette-opacity-value>${opacity}%</output></label>`}
${line ? html`<div class="chart-palette-line" role="group" aria-label="Line">${[1, 2, 3, 4].map((w) => html`<button type="button" class="btn btn-sm${line.width === w ? ' active' : ''}" data-palette-width="${w}" aria-label="${w}px" title="${w}px">${w}px</button>`)}
${LINE_STYLES.map(([v, label]) => html`<button type="button" class="btn btn-sm${line.lineStyle === v ? ' active' : ''}" data-palette-line-style="${v}" aria-label="${label}" title="${label}"><span class="chart-line-sample is-${v}"></span></button>`)}</div>` : ''}`;
}

/** The custom colour form starting at `hex`, with `error` under the field. */
export function customMarkup({ hex, error }) {
  return html`<div class="chart-palette-form">
<div class="chart-palette-form-row"><button type="button" class="chart-rail-button" data-palette-back aria-label="${PALETTE_TEXTS.back}" title="${PALETTE_TEXTS.back}">‹</button>
<input class="inp" data-palette-hex maxlength="7" placeholder="${PALETTE_TEXTS.hexPlaceholder}" value="${hex}" aria-label="HEX color" autocomplete="off" spellcheck="false">
<span class="chart-palette-preview" data-palette-preview></span></div>
<div class="chart-palette-sv" data-palette-sv tabindex="0" role="slider" aria-label="Saturation and brightness"><span class="chart-palette-sv-knob" data-palette-sv-knob></span></div>
<input type="range" min="0" max="359" step="1" class="chart-palette-hue" data-palette-hue aria-label="Hue">
<p class="warn" role="alert" data-palette-error>${error}</p>
<button type="button" class="btn btn-sm btn-primary" data-palette-confirm>Add</button>
</div>`;
}
