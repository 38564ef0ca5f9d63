// The tool declarations of the drawing engine. A tool names its anchor count and how it is placed,
// its default style, its handles (which anchor gives a handle its time and which its price) and
// turns the screen points of its anchors into shapes of the small vocabulary the painter and the
// hit tester know: seg, polyline, rect, ellipse, text.
import { withTransparency } from './colour.js';

const BLUE = '#2962ff';
const DASH = { solid: [], dashed: [6, 4], dotted: [2, 3] };
export const dashOf = (lineStyle) => DASH[lineStyle] ?? DASH.solid;

const stroke = (s) => ({ color: s.color, width: s.width ?? 1, dash: dashOf(s.lineStyle) });
const lineStyle = (color) => ({ color, width: 1, lineStyle: 'solid' });

// Two-anchor lines: the handles are the anchors themselves.
const ENDS = [{ t: 0, p: 0 }, { t: 1, p: 1 }];
const line = (id, name, extendLeft, extendRight) => ({
  id, name, anchors: 2, place: 2, style: { ...lineStyle(BLUE), extendLeft, extendRight }, handles: ENDS,
  unbounded: extendLeft || extendRight,
  shapes: (P, s) => [{ k: 'seg', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: P[1].y, extendLeft: !!s.extendLeft, extendRight: !!s.extendRight, ...stroke(s) }],
});

const CORNERS = [{ t: 0, p: 0 }, { t: 1, p: 1 }, { t: 0, p: 1 }, { t: 1, p: 0 }];
const filled = (s) => (s.fillBackground === false ? null : withTransparency(s.backgroundColor ?? s.color, s.transparency ?? 80));
const areaStyle = (color) => ({ ...lineStyle(color), fillBackground: true, backgroundColor: color, transparency: 80 });

export const FIB_LEVELS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
const FIB_COLOURS = ['#787b86', '#f23645', '#ff9800', '#4caf50', '#089981', '#00bcd4', '#787b86'];

const textBox = (x, y, text, s, extra = {}) => ({ k: 'text', x, y, text: String(text ?? ''), color: s.textColor ?? s.color, size: s.fontSize ?? 14, ...extra });

// Long and short positions: anchor 0 is the entry, anchor 1 gives the right edge's time; stop and
// target are the style's distances from the entry price.
export const POSITION_DIRECTION = { 'long-position': 1, 'short-position': -1 };
export const positionLevels = (kind, anchors, style) => {
  const direction = POSITION_DIRECTION[kind];
  const entry = anchors[0].p;
  return { direction, entry, stop: entry - direction * style.stopLevel, target: entry + direction * style.profitLevel };
};
const position = (id, name) => ({
  id, name, anchors: 2, place: 1,
  style: { stopColor: '#f23645', targetColor: '#089981', stopTransparency: 80, targetTransparency: 80, textColor: '#ffffff', fontSize: 12, stopLevel: 0, profitLevel: 0 },
  // 0 entry, 1 width, 2 stop, 3 target (stop and target change the style).
  handles: [{ t: 0, p: 0 }, { t: 1, p: 0, lock: 'p' }, { t: 0, level: 'stop' }, { t: 0, level: 'target' }],
  init(point, context) {
    const span = context.priceSpan > 0 ? context.priceSpan : Math.abs(point.p) * 0.01 || 1;
    return {
      anchors: [{ ...point }, { t: point.t + 30 * context.interval, p: point.p }],
      style: { stopLevel: span * 0.1, profitLevel: span * 0.2 },
    };
  },
  shapes(P, s, c) {
    const { stop, target, entry } = positionLevels(id, c.anchors, s);
    const yStop = c.y(stop);
    const yTarget = c.y(target);
    const size = s.fontSize ?? 12;
    const ratio = s.stopLevel > 0 ? (s.profitLevel / s.stopLevel).toFixed(2) : '—';
    return [
      { k: 'rect', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: yTarget, color: s.targetColor, width: 1, dash: [], fill: withTransparency(s.targetColor, s.targetTransparency) },
      { k: 'rect', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: yStop, color: s.stopColor, width: 1, dash: [], fill: withTransparency(s.stopColor, s.stopTransparency) },
      { k: 'seg', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: P[0].y, color: '#787b86', width: 1, dash: [] },
      textBox((P[0].x + P[1].x) / 2, yTarget, `Target ${c.format(target)}`, s, { size, background: s.targetColor, align: 'center' }),
      textBox((P[0].x + P[1].x) / 2, yStop, `Stop ${c.format(stop)}`, s, { size, background: s.stopColor, align: 'center' }),
      textBox((P[0].x + P[1].x) / 2, P[0].y, `Entry ${c.format(entry)} · R ${ratio}`, s, { size, background: '#787b86', align: 'center' }),
    ];
  },
});

