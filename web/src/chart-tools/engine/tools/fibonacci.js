// Fibonacci tools: retracements, extensions, channels, time zones, fans, circles, spiral, arcs,
// wedge and pitchfan, each drawing one line or curve per visible level of its `levels` list.
import {
  along, anchorHandles, angleOf, arcPoints, beyond, BLUE, box, CLICK_DRAG, ENDS, FIB_LEVELS, GREY, levelLabels, levelList, levelStroke, lineStyle, oval,
  plus, poly, replayHit, seg, shownLevels, sweepOf, thin, dashOf, withTransparency,
} from './common.js';

const THREE = anchorHandles(3);
const trendLine = { color: GREY, width: 1, visible: true, lineStyle: 'dashed' };
const fibStyle = (coeffs, extra = {}) => ({ ...lineStyle(GREY), showLabels: true, levels: levelList(coeffs), ...extra });
const EXTENSION = [0, 0.382, 0.618, 1, 1.272, 1.618, 2.618];
const TIME_ZONES = [0, 1, 2, 3, 5, 8, 13, 21, 34];
const FAN = [0.25, 0.382, 0.5, 0.618, 0.75, 1];
const CIRCLES = [0.382, 0.618, 1, 1.618, 2.618];

// The replay chart's retracement levels: [value, shown, colour].
const REPLAY_LEVELS = [
  [0, true, '#787b86'], [0.236, false, '#f44336'], [0.382, false, '#ff9800'], [0.5, true, '#4caf50'], [0.618, true, '#089981'],
  [0.786, true, '#2962ff'], [1, true, '#787b86'], [-0.5, false, '#ce93d8'], [-1, false, '#ba68c8'], [-1.5, false, '#ab47bc'],
  [-2, false, '#9c27b0'], [-2.5, false, '#8e24aa'], [-3, false, '#7b1fa2'],
].map(([coeff, visible, color]) => ({ coeff, visible, color, width: 2 }));

// The replay chart's retracement window: its levels, one colour for all, labels, reverse, extension and fill.
const REPLAY_FIB_FIELDS = Object.freeze([
  'levels', 'fibOneColor', 'fibMasterColor', 'showCoeffs', 'showPrices', 'horzLabelsAlign', 'fibReverse', 'extendLeft', 'extendRight',
  'fillBackground', 'backgroundColor', 'transparency',
]);

// The replay chart's press, drag and release: without a drag of 12 px both across and up or down,
// the second point goes 30 bars right and 120 px up (at least 0.2% of the price away).
function createRetracement(press, release, c) {
  if (Math.abs(release.x - press.x) >= CLICK_DRAG && Math.abs(release.y - press.y) >= CLICK_DRAG) {
    return { anchors: [{ t: press.t, p: press.p }, { t: release.t, p: release.p }] };
  }
  const up = Math.max(c.price(press.y - 120) - press.p, Math.abs(press.p) * 0.002);
  return { anchors: [{ t: press.t, p: press.p }, { t: c.after(press.t, 30), p: press.p + up }] };
}

// The dashed line through the anchors a level tool is built on.
const guide = (P, s) => {
  const t = s.fibTrendLine ?? trendLine;
  return t.visible === false ? [] : [poly(P, { color: t.color ?? s.color, width: t.width ?? 1, dash: dashOf(t.lineStyle ?? 'dashed') })];
};

// The shown levels in the style's colours: with `fibOneColor` every level takes the master colour.
const levelsOf = (s) => {
  const shown = shownLevels(s.levels);
  if (s.fibOneColor !== true) return shown;
  return shown.map((level) => ({ ...level, color: s.fibMasterColor ?? s.color, transparency: s.fibMasterTransparency ?? 0 }));
};

// A level's label: its value and/or its price, as `showCoeffs` and `showPrices` ask (null: neither).
function levelText(s, coeff, price, c) {
  const value = s.showCoeffs === false ? null : `${coeff}`;
  if (s.showPrices === false) return value;
  return value === null ? c.format(price) : `${value} (${c.format(price)})`;
}

// Where the labels of levels from `left` to `right` stand: {x, align} by `horzLabelsAlign`.
function labelPlace(s, left, right) {
  if (s.horzLabelsAlign === 'right') return { x: right - 4, align: 'right' };
  if (s.horzLabelsAlign === 'center') return { x: (left + right) / 2, align: 'center' };
  return { x: left + 4, align: 'left' };
}

// With `fillBackground` on, the bands between neighbouring shown levels (by value) in the fill colour.
function levelBands(s, c, left, right, levels, priceOf) {
  if (s.fillBackground !== true || levels.length < 2) return [];
  const fill = withTransparency(s.backgroundColor ?? s.color, s.transparency ?? 80);
  const ys = levels.map((level) => c.y(priceOf(level.coeff))).sort((a, b) => a - b);
  return ys.slice(1).map((y, i) => box({ x: left, y: ys[i] }, { x: right, y }, { width: 0 }, fill));
}

