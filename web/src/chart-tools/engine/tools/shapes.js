// Geometric shapes: brush and highlighter strokes, boxes, circles, ellipses, triangles, paths,
// curves, arcs and arrows.
import {
  anchorHandles, area, areaStyle, arcPoints, bezier, BLUE, box, CORNERS, ENDS, filled, lineEnds, lineStyle, mid, minus, oval, plus,
  poly, REPLAY_INK, REPLAY_LINE, REPLAY_LINE_TOOL, replayHit, seg, stroke, thin, withTransparency,
} from './common.js';

const THREE = anchorHandles(3);

// The circle through three points as {centre, r}, or null when they lie on one line.
function circleThrough(a, b, c) {
  const d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (Math.abs(d) < 1e-9) return null;
  const sq = (p) => p.x * p.x + p.y * p.y;
  const centre = {
    x: (sq(a) * (b.y - c.y) + sq(b) * (c.y - a.y) + sq(c) * (a.y - b.y)) / d,
    y: (sq(a) * (c.x - b.x) + sq(b) * (a.x - c.x) + sq(c) * (b.x - a.x)) / d,
  };
  return { centre, r: Math.hypot(a.x - centre.x, a.y - centre.y) };
}

// The arc from a to b through m (the way that passes m).
function arcThrough(a, m, b) {
  const circle = circleThrough(a, m, b);
  if (!circle) return [a, b];
  const angle = (p) => Math.atan2(p.y - circle.centre.y, p.x - circle.centre.x);
  const from = angle(a);
  let to = angle(b);
  const through = angle(m);
  const within = (x, lo, hi) => (lo <= hi ? x >= lo && x <= hi : x >= lo || x <= hi);
  const norm = (x) => ((x % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
  // Counter-clockwise from a to b when m lies on that way round, else clockwise.
  if (within(norm(through), norm(from), norm(to))) to = from + norm(to - from);
  else to = from - norm(from - to);
  return arcPoints(circle.centre, circle.r, from, to, 48);
}

// The rectangle whose middle line runs from a to b, as wide as c lies away from that line.
function rotatedCorners(a, b, c) {
  const length = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  const normal = { x: -(b.y - a.y) / length, y: (b.x - a.x) / length };
  const w = (c.x - a.x) * normal.x + (c.y - a.y) * normal.y;
  const d = { x: normal.x * w, y: normal.y * w };
  return [plus(a, d), plus(b, d), minus(b, d), minus(a, d)];
}

// A rectangle's optional middle line and its extension to the plot's edges.
function rectangleExtras(P, s, c) {
  const out = [];
  const left = Math.min(P[0].x, P[1].x);
  const right = Math.max(P[0].x, P[1].x);
  const top = Math.min(P[0].y, P[1].y);
  const bottom = Math.max(P[0].y, P[1].y);
  const fill = filled(s);
  if (s.extendLeft) out.push(box({ x: c.left, y: top }, { x: left, y: bottom }, thin(s.color, 'dotted'), fill));
  if (s.extendRight) out.push(box({ x: right, y: top }, { x: c.right, y: bottom }, thin(s.color, 'dotted'), fill));
  const middle = s.rectMiddleLine;
  if (middle?.visible) out.push(seg({ x: left, y: (top + bottom) / 2 }, { x: right, y: (top + bottom) / 2 }, stroke({ color: middle.color ?? s.color, width: middle.width, lineStyle: middle.style })));
  return out;
}

// The corners and the middles of the four edges (an edge's middle moves only that edge).
const CORNERS_AND_EDGES = [...CORNERS, { t: 'mid', p: 0, lock: 't' }, { t: 1, p: 'mid', lock: 'p' }, { t: 'mid', p: 1, lock: 't' }, { t: 0, p: 'mid', lock: 'p' }];

const freehand = (id, style, paint) => ({ id, anchors: 'open', place: 'freehand', style, handles: [], shapes: (P, s) => [poly(P, paint(s))] });

export default [
  // On the replay chart (the pencil): within 7 px of any segment.
  {
    ...freehand('brush', { color: BLUE, width: 2 }, (s) => stroke(s)),
    variants: {
      replay: {
        hit: replayHit({ stroke: 7 }), style: { color: REPLAY_INK, width: 2 },
        settings: { title: 'Drawing', fields: ['color', 'width'] }, controls: ['color', 'width'],
      },
    },
  },
  freehand('highlighter', { color: '#ffeb3b', width: 20, transparency: 50 }, (s) => ({ color: withTransparency(s.color, s.transparency ?? 50), width: s.width ?? 20, dash: [] })),
  {
    id: 'rectangle', anchors: 2, place: 2, handles: CORNERS,
    style: { ...areaStyle('#9c27b0'), extendLeft: false, extendRight: false, rectMiddleLine: { visible: false, color: '#9c27b0', width: 1, style: 'dashed' } },
    // On the replay chart: eight handles within 10 px, and anywhere inside with a 5 px margin.
    variants: {
      replay: {
        hit: replayHit({ handle: 10, stroke: 5, inside: 5 }), handles: CORNERS_AND_EDGES,
        style: { ...REPLAY_LINE, fillBackground: true, backgroundColor: '#e9a82f', transparency: 86 },
        settings: { title: 'Rectangle', fields: ['color', 'fillBackground', 'backgroundColor', 'transparency'] },
        controls: ['color', 'width', 'lineStyle', 'backgroundColor'],
      },
    },
    shapes: (P, s, c) => [box(P[0], P[1], stroke(s), filled(s)), ...rectangleExtras(P, s, c)],
  },
  {
    id: 'rotated-rectangle', anchors: 3, place: 3, handles: THREE, style: areaStyle('#9c27b0'),
    shapes: (P, s) => [area(rotatedCorners(P[0], P[1], P[2]), filled(s), stroke(s))],
  },
  {
    id: 'circle', anchors: 2, place: 2, handles: ENDS, style: areaStyle('#ff9800'),
    shapes(P, s) {
      const r = Math.hypot(P[1].x - P[0].x, P[1].y - P[0].y);
      return [oval(P[0], r, r, stroke(s), filled(s))];
    },
  },
  {
    id: 'ellipse', anchors: 2, place: 2, style: areaStyle('#ff9800'), handles: CORNERS,
    shapes: (P, s) => [{ ...box(P[0], P[1], stroke(s), filled(s)), k: 'ellipse' }],
  },
  {
    id: 'triangle', anchors: 3, place: 3, handles: THREE, style: areaStyle('#f23645'),
    shapes: (P, s) => [area(P, filled(s), stroke(s))],
  },
  {
    id: 'polyline', anchors: 'open', place: 'open', handles: 'each', style: areaStyle(BLUE),
    shapes: (P, s) => [area(P, filled(s), stroke(s))],
  },
  {
    id: 'path', anchors: 'open', place: 'open', style: lineStyle(BLUE), handles: 'each',
    shapes: (P, s) => [poly(P, stroke(s))],
  },
  {
    // From the first anchor to the second, pulled towards the third.
    id: 'curve', anchors: 3, place: 3, handles: THREE, style: lineStyle(BLUE),
    shapes: (P, s) => [poly(bezier(P[0], P[2], P[1]), stroke(s)), seg(P[0], P[2], thin('#b2b5be', 'dotted')), seg(P[2], P[1], thin('#b2b5be', 'dotted'))],
  },
  {
    // Two curves meeting halfway between the ends, bent opposite ways by the third anchor.
    id: 'double-curve', anchors: 3, place: 3, handles: THREE, style: lineStyle(BLUE),
    shapes(P, s) {
      const centre = mid(P[0], P[1]);
      const mirror = minus(plus(centre, centre), P[2]);
      return [poly([...bezier(P[0], mid(P[0], P[2]), centre, 24), ...bezier(centre, mid(P[1], mirror), P[1], 24).slice(1)], stroke(s))];
    },
  },
  {
    // The circle arc from the first anchor to the second through the third.
    id: 'arc', anchors: 3, place: 3, handles: THREE, style: areaStyle('#9c27b0'),
    shapes: (P, s) => [area(arcThrough(P[0], P[2], P[1]), filled(s), stroke(s))],
  },
  {
    id: 'arrow', anchors: 2, place: 2, handles: ENDS, style: { ...lineStyle(BLUE), width: 2, leftEnd: 0, rightEnd: 1 },
    variants: { replay: { ...REPLAY_LINE_TOOL, hit: replayHit({ handle: 9, stroke: 8 }), style: REPLAY_LINE } },
    shapes: (P, s) => [seg(P[0], P[1], stroke(s)), ...lineEnds(P[0], P[1], s, stroke(s))],
  },
];
