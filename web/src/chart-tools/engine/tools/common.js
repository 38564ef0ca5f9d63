// The pieces tool declarations share: stroke and fill styles, handle sets, arrow heads, level
// lists, sampled curves and text boxes, all in the painter's shape vocabulary (seg, polyline,
// rect, ellipse, text).
import { withTransparency } from '../colour.js';

export const BLUE = '#2962ff';
export const GREY = '#787b86';
const DASH = { solid: [], dashed: [6, 4], dotted: [2, 3] };
export const dashOf = (lineStyle) => DASH[lineStyle] ?? DASH.solid;

// The replay chart's drawings start in one dark ink, two pixels wide.
export const REPLAY_INK = '#131722';
export const REPLAY_LINE = Object.freeze({ color: REPLAY_INK, width: 2, lineStyle: 'solid' });
// The replay chart's settings windows ({title, fields}) and the members its selection toolbar offers.
const LINE_MEMBERS = Object.freeze(['color', 'width', 'lineStyle']);
export const REPLAY_LINE_TOOL = Object.freeze({ settings: Object.freeze({ title: 'Drawing', fields: LINE_MEMBERS }), controls: LINE_MEMBERS });
/** Hit tolerances of the replay chart, whose strokes are reached from their middle line. */
export const replayHit = (hit) => Object.freeze({ fromCentre: true, ...hit });

/** Less than this many pixels of drag along an axis counts as a click there (the replay chart's creation gestures). */
export const CLICK_DRAG = 12;

export const stroke = (s) => ({ color: s.color, width: s.width ?? 1, dash: dashOf(s.lineStyle) });
export const thin = (color, lineStyle = 'solid') => ({ color, width: 1, dash: dashOf(lineStyle) });
export const lineStyle = (color) => ({ color, width: 1, lineStyle: 'solid' });
export const areaStyle = (color) => ({ ...lineStyle(color), fillBackground: true, backgroundColor: color, transparency: 80 });

/** The fill of an area style, or null when it is off. */
export const filled = (s) => (s.fillBackground === false ? null : withTransparency(s.backgroundColor ?? s.color, s.transparency ?? 80));

// Handles: the anchors themselves, or the four corners of a two-anchor box.
export const anchorHandles = (count) => Array.from({ length: count }, (_, i) => ({ t: i, p: i }));
export const ENDS = anchorHandles(2);
export const CORNERS = [...ENDS, { t: 0, p: 1 }, { t: 1, p: 0 }];

export const seg = (a, b, style, extra) => ({ k: 'seg', x1: a.x, y1: a.y, x2: b.x, y2: b.y, ...style, ...extra });
export const poly = (points, style, extra) => ({ k: 'polyline', points, ...style, ...extra });
/** A closed, optionally filled polygon without outline when `style` is null. */
export const area = (points, fill, style = null) => ({ k: 'polyline', points, closed: true, fill, ...(style ?? { width: 0 }) });
export const box = (a, b, style, fill = null) => ({ k: 'rect', x1: a.x, y1: a.y, x2: b.x, y2: b.y, ...style, fill });
export const oval = (centre, rx, ry, style, fill = null) => ({ k: 'ellipse', x1: centre.x - rx, y1: centre.y - ry, x2: centre.x + rx, y2: centre.y + ry, ...style, fill });

export const textBox = (x, y, text, s, extra = {}) => ({ k: 'text', x, y, text: String(text ?? ''), color: s.textColor ?? s.color, size: s.fontSize ?? 14, ...extra });
/** A short label that names a point: above it when the point is a peak, else below. */
export const pointLabel = (point, text, s, above) => textBox(point.x, point.y + (above ? -10 : 10), text, s, { size: s.fontSize ?? 12, align: 'center' });

export const mid = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
export const along = (a, b, f) => ({ x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f });
export const plus = (a, d) => ({ x: a.x + d.x, y: a.y + d.y });
export const minus = (a, b) => ({ x: a.x - b.x, y: a.y - b.y });

/** A point far beyond `from` in the direction `towards` (past any plot edge). */
export function beyond(from, towards, c) {
  const dx = towards.x - from.x;
  const dy = towards.y - from.y;
  const length = Math.hypot(dx, dy);
  if (!length) return { ...towards };
  const reach = (2 * (c.width + c.height)) / length;
  return { x: from.x + dx * reach, y: from.y + dy * reach };
}

/** Two short strokes of an arrow head at `tip`, coming from `from`. */
export function arrowHead(from, tip, style) {
  const angle = Math.atan2(tip.y - from.y, tip.x - from.x);
  const size = 6 + 2 * (style.width ?? 1);
  const wing = (turn) => ({ x: tip.x - size * Math.cos(angle + turn), y: tip.y - size * Math.sin(angle + turn) });
  return [seg(tip, wing(0.45), { ...style, dash: [] }), seg(tip, wing(-0.45), { ...style, dash: [] })];
}

/** The arrow heads a line's `leftEnd` / `rightEnd` ask for. */
export const lineEnds = (a, b, s, style) => [...(s.leftEnd === 1 ? arrowHead(b, a, style) : []), ...(s.rightEnd === 1 ? arrowHead(a, b, style) : [])];

/** `count` + 1 points of a function of t in 0…1. */
export const sample = (count, at) => Array.from({ length: count + 1 }, (_, i) => at(i / count));

/** The quadratic Bézier from `a` to `b` pulled towards `control`, sampled. */
export const bezier = (a, control, b, count = 32) => sample(count, (t) => ({
  x: (1 - t) ** 2 * a.x + 2 * (1 - t) * t * control.x + t ** 2 * b.x,
  y: (1 - t) ** 2 * a.y + 2 * (1 - t) * t * control.y + t ** 2 * b.y,
}));