// Horizontal levels between `left` and `right` (the plot's edges where the style extends them) at
// the prices `priceOf(coeff)`, with their fill and labels.
function priceLevels(s, c, left, right, priceOf) {
  const from = s.extendLeft === true ? Math.min(left, c.left) : left;
  const to = s.extendRight === true ? Math.max(right, c.right) : right;
  const levels = [...levelsOf(s)].sort((a, b) => a.coeff - b.coeff);
  const out = levelBands(s, c, from, to, levels, priceOf);
  const labels = levelLabels(s, right - left);
  const place = labelPlace(s, from, to);
  for (const level of levels) {
    const price = priceOf(level.coeff);
    const y = c.y(price);
    out.push(seg({ x: from, y }, { x: to, y }, levelStroke(level, s)));
    const text = levelText(s, level.coeff, price, c);
    if (text !== null) labels.add(place.x, y - 8, text, level.color ?? s.color, { align: place.align });
  }
  return [...out, ...labels.shapes()];
}

// Vertical levels at x = `xOf(coeff)` across the whole plot height.
function timeLevels(s, c, xOf) {
  const labels = levelLabels(s, Infinity, 'x');
  const lines = shownLevels(s.levels).map((level) => {
    const x = xOf(level.coeff);
    labels.add(x + 4, 12, `${level.coeff}`, level.color ?? s.color);
    return seg({ x, y: 0 }, { x, y: c.height }, levelStroke(level, s));
  });
  return [...lines, ...labels.shapes()];
}

const span = (P) => ({ left: Math.min(...P.map((p) => p.x)), right: Math.max(...P.map((p) => p.x)) });

// Arcs of the levels' radii around `centre`, from angle `from` to `to`.
const levelArcs = (s, centre, radius, from, to) => shownLevels(s.levels).map((level) => poly(arcPoints(centre, radius * level.coeff, from, to), levelStroke(level, s)));