const TOOL_LIST = [
  line('trend-line', 'Trend line', false, false),
  line('ray', 'Ray', false, true),
  line('extended-line', 'Extended line', true, true),
  {
    id: 'horizontal-line', name: 'Horizontal line', anchors: 1, place: 1, style: lineStyle(BLUE), handles: [{ t: 0, p: 0 }], unbounded: true,
    shapes: (P, s, c) => [{ k: 'seg', x1: c.left, y1: P[0].y, x2: c.right, y2: P[0].y, ...stroke(s) }],
  },
  {
    id: 'vertical-line', name: 'Vertical line', anchors: 1, place: 1, style: lineStyle(BLUE), handles: [{ t: 0, p: 0 }], unbounded: true,
    shapes: (P, s, c) => [{ k: 'seg', x1: P[0].x, y1: 0, x2: P[0].x, y2: c.height, ...stroke(s) }],
  },
  {
    id: 'rectangle', name: 'Rectangle', anchors: 2, place: 2, style: areaStyle('#9c27b0'), handles: CORNERS,
    shapes: (P, s) => [{ k: 'rect', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: P[1].y, ...stroke(s), fill: filled(s) }],
  },
  {
    id: 'ellipse', name: 'Ellipse', anchors: 2, place: 2, style: areaStyle('#ff9800'), handles: CORNERS,
    shapes: (P, s) => [{ k: 'ellipse', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: P[1].y, ...stroke(s), fill: filled(s) }],
  },
  {
    id: 'path', name: 'Path', anchors: 'open', place: 'open', style: lineStyle(BLUE), handles: 'each',
    shapes: (P, s) => [{ k: 'polyline', points: P, ...stroke(s) }],
  },
  {
    id: 'brush', name: 'Brush', anchors: 'open', place: 'freehand', style: { color: BLUE, width: 2 }, handles: [],
    shapes: (P, s) => [{ k: 'polyline', points: P, ...stroke(s) }],
  },
  {
    id: 'text', name: 'Text', anchors: 1, place: 1, style: { color: BLUE, textColor: BLUE, fontSize: 14, text: 'Text' }, handles: [{ t: 0, p: 0 }],
    shapes: (P, s, c) => [textBox(P[0].x, P[0].y, c.text ?? s.text, s)],
  },
  {
    id: 'callout', name: 'Callout', anchors: 2, place: 2,
    style: { color: BLUE, borderColor: BLUE, backgroundColor: BLUE, textColor: '#ffffff', fontSize: 14, transparency: 0, text: 'Callout' },
    handles: ENDS,
    shapes: (P, s, c) => [
      { k: 'seg', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: P[1].y, color: s.borderColor ?? s.color, width: 1, dash: [] },
      textBox(P[1].x, P[1].y, c.text ?? s.text, s, { background: withTransparency(s.backgroundColor, s.transparency), border: s.borderColor }),
    ],
  },
  {
    id: 'fib-retracement', name: 'Fib retracement', anchors: 2, place: 2, handles: ENDS,
    style: {
      ...lineStyle('#787b86'), showLabels: true, showPrices: true, fibTrendLine: { color: '#787b86', width: 1, visible: true, lineStyle: 'dashed' },
      levels: FIB_LEVELS.map((coeff, i) => ({ coeff, color: FIB_COLOURS[i], visible: true, width: 1 })),
    },
    shapes(P, s, c) {
      const [a, b] = c.anchors;
      const left = Math.min(P[0].x, P[1].x);
      const right = Math.max(P[0].x, P[1].x);
      const out = [];
      const trend = s.fibTrendLine;
      if (trend?.visible !== false) out.push({ k: 'seg', x1: P[0].x, y1: P[0].y, x2: P[1].x, y2: P[1].y, color: trend?.color ?? s.color, width: trend?.width ?? 1, dash: dashOf(trend?.lineStyle ?? 'dashed') });
      let lastLabel = -Infinity;
      for (const level of s.levels ?? []) {
        if (level.visible === false) continue;
        const price = b.p + (a.p - b.p) * level.coeff;
        const y = c.y(price);
        out.push({ k: 'seg', x1: left, y1: y, x2: right, y2: y, color: level.color ?? s.color, width: level.width ?? s.width ?? 1, dash: dashOf(level.style) });
        // Labels closer than 12 px to the previous one are left out.
        if (s.showLabels !== false && Math.abs(y - lastLabel) >= 12 && right - left >= 30) {
          lastLabel = y;
          const label = s.showPrices === false ? `${level.coeff}` : `${level.coeff} (${c.format(price)})`;
          out.push({ k: 'text', x: left + 4, y: y - 8, text: label, color: level.color ?? s.color, size: 11, quiet: true });
        }
      }
      return out;
    },
  },
  position('long-position', 'Long position'),
  position('short-position', 'Short position'),
];

/** The tools by id. */
export const TOOLS = Object.freeze(Object.fromEntries(TOOL_LIST.map((tool) => [tool.id, Object.freeze(tool)])));

export const TEXT_KINDS = new Set(['text', 'callout']);

const deepCopy = (value) => (value === undefined ? undefined : structuredClone(value));

/** The engine's own default style of a kind (a fresh copy). */
export const factoryStyleFor = (kind) => deepCopy(TOOLS[kind]?.style) ?? {};

/** The handles of a drawing of `tool` with `count` anchors. */
export const handlesOf = (tool, count) => (tool.handles === 'each' ? Array.from({ length: count }, (_, i) => ({ t: i, p: i })) : tool.handles);