/** Points of the circle arc around `centre` of radius `r` from angle `from` to `to` (radians). */
export const arcPoints = (centre, r, from, to, count = 32) => sample(count, (t) => {
  const angle = from + (to - from) * t;
  return { x: centre.x + r * Math.cos(angle), y: centre.y + r * Math.sin(angle) };
});

export const angleOf = (from, to) => Math.atan2(to.y - from.y, to.x - from.x);

/**
 * The fan around `P[0]` from the second anchor to the third, the short way round: its radius (the
 * distance to the second anchor) and the angles `from` and `to`.
 */
export function sweepOf(P) {
  const radius = Math.hypot(P[1].x - P[0].x, P[1].y - P[0].y);
  const from = angleOf(P[0], P[1]);
  let to = angleOf(P[0], P[2]);
  if (to - from > Math.PI) to -= 2 * Math.PI;
  if (from - to > Math.PI) to += 2 * Math.PI;
  return { radius, from, to };
}

// Level lists: coefficient levels in their own colours.
export const FIB_LEVELS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
const LEVEL_COLOURS = ['#787b86', '#f23645', '#ff9800', '#4caf50', '#089981', '#00bcd4', '#787b86', '#2962ff', '#9c27b0', '#e91e63'];
export const levelList = (coeffs) => coeffs.map((coeff, i) => ({ coeff, color: LEVEL_COLOURS[i % LEVEL_COLOURS.length], visible: true, width: 1 }));
/** {x, y} ratio levels (Gann fans and arcs). */
export const ratioList = (ratios) => ratios.map(([x, y], i) => ({ x, y, color: LEVEL_COLOURS[i % LEVEL_COLOURS.length], visible: true, width: 1 }));
export const shownLevels = (levels) => (levels ?? []).filter((level) => level.visible !== false);
/** The stroke of one level, its colour at its own transparency. */
export const levelStroke = (level, s) => ({
  color: withTransparency(level.color ?? s.color, level.transparency ?? 0), width: level.width ?? s.width ?? 1, dash: dashOf(level.style ?? s.lineStyle),
});
/**
 * A quiet level label of the Gann tools: left out when the last one is closer than 12 px (along y, along x for
 * `axis` 'x', or in any direction for 'xy') or the drawing is narrower than 30 px.
 */
export function levelLabeller(s, width, axis = 'y') {
  let last = null;
  const apart = (x, y) => {
    if (!last) return Infinity;
    if (axis === 'x') return Math.abs(x - last.x);
    return axis === 'xy' ? Math.hypot(x - last.x, y - last.y) : Math.abs(y - last.y);
  };
  return (x, y, text, color) => {
    if (s.showLabels === false || apart(x, y) < 12 || width < 30) return [];
    last = { x, y };
    return [{ k: 'text', x, y, text, color, size: 11, quiet: true }];
  };
}

// Labels nearer than this on their axis are moved apart.
const LABEL_GAP = 12;

// Labels sorted by y, in clusters of neighbours nearer than the gap; each cluster stands centred on
// where its labels would stand, one gap between each.
function spreadAlongY(labels) {
  const clusters = [];
  const top = (c) => c.sum / c.items.length - ((c.items.length - 1) * LABEL_GAP) / 2;
  for (const label of [...labels].sort((a, b) => a.y - b.y)) {
    clusters.push({ items: [label], sum: label.y });
    while (clusters.length > 1) {
      const [a, b] = clusters.slice(-2);
      if (top(b) - (top(a) + (a.items.length - 1) * LABEL_GAP) >= LABEL_GAP) break;
      a.items.push(...b.items);
      a.sum += b.sum;
      clusters.pop();
    }
  }
  for (const c of clusters) c.items.forEach((label, i) => { label.y = top(c) + i * LABEL_GAP; });
}

// Labels sorted by x: one nearer than the gap to the last label of a row goes to the next row down.
function stackAlongX(labels) {
  const rows = [];
  for (const label of [...labels].sort((a, b) => a.x - b.x)) {
    let row = rows.findIndex((x) => label.x - x >= LABEL_GAP);
    if (row < 0) row = rows.push(label.x) - 1;
    rows[row] = label.x;
    label.y += row * LABEL_GAP;
  }
}

/**
 * Labels of levels where each shown level keeps its own: `add(x, y, text, color, more)` takes one,
 * `shapes()` answers them all with crowded ones moved apart (along y, or for `axis` 'x' into rows
 * below each other). None on a drawing narrower than 30 px or with `showLabels` off.
 */
export function levelLabels(s, width, axis = 'y') {
  const labels = [];
  return {
    add(x, y, text, color, more = null) {
      if (s.showLabels !== false && width >= 30) labels.push({ k: 'text', x, y, text, color, size: 11, quiet: true, ...more });
    },
    shapes() {
      if (axis === 'x') stackAlongX(labels);
      else spreadAlongY(labels);
      return labels;
    },
  };
}

/** Whether the point `i` of `points` lies above both neighbours on screen (a peak). */
export function isPeak(points, i) {
  const here = points[i].y;
  const before = points[i - 1]?.y ?? points[i + 1]?.y ?? here;
  const next = points[i + 1]?.y ?? before;
  return here <= Math.min(before, next);
}

/** Labels under or over each point of a wave or pattern. */
export const waveLabels = (points, names, s) => names.map((name, i) => (name ? pointLabel(points[i], name, s, isPeak(points, i)) : null)).filter(Boolean);

export { withTransparency };
