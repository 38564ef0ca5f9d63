// Trend tools: lines, rays, channels and pitchforks.
import {
  anchorHandles, area, BLUE, beyond, ENDS, filled, lineEnds, lineStyle, minus, mid, plus, REPLAY_LINE, REPLAY_LINE_TOOL, replayHit, seg, stroke, textBox, thin, areaStyle,
} from './common.js';

const lineDefaults = (extendLeft, extendRight) => ({ ...lineStyle(BLUE), extendLeft, extendRight, leftEnd: 0, rightEnd: 0 });
const THREE = anchorHandles(3);

const line = (id, extendLeft, extendRight) => ({
  id, anchors: 2, place: 2, style: lineDefaults(extendLeft, extendRight), handles: ENDS, unbounded: extendLeft || extendRight,
  shapes: (P, s) => [seg(P[0], P[1], stroke(s), { extendLeft: !!s.extendLeft, extendRight: !!s.extendRight }), ...lineEnds(P[0], P[1], s, stroke(s))],
});

const bars = (c) => Math.round(c.logical(c.x(c.anchors[1].t)) - c.logical(c.x(c.anchors[0].t)));
const degrees = (a, b) => Math.round((Math.atan2(a.y - b.y, b.x - a.x) * 180) / Math.PI);

// The info line's figures: price change with percentage, bars and angle.
function infoText(P, c) {
  const [a, b] = c.anchors;
  const change = b.p - a.p;
  const percent = a.p ? ` (${((change / Math.abs(a.p)) * 100).toFixed(2)}%)` : '';
  return `${c.format(change)}${percent}\n${bars(c)} bars · ${degrees(P[0], P[1])}°`;
}

// A second line parallel to the first through the third anchor's price at its time.
function offsetTo(P) {
  const dx = P[1].x - P[0].x;
  const onLine = dx ? P[0].y + ((P[1].y - P[0].y) * (P[2].x - P[0].x)) / dx : P[0].y;
  return { x: 0, y: P[2].y - onLine };
}

const channel = (id, second) => ({
  id, anchors: 3, place: 3, style: areaStyle(BLUE), handles: THREE,
  shapes(P, s) {
    const [a, b] = second(P);
    const edge = stroke(s);
    return [area([P[0], P[1], b, a], filled(s)), seg(P[0], P[1], edge), seg(a, b, edge), seg(mid(P[0], a), mid(P[1], b), thin(s.color, 'dashed'))];
  },
});

// Pitchforks: a median from an origin through the middle of the two tines' anchors, and
// lines parallel to it through each tine, all running on past the plot's edge.
const pitchfork = (id, originOf) => ({
  id, anchors: 3, place: 3, style: areaStyle(BLUE), handles: THREE, unbounded: true,
  shapes(P, s, c) {
    const origin = originOf(P);
    const middle = mid(P[1], P[2]);
    const direction = minus(middle, origin);
    const far = (from) => beyond(from, plus(from, direction), c);
    const edge = stroke(s);
    return [
      area([P[1], P[2], far(P[2]), far(P[1])], filled(s)),
      seg(origin, far(middle), edge), seg(P[1], far(P[1]), edge), seg(P[2], far(P[2]), edge),
      seg(P[1], P[2], edge), seg(P[0], origin, thin(s.color, 'dotted')),
    ];
  },
});

export default [
  // On the replay chart: end points within 9 px, the line within 8 px.
  { ...line('trend-line', false, false), variants: { replay: { ...REPLAY_LINE_TOOL, hit: replayHit({ handle: 9, stroke: 8 }), style: REPLAY_LINE } } },
  line('ray', false, true),
  line('extended-line', true, true),
  {
    id: 'info-line', anchors: 2, place: 2, style: { ...lineDefaults(false, false), textColor: BLUE, fontSize: 12 }, handles: ENDS,
    shapes: (P, s, c) => [seg(P[0], P[1], stroke(s)), ...lineEnds(P[0], P[1], s, stroke(s)), textBox(P[1].x + 8, P[1].y, infoText(P, c), s, { size: s.fontSize ?? 12 })],
  },
  {
    id: 'trend-angle', anchors: 2, place: 2, style: { ...lineDefaults(false, false), textColor: BLUE, fontSize: 12 }, handles: ENDS,
    shapes(P, s) {
      const reach = Math.max(30, Math.abs(P[1].x - P[0].x));
      return [
        seg(P[0], P[1], stroke(s)), ...lineEnds(P[0], P[1], s, stroke(s)),
        seg(P[0], { x: P[0].x + reach, y: P[0].y }, thin(s.color, 'dotted')),
        textBox(P[0].x + 12, P[0].y + (P[1].y < P[0].y ? 10 : -10), `${degrees(P[0], P[1])}°`, s, { size: s.fontSize ?? 12 }),
      ];
    },
  },
  {
    id: 'horizontal-line', anchors: 1, place: 1, style: lineStyle(BLUE), handles: [{ t: 0, p: 0 }], unbounded: true,
    variants: { replay: { ...REPLAY_LINE_TOOL, hit: replayHit({ handle: 8, stroke: 8 }), style: REPLAY_LINE } },
    shapes: (P, s, c) => [seg({ x: c.left, y: P[0].y }, { x: c.right, y: P[0].y }, stroke(s))],
  },
  {
    id: 'horizontal-ray', anchors: 1, place: 1, style: lineStyle(BLUE), handles: [{ t: 0, p: 0 }], unbounded: true,
    shapes: (P, s, c) => [seg(P[0], { x: Math.max(P[0].x, c.right), y: P[0].y }, stroke(s))],
  },
  {
    id: 'vertical-line', anchors: 1, place: 1, style: lineStyle(BLUE), handles: [{ t: 0, p: 0 }], unbounded: true,
    shapes: (P, s, c) => [seg({ x: P[0].x, y: 0 }, { x: P[0].x, y: c.height }, stroke(s))],
  },
  {
    id: 'cross-line', anchors: 1, place: 1, style: lineStyle(BLUE), handles: [{ t: 0, p: 0 }], unbounded: true,
    shapes: (P, s, c) => [seg({ x: c.left, y: P[0].y }, { x: c.right, y: P[0].y }, stroke(s)), seg({ x: P[0].x, y: 0 }, { x: P[0].x, y: c.height }, stroke(s))],
  },
  channel('parallel-channel', (P) => {
    const d = offsetTo(P);
    return [plus(P[0], d), plus(P[1], d)];
  }),
  // The second line mirrors the first's slope from the third anchor.
  channel('disjoint-channel', (P) => [{ x: P[0].x, y: P[2].y }, { x: P[1].x, y: P[2].y - (P[1].y - P[0].y) }]),
  channel('flat-top-bottom', (P) => [{ x: P[0].x, y: P[2].y }, { x: P[1].x, y: P[2].y }]),
  pitchfork('pitchfork', (P) => P[0]),
  pitchfork('schiff-pitchfork', (P) => ({ x: P[0].x, y: (P[0].y + P[1].y) / 2 })),
  pitchfork('modified-schiff-pitchfork', (P) => mid(P[0], P[1])),
  pitchfork('inside-pitchfork', (P) => mid(P[0], mid(P[1], P[2]))),
];
