// Gann tools: the box with its price and time levels, the fixed and free squares with their
// levels, fans and arcs, and the fan of angles.
import { arcPoints, beyond, box, CORNERS, ENDS, GREY, levelLabeller, levelList, levelStroke, lineStyle, poly, ratioList, seg, shownLevels, thin } from './common.js';

const GRID = [0, 0.25, 0.382, 0.5, 0.618, 0.75, 1];
const SQUARE = [0, 0.25, 0.5, 0.75, 1];
const FANS = [[1, 8], [1, 4], [1, 3], [1, 2], [1, 1], [2, 1], [3, 1], [4, 1], [8, 1]];
const ARCS = [[1, 0], [1, 1], [1.5, 0], [2, 0], [2, 1], [3, 0], [3, 1], [4, 0], [4, 1], [5, 0], [5, 1]];

// Horizontal lines at price fractions and vertical lines at time fractions of the box a–b; with
// `labelled`, each level's value left of its price line and under its time line (`showLabels`).
function grid(a, b, levels, vLevels, s, labelled = false) {
  const w = b.x - a.x;
  const h = b.y - a.y;
  const priceLabel = labelled ? levelLabeller(s, Math.abs(w)) : () => [];
  const timeLabel = labelled ? levelLabeller(s, Math.abs(w), 'x') : () => [];
  const left = Math.min(a.x, b.x) - 4;
  const below = Math.max(a.y, b.y) + 10;
  return [
    ...shownLevels(levels).flatMap((level) => {
      const y = a.y + h * level.coeff;
      const label = priceLabel(left, y, String(level.coeff), level.color ?? s.color).map((t) => ({ ...t, align: 'right' }));
      return [seg({ x: a.x, y }, { x: b.x, y }, levelStroke(level, s)), ...label];
    }),
    ...shownLevels(vLevels).flatMap((level) => {
      const x = a.x + w * level.coeff;
      const label = timeLabel(x, below, String(level.coeff), level.color ?? s.color).map((t) => ({ ...t, align: 'center' }));
      return [seg({ x, y: a.y }, { x, y: b.y }, levelStroke(level, s)), ...label];
    }),
  ];
}

// The square's second corner: as wide as the anchors are apart in time, as tall on screen.
const squareCorner = (a, b) => {
  const side = Math.abs(b.x - a.x);
  return { x: b.x, y: a.y + (b.y >= a.y ? side : -side) };
};

// Gann square: its levels both ways, fans from the first corner and arcs around it.
function square(a, b, s) {
  const w = b.x - a.x;
  const h = b.y - a.y;
  const radius = Math.hypot(w, h) / Math.SQRT2;
  // The quarter between the side along time and the side along price that meet at `a`.
  const from = w >= 0 ? 0 : Math.PI;
  const to = from + (w >= 0 ? 1 : -1) * (h >= 0 ? 1 : -1) * (Math.PI / 2);
  return [
    box(a, b, thin(s.color)),
    ...grid(a, b, s.gannLevels, s.gannLevels, s),
    ...shownLevels(s.gannFans).map((fan) => seg(a, { x: a.x + (w * fan.x) / Math.max(fan.x, fan.y), y: a.y + (h * fan.y) / Math.max(fan.x, fan.y) }, levelStroke(fan, s))),
    ...shownLevels(s.gannArcs).map((arc) => poly(arcPoints(a, (radius * Math.hypot(arc.x, arc.y)) / 5, from, to, 24), levelStroke(arc, s))),
  ];
}

const squareStyle = () => ({ ...lineStyle(GREY), gannLevels: levelList(SQUARE), gannFans: ratioList(FANS.slice(2, 7)), gannArcs: ratioList(ARCS.slice(0, 5)) });

export default [
  {
    id: 'gann-box', anchors: 2, place: 2, handles: CORNERS, style: { ...lineStyle(GREY), showLabels: true, levels: levelList(GRID), vLevels: levelList(GRID) },
    shapes: (P, s) => [...grid(P[0], P[1], s.levels, s.vLevels, s, true), seg(P[0], P[1], thin(s.color, 'dashed')), seg({ x: P[0].x, y: P[1].y }, { x: P[1].x, y: P[0].y }, thin(s.color, 'dashed'))],
  },
  {
    id: 'gann-square-fixed', anchors: 2, place: 2, handles: ENDS, style: squareStyle(),
    shapes: (P, s) => square(P[0], squareCorner(P[0], P[1]), s),
  },
  {
    id: 'gann-square', anchors: 2, place: 2, handles: CORNERS, style: squareStyle(),
    shapes: (P, s) => square(P[0], P[1], s),
  },
  {
    // Rays from the first anchor at x:y multiples of the angle through the second (1x1).
    id: 'gann-fan', anchors: 2, place: 2, handles: ENDS, unbounded: true, style: { ...lineStyle(GREY), showLabels: true, gannFans: ratioList(FANS) },
    shapes(P, s, c) {
      const [o, q] = P;
      const label = levelLabeller(s, Math.abs(q.x - o.x), 'xy');
      return shownLevels(s.gannFans).flatMap((fan) => {
        const end = { x: o.x + (q.x - o.x) * fan.x / Math.max(fan.x, fan.y), y: o.y + (q.y - o.y) * fan.y / Math.max(fan.x, fan.y) };
        return [seg(o, beyond(o, end, c), levelStroke(fan, s)), ...label(end.x + 4, end.y, `${fan.x}x${fan.y}`, fan.color ?? s.color)];
      });
    },
  },
];