export default [
  {
    id: 'fib-retracement', anchors: 2, place: 2, handles: ENDS, unbounded: (s) => s.extendLeft === true || s.extendRight === true,
    style: fibStyle(FIB_LEVELS, { showPrices: true, fibTrendLine: { ...trendLine } }),
    // On the replay chart: end points within 10 px, a shown level within 7 px, anywhere inside its box.
    variants: {
      replay: {
        hit: replayHit({ handle: 10, stroke: 7, inside: 0 }), create: createRetracement,
        style: {
          color: GREY, width: 2, levels: REPLAY_LEVELS, showLabels: true, showCoeffs: true, showPrices: true, horzLabelsAlign: 'right',
          fillBackground: true, backgroundColor: BLUE, transparency: 92, fibOneColor: false, fibMasterColor: GREY, fibMasterTransparency: 0,
          fibReverse: false, extendLeft: false, extendRight: false,
        },
        settings: { title: 'Fibonacci retracement', fields: REPLAY_FIB_FIELDS, levelEdits: true },
        controls: ['color'],
      },
    },
    shapes(P, s, c) {
      const [a, b] = c.anchors;
      const { left, right } = span(P);
      // Level 0 stands at the second point and 1 at the first; `fibReverse` turns them round.
      const priceOf = s.fibReverse === true ? (coeff) => a.p + (b.p - a.p) * coeff : (coeff) => b.p + (a.p - b.p) * coeff;
      return [...guide(P, s), ...priceLevels(s, c, left, right, priceOf)];
    },
  },
  {
    id: 'trend-based-fib-extension', anchors: 3, place: 3, handles: THREE,
    style: fibStyle(EXTENSION, { showPrices: true, fibTrendLine: { ...trendLine } }),
    shapes(P, s, c) {
      const [a, b, d] = c.anchors;
      const left = P[2].x;
      const right = Math.max(P[2].x + Math.abs(P[1].x - P[0].x), P[2].x + 40);
      return [...guide(P, s), ...priceLevels(s, c, left, right, (coeff) => d.p + (b.p - a.p) * coeff)];
    },
  },
  {
    id: 'fib-channel', anchors: 3, place: 3, handles: THREE, style: fibStyle(FIB_LEVELS),
    shapes(P, s) {
      const dx = P[1].x - P[0].x;
      const onLine = dx ? P[0].y + ((P[1].y - P[0].y) * (P[2].x - P[0].x)) / dx : P[0].y;
      const offset = P[2].y - onLine;
      return shownLevels(s.levels).map((level) => seg(plus(P[0], { x: 0, y: offset * level.coeff }), plus(P[1], { x: 0, y: offset * level.coeff }), levelStroke(level, s)));
    },
  },
  {
    id: 'fib-time-zone', anchors: 2, place: 2, handles: ENDS, unbounded: true, style: fibStyle(TIME_ZONES),
    shapes: (P, s, c) => [...guide(P, s), ...timeLevels(s, c, (coeff) => P[0].x + (P[1].x - P[0].x) * coeff)],
  },
  {
    id: 'trend-based-fib-time', anchors: 3, place: 3, handles: THREE, unbounded: true, style: fibStyle([0, 0.382, 0.5, 0.618, 1, 1.382, 1.618, 2, 2.618]),
    shapes: (P, s, c) => [...guide(P, s), ...timeLevels(s, c, (coeff) => P[2].x + (P[1].x - P[0].x) * coeff)],
  },
  {
    // Price fan lines from the first anchor through fractions of the height, time fan lines
    // through fractions of the width; all run on past the plot's edge.
    id: 'fib-speed-resistance-fan', anchors: 2, place: 2, handles: ENDS, unbounded: true,
    style: fibStyle(FAN, { vLevels: levelList(FAN) }),
    shapes(P, s, c) {
      const [o, q] = P;
      const lines = [
        ...shownLevels(s.levels).map((level) => seg(o, beyond(o, { x: q.x, y: o.y + (q.y - o.y) * level.coeff }, c), levelStroke(level, s))),
        ...shownLevels(s.vLevels).map((level) => seg(o, beyond(o, { x: o.x + (q.x - o.x) * level.coeff, y: q.y }, c), levelStroke(level, s))),
      ];
      return [...lines, seg(o, { x: q.x, y: o.y }, thin(s.color)), seg({ x: q.x, y: o.y }, q, thin(s.color))];
    },
  },
  {
    id: 'fib-circles', anchors: 2, place: 2, handles: ENDS, style: fibStyle(CIRCLES),
    shapes(P, s) {
      const radius = Math.hypot(P[1].x - P[0].x, P[1].y - P[0].y);
      return [...guide(P, s), ...shownLevels(s.levels).map((level) => oval(P[0], radius * level.coeff, radius * level.coeff, levelStroke(level, s)))];
    },
  },
  {
    // A golden spiral around the first anchor through the second.
    id: 'fib-spiral', anchors: 2, place: 2, handles: ENDS, style: lineStyle(GREY),
    shapes(P, s) {
      const radius = Math.hypot(P[1].x - P[0].x, P[1].y - P[0].y);
      const start = angleOf(P[0], P[1]);
      const growth = Math.log(1.618) / (Math.PI / 2);
      const points = Array.from({ length: 161 }, (_, i) => {
        const turn = -4 * Math.PI + (i / 160) * 6 * Math.PI;
        const r = radius * Math.exp(growth * turn);
        return { x: P[0].x + r * Math.cos(start + turn), y: P[0].y + r * Math.sin(start + turn) };
      });
      return [seg(P[0], P[1], thin(s.color, 'dashed')), poly(points, { color: s.color, width: s.width ?? 1, dash: dashOf(s.lineStyle) })];
    },
  },
  {
    // Half circles around the first anchor, on the second anchor's side.
    id: 'fib-speed-resistance-arcs', anchors: 2, place: 2, handles: ENDS, style: fibStyle(CIRCLES.slice(0, 4)),
    shapes(P, s) {
      const radius = Math.hypot(P[1].x - P[0].x, P[1].y - P[0].y);
      const from = P[1].y <= P[0].y ? Math.PI : 0;
      return [...guide(P, s), ...levelArcs(s, P[0], radius, from, from + Math.PI)];
    },
  },
  {
    id: 'fib-wedge', anchors: 3, place: 3, handles: THREE, style: fibStyle(CIRCLES.slice(0, 3)),
    shapes(P, s) {
      const { radius, from, to } = sweepOf(P);
      const reach = Math.max(...shownLevels(s.levels).map((level) => level.coeff), 1) * radius;
      const edge = { x: Math.cos(to), y: Math.sin(to) };
      return [
        seg(P[0], along(P[0], P[1], reach / (radius || 1)), thin(s.color)),
        seg(P[0], plus(P[0], { x: edge.x * reach, y: edge.y * reach }), thin(s.color)),
        ...levelArcs(s, P[0], radius, from, to),
      ];
    },
  },
  {
    // Lines from the first anchor through points between the other two, running on.
    id: 'pitchfan', anchors: 3, place: 3, handles: THREE, unbounded: true, style: fibStyle(FIB_LEVELS),
    shapes(P, s, c) {
      return [
        seg(P[1], P[2], thin(s.color, 'dashed')),
        ...shownLevels(s.levels).map((level) => seg(P[0], beyond(P[0], along(P[1], P[2], level.coeff), c), levelStroke(level, s))),
      ];
    },
  },
];

