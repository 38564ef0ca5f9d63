// The analytics page's SVG charts, built with the html tag: the cumulative return line, the side donuts and
// the grouped bar charts. Hover texts travel in data attributes the page's one tooltip reads.
import { html, newYorkClockText } from '../lib/index.js';
import { analyticsFmt, analyticsMoney, signedFixed } from './analytics-format.js';

export const RETURN_CHART = { width: 900, height: 220, left: 24, right: 22, top: 18, bottom: 34 };

const shortDate = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });

function dateText(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date || '');
  return m ? shortDate.format(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : '';
}

/** A tick's text: the time of day of the point's entry, or its short month and day. */
function tickText(point, tickKind) {
  if (!point.record) return 'Start';
  if (tickKind === 'time' && point.record.entryTime !== null) return newYorkClockText(point.record.entryTime * 1000);
  return dateText(point.record.date);
}

/** The x and y of every point in the chart's view box. */
export function returnChartGeometry(series) {
  const { width, height, left, right, top, bottom } = RETURN_CHART;
  const values = series.points.map((p) => p.cumulative);
  const max = Math.max(0, ...values);
  const min = Math.min(0, ...values);
  const span = max - min || 1;
  const steps = Math.max(1, series.points.length - 1);
  const x = (i) => left + (i / steps) * (width - left - right);
  const y = (v) => top + ((max - v) / span) * (height - top - bottom);
  return { xs: series.points.map((_, i) => x(i)), ys: values.map(y), zero: y(0) };
}

/** The hover texts of one point of the return chart. */
export function returnPointLines(point, mode, currency) {
  const money = mode === 'money';
  const value = (v) => (money ? analyticsMoney(v, currency) : analyticsFmt(v, '%'));
  const lines = [point.record ? point.record.date : 'Start'];
  if (point.record) lines.push(`${money ? 'Trade P/L: ' : 'Trade return: '}${value(point.tradeValue)}`);
  lines.push(`${money ? 'Cumulative P/L: ' : 'Cumulative return: '}${value(point.cumulative)}`);
  if (point.balance !== undefined) lines.push(`Account Balance: ${analyticsMoney(point.balance, currency)}`);
  return lines;
}

/** The cumulative return chart, or the message that nothing can be drawn. */
export function returnChartMarkup(series) {
  if (series.mode === 'none') return html`<div class="an-empty">No return data is available for this selection.</div>`;
  const { width, height, bottom } = RETURN_CHART;
  const { xs, ys, zero } = returnChartGeometry(series);
  const path = xs.map((x, i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${ys[i].toFixed(1)}`).join(' ');
  const last = series.points[series.points.length - 1].cumulative;
  const ticks = series.ticks.map((i) => html`<text class="an-tick" x="${xs[i].toFixed(1)}" y="${height - bottom + 18}" text-anchor="middle">${tickText(series.points[i], series.tickKind)}</text>`);
  return html`<svg class="an-return-svg ${last >= 0 ? 'an-up' : 'an-down'}" viewBox="0 0 ${width} ${height}" preserveAspectRatio="none" role="img" aria-label="Cumulative return">
    <line class="an-zero" x1="${xs[0]}" x2="${xs[xs.length - 1]}" y1="${zero.toFixed(1)}" y2="${zero.toFixed(1)}"></line>
    <path class="an-line" d="${path}"></path>
    ${ticks}
    <line class="an-cursor" x1="0" x2="0" y1="${RETURN_CHART.top}" y2="${height - bottom}" visibility="hidden"></line>
    <circle class="an-dot" r="4" cx="0" cy="0" visibility="hidden"></circle>
  </svg>`;
}

const TAU = Math.PI * 2;

function arc(fromShare, toShare, radius = 40) {
  const point = (share) => {
    const angle = share * TAU - Math.PI / 2;
    return `${(50 + radius * Math.cos(angle)).toFixed(2)},${(50 + radius * Math.sin(angle)).toFixed(2)}`;
  };
  const large = toShare - fromShare > 0.5 ? 1 : 0;
  return `M${point(fromShare)} A${radius},${radius} 0 ${large} 1 ${point(toShare)}`;
}

/**
 * A donut of parts [{label, value, cls, tip}] with its centre text; each part carries its hover text. A part
 * that fills the whole ring is drawn as a circle.
 */
export function donutMarkup(parts, centre) {
  const total = parts.reduce((sum, p) => sum + p.value, 0);
  let from = 0;
  const segments = parts.filter((p) => p.value > 0).map((p) => {
    const share = p.value / total;
    const segment = share >= 0.9999
      ? html`<circle class="an-seg ${p.cls}" cx="50" cy="50" r="40" data-tip="${p.tip}"></circle>`
      : html`<path class="an-seg ${p.cls}" d="${arc(from, from + share)}" data-tip="${p.tip}"></path>`;
    from += share;
    return segment;
  });
  return html`<svg class="an-donut" viewBox="0 0 100 100" role="img">
    <circle class="an-ring" cx="50" cy="50" r="40"></circle>${segments}
    <text x="50" y="54" text-anchor="middle" class="an-donut-centre">${centre}</text>
  </svg>`;
}

/** A signed value with one decimal, money or percent ("0.0%" for one that rounds to zero). */
export const signedOne = (value, kind) =>
  value === null ? 'N/A' : `${signedFixed(value, 1)}${kind === 'percent' ? '%' : ''}`;

/** The bars of "Performance by time" / "Performance by day"; "No data" without a group. */
export function barsMarkup(bars) {
  if (!bars.length) return html`<div class="an-empty">No data</div>`;
  return html`<div class="an-bars">${bars.map((bar) => html`<div class="an-bar-col">
    <div class="an-bar-value">${signedOne(bar.value, bar.kind)}</div>
    <div class="an-bar-track"><div class="an-bar ${(bar.value ?? 0) < 0 ? 'loss' : 'profit'}" style="height:${bar.height.toFixed(1)}%"></div></div>
    <div class="an-bar-key">${bar.key}</div></div>`)}</div>`;
}
