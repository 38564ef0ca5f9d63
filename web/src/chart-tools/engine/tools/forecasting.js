// Forecasting and measurement: long and short positions, the forecast, the projection and the
// price, date and date-and-price ranges.
import { durationText } from '../measure.js';
import { positionFigures, statShown } from '../position-figures.js';
import {
  arcPoints, area, arrowHead, BLUE, box, GREY, CLICK_DRAG, CORNERS, ENDS, anchorHandles, filled, mid, replayHit, seg, stroke, sweepOf, textBox, thin, withTransparency,
} from './common.js';

// Long and short positions: anchor 0 is the entry, anchor 1 gives the right edge's time; stop and
// target are the style's distances from the entry price.
export { POSITION_DIRECTION, positionLevels } from '../position-figures.js';

// The replay chart's press, drag and release: the vertical drag is the reward (at least 0.01% of
// the entry), the target that far on the profit side and the stop half as far on the other. Less
// than 12 px up or down (or no distance) gives the price distance of 80 px (at least 0.1% of the
// entry); less than 12 px to the right gives a box 30 bars wide.
function createPosition(press, release, c) {
  const entry = press.p;
  let reward = Math.abs(release.p - entry);
  if (Math.abs(release.y - press.y) < CLICK_DRAG || !reward) reward = Math.max(Math.abs(c.price(press.y - 80) - entry), Math.abs(entry) * 0.001);
  reward = Math.max(reward, Math.abs(entry) * 0.0001);
  const right = release.x - press.x >= CLICK_DRAG ? release.t : c.after(press.t, 30);
  return { anchors: [{ t: press.t, p: entry }, { t: right, p: entry }], style: { profitLevel: reward, stopLevel: reward / 2 } };
}

const position = (id) => ({
  id, anchors: 2, place: 1,
  // On the replay chart: handles within 11 px, the entry line within 7 px, the boxes with a 5 px margin.
  variants: {
    replay: {
      hit: replayHit({ handle: 11, stroke: 5, segment: 7, inside: 5 }), create: createPosition, controls: ['targetColor', 'stopColor'],
      style: { targetColor: '#089981', targetTransparency: 80, stopColor: '#f23645', stopTransparency: 80, fontSize: 12, showPriceLabels: true, showStats: false },
    },
  },
  style: { stopColor: '#f23645', targetColor: '#089981', stopTransparency: 80, targetTransparency: 80, textColor: '#ffffff', fontSize: 12, stopLevel: 0, profitLevel: 0 },
  // 0 entry, 1 width, 2 stop, 3 target (stop and target change the style); the pointer shows which
  // way each moves: the arrow over the entry, a horizontal resize over the width, a vertical one over stop and target.
  handles: [
    { t: 0, p: 0, cursor: 'default' }, { t: 1, p: 0, lock: 'p', cursor: 'ew-resize' },
    { t: 0, level: 'stop', cursor: 'ns-resize' }, { t: 0, level: 'target', cursor: 'ns-resize' },
  ],
  init(point, context) {
    const span = context.priceSpan > 0 ? context.priceSpan : Math.abs(point.p) * 0.01 || 1;
    return {
      anchors: [{ ...point }, { t: point.t + 30 * context.interval, p: point.p }],
      style: { stopLevel: span * 0.1, profitLevel: span * 0.2 },
    };
  },
  shapes(P, s, c) {
    const f = positionFigures(id, c.anchors, s, { tick: c.tick, bars: c.bars?.() ?? [] });
    const yStop = c.y(f.stop);
    const yTarget = c.y(f.target);
    const lines = { color: s.color ?? GREY, width: s.width ?? 1, dash: [] };
    const out = [
      box(P[0], { x: P[1].x, y: yTarget }, lines, withTransparency(s.targetColor, s.targetTransparency)),
      box(P[0], { x: P[1].x, y: yStop }, lines, withTransparency(s.stopColor, s.stopTransparency)),
      seg(P[0], { x: P[1].x, y: P[0].y }, lines),
    ];
    return [...out, ...positionLabels(P, s, c, f, { yStop, yTarget })];
  },
});

