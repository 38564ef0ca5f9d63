// The settings of long and short positions: lines, zone and text colours, price labels and the
// statistics the position shows.
import { attrIf, html } from '../../lib/index.js';
import { POSITION_STATS, statShown } from '../engine/index.js';
import { fieldMarkup, selectFieldControl, swatchButton } from './fields-markup.js';

const LINE_COLOUR = '#787b86';

/** The statistics a host supports: all but those named in `unsupportedStats`. */
export const supportedStats = (host = {}) => POSITION_STATS.filter(([key]) => !(host.unsupportedStats ?? []).includes(key));

/** The drop-down's summary: the chosen statistics' labels, or "None". */
export function statsSummary(style, host = {}) {
  const labels = supportedStats(host).filter(([key]) => statShown(style, key)).map(([, label]) => label);
  return labels.length ? labels.join(', ') : 'None';
}

/** `style` with statistic `key` shown or not; unknown keys and non-booleans change nothing. */
export function withStat(style, key, shown) {
  const next = structuredClone(style ?? {});
  if (typeof shown !== 'boolean' || !POSITION_STATS.some(([k]) => k === key)) return next;
  next.positionStats = { ...(next.positionStats ?? {}), [key]: shown };
  return next;
}

const widths = [1, 2, 3, 4].map((w) => [w, `${w} px`]);
const row = (label, controls) => html`<div class="chart-settings-row"><span class="chart-settings-label">${label}</span><div class="chart-settings-controls">${controls}</div></div>`;

/** The position window's body for `drawing`, with `host` {unsupportedStats, statsNotice}. */
export function positionSettingsBody(drawing, host = {}, locked = false) {
  const s = drawing.style ?? {};
  return html`${row('Lines', html`${swatchButton('color', s.color ?? LINE_COLOUR, 'Lines color', locked)}${selectFieldControl({ type: 'select', key: 'width', value: s.width ?? 1, choices: widths, label: 'Lines thickness' }, locked)}`)}
${row('Stop color', swatchButton('stopColor', s.stopColor, 'Stop color', locked, { transparency: 'stopTransparency' }))}
${row('Target color', swatchButton('targetColor', s.targetColor, 'Target color', locked, { transparency: 'targetTransparency' }))}
${row('Text', html`${swatchButton('textColor', s.textColor ?? '#ffffff', 'Text color', locked)}${selectFieldControl({ type: 'range', key: 'fontSize', value: s.fontSize ?? 12, min: 8, max: 48, label: 'Font size' }, locked)}`)}
${fieldMarkup({ type: 'check', key: 'showPriceLabels', label: 'Price labels', value: s.showPriceLabels !== false }, locked)}
<div class="chart-settings-heading">Info</div>
<div class="chart-settings-row"><span class="chart-settings-label">Stats</span><details class="chart-settings-stats"><summary data-stats-summary>${statsSummary(s, host)}</summary>
${supportedStats(host).map(([key, label]) => html`<label class="chart-settings-check"><input type="checkbox" data-setting="positionStats:${key}" data-value="boolean" ${attrIf(statShown(s, key), 'checked')} ${attrIf(locked, 'disabled')}><span>${label}</span></label>`)}</details></div>
${host.statsNotice ? html`<p class="hint">${host.statsNotice}</p>` : ''}
${fieldMarkup({ type: 'check', key: 'compactStats', label: 'Compact stats mode', value: !!s.compactStats }, locked)}
${fieldMarkup({ type: 'check', key: 'showStats', label: 'Always show stats', value: !!s.showStats }, locked)}`;
}