const MONEY = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const money = (value) => MONEY.format(Object.is(Math.round(value * 100), -0) ? 0 : value);
// One formatter per number of decimals: making one is far dearer than formatting (every position, every frame of a zoom).
const quantityFormats = new Map();
function quantityText(value, s) {
  const digits = Number.isInteger(s.qtyPrecision) && s.qtyPrecision >= 0 && s.qtyPrecision <= 20 ? s.qtyPrecision : 2;
  if (!quantityFormats.has(digits)) quantityFormats.set(digits, new Intl.NumberFormat('en-US', { maximumFractionDigits: digits }));
  return quantityFormats.get(digits).format(value);
}
const percentText = (value) => (Number.isFinite(value) ? `(${value.toFixed(2)}%)` : '(—)');

// One label's parts: each chosen statistic as [words, value], written "Words: value" side by side
// (the offsets as one phrase), or the values alone in compact mode.
function statLine(parts, compact) {
  const shown = parts.filter(Boolean);
  if (!shown.length) return '';
  return compact ? shown.map(([, value]) => value).join(' | ') : shown.map(([words, value]) => (words ? `${words}: ${value}` : value)).join(', ');
}
// The target's or stop's figures: "Target: 0.01000 (0.91%) 1000, Amount: 500.00" (chosen parts only).
function levelLine(name, prefix, f, side, s, c) {
  const distance = side === 'target' ? f.targetDistance : f.stopDistance;
  const offsets = [
    statShown(s, `${prefix}PriceOffset`) ? c.format(distance) : '',
    statShown(s, `${prefix}PercentOffset`) ? percentText(side === 'target' ? f.targetPercent : f.stopPercent) : '',
    statShown(s, `${prefix}TickOffset`) ? String(side === 'target' ? f.targetTicks : f.stopTicks) : '',
  ].filter(Boolean).join(' ');
  const amount = side === 'target' ? f.targetAmount : f.stopAmount;
  return statLine([
    offsets && [name, offsets],
    statShown(s, `${prefix}Amount`) && ['Amount', money(amount)],
    statShown(s, `${prefix}PL`) && ['P&L', money(side === 'target' ? amount : -amount)],
  ], s.compactStats === true);
}

/**
 * The labels of a position: the price tags of entry, stop and target at its right edge (unless
 * `showPriceLabels` is false) and the chosen statistics over the target, at the entry and under
 * the stop. Statistics show while the position is hovered or selected, always with `showStats`,
 * kept across inside the plot (`inside`) where the position stands at an edge.
 */
function positionLabels(P, s, c, f, { yStop, yTarget }) {
  const size = s.fontSize ?? 12;
  const centre = (P[0].x + P[1].x) / 2;
  const right = Math.max(P[0].x, P[1].x);
  const out = [];
  if (s.showPriceLabels !== false) {
    for (const [price, y, background] of [[f.target, yTarget, s.targetColor], [f.entry, P[0].y, s.color ?? GREY], [f.stop, yStop, s.stopColor]]) {
      out.push(textBox(right + 4, y, c.format(price), s, { size, background, quiet: true }));
    }
  }
  const compact = s.compactStats === true;
  // A level's label sits outside its zone, clear of the edge.
  const away = (y, text) => y + Math.sign(y - P[0].y || 1) * ((text.split('\n').length * size * 1.25 + 8) / 2 + 4);
  const middle = statLine([
    statShown(s, 'openClosePL') && [f.closed ? 'Closed P&L' : 'Open P&L', money(f.pl)],
    statShown(s, 'qty') && ['Qty', quantityText(f.quantity, s)],
  ], compact);
  const ratio = statShown(s, 'riskRewardRatio') ? statLine([['Risk/Reward Ratio', Number.isFinite(f.ratio) ? f.ratio.toFixed(2) : '—']], compact) : '';
  const targetText = levelLine('Target', 'tp', f, 'target', s, c);
  const stopText = levelLine('Stop', 'sl', f, 'stop', s, c);
  const labels = [
    [targetText, away(yTarget, targetText), s.targetColor],
    [[middle, ratio].filter(Boolean).join('\n'), P[0].y, s.color ?? GREY],
    [stopText, away(yStop, stopText), s.stopColor],
  ];
  for (const [text, y, background] of labels) {
    if (text) out.push(textBox(centre, y, text, s, { size, background, align: 'center', quiet: true, whenActive: s.showStats !== true, inside: true }));
  }
  return out;
}

const change = (c, from, to) => {
  const delta = to - from;
  const percent = from ? ` (${((delta / Math.abs(from)) * 100).toFixed(2)}%)` : '';
  return `${c.format(delta)}${percent}`;
};
const barsBetween = (c, P) => Math.round(c.logical(P[1].x) - c.logical(P[0].x));
const timeSpan = (c) => durationText(Math.abs(c.anchors[1].t - c.anchors[0].t));
const rangeStyle = () => ({ color: BLUE, width: 1, fillBackground: true, backgroundColor: BLUE, transparency: 85, textColor: '#ffffff', fontSize: 12 });

// A range: its box, an arrow across the measured direction(s) and a label of the figures.
const range = (id, arrows, label) => ({
  id, anchors: 2, place: 2, style: rangeStyle(), handles: CORNERS,
  shapes(P, s, c) {
    const line = stroke({ ...s, lineStyle: 'solid' });
    const centre = mid(P[0], P[1]);
    const out = [box(P[0], P[1], { ...line, width: 0 }, filled(s))];
    if (arrows.includes('price')) {
      const from = { x: centre.x, y: P[0].y };
      const to = { x: centre.x, y: P[1].y };
      out.push(seg(from, to, line), ...arrowHead(from, to, line));
    }
    if (arrows.includes('time')) {
      const from = { x: P[0].x, y: centre.y };
      const to = { x: P[1].x, y: centre.y };
      out.push(seg(from, to, line), ...arrowHead(from, to, line));
    }
    const below = P[1].y >= P[0].y;
    out.push(textBox(centre.x, (below ? Math.max(P[0].y, P[1].y) + 16 : Math.min(P[0].y, P[1].y) - 16), label(c, P), s, {
      size: s.fontSize ?? 12, background: s.color, align: 'center',
    }));
    return out;
  },
});

export default [
  position('long-position'),
  position('short-position'),
  {
    // A forecast from a start to a target: the move, its size and the time it takes.
    id: 'position-forecast', anchors: 2, place: 2, handles: ENDS,
    style: {
      color: BLUE, width: 1, lineStyle: 'solid', textColor: '#ffffff', fontSize: 12,
      sourceBackColor: '#2962ff', sourceBackTransparency: 0, targetBackColor: '#089981', targetBackTransparency: 0,
      sourceStrokeColor: '#2962ff', targetStrokeColor: '#089981',
    },
    shapes(P, s, c) {
      const line = stroke(s);
      const [a, b] = c.anchors;
      return [
        seg(P[0], P[1], line), ...arrowHead(P[0], P[1], line),
        textBox(P[0].x, P[0].y + 14, c.format(a.p), s, { background: withTransparency(s.sourceBackColor, s.sourceBackTransparency), border: s.sourceStrokeColor, align: 'center', size: s.fontSize ?? 12 }),
        textBox(P[1].x, P[1].y - 14, `${change(c, a.p, b.p)}\n${timeSpan(c)}`, s, {
          background: withTransparency(s.targetBackColor, s.targetBackTransparency), border: s.targetStrokeColor, align: 'center', size: s.fontSize ?? 12,
        }),
      ];
    },
  },
  {
    // A projection: two zones of a fan around the first anchor, from the second's angle to the third's.
    id: 'sector', anchors: 3, place: 3, handles: anchorHandles(3),
    style: { color: BLUE, width: 1, lineStyle: 'solid', sectorColor1: '#089981', sector1Transparency: 80, sectorColor2: '#f23645', sector2Transparency: 80 },
    shapes(P, s) {
      const { radius, from, to } = sweepOf(P);
      const half = (from + to) / 2;
      const zone = (a, b, colour, transparency) => area([P[0], ...arcPoints(P[0], radius, a, b, 16)], withTransparency(colour, transparency ?? 80));
      const edge = stroke(s);
      return [
        zone(from, half, s.sectorColor1, s.sector1Transparency), zone(half, to, s.sectorColor2, s.sector2Transparency),
        seg(P[0], P[1], edge), seg(P[0], arcPoints(P[0], radius, to, to, 1)[0], edge), seg(P[0], arcPoints(P[0], radius, half, half, 1)[0], thin(s.color, 'dashed')),
      ];
    },
  },
  range('price-range', ['price'], (c) => change(c, c.anchors[0].p, c.anchors[1].p)),
  range('date-range', ['time'], (c, P) => `${barsBetween(c, P)} bars, ${timeSpan(c)}`),
  range('date-and-price-range', ['price', 'time'], (c, P) => `${change(c, c.anchors[0].p, c.anchors[1].p)}\n${barsBetween(c, P)} bars, ${timeSpan(c)}`),
];
