// Editing drawings on a screenshot: the handles of a drawing, the hit test of the mouse tool (topmost drawing
// first, distances in shown pixels against a named threshold) and the drawing after a drag of one of its parts.
// Drawings stay in image fractions; pixels only enter through the shown image's width and height.
import { normalizeAnnotation } from './annotations.js';

/** How close (in shown pixels, before dividing by the zoom) the pointer must come to hit a drawing. */
export const HIT_DISTANCE_PX = 10;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const fraction = (v) => clamp(v, 0, 1);

function segmentDistance(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  const t = length ? clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0, 1) : 0;
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** The approximate box of a text drawing in pixels when the caller cannot measure it. */
export const estimatedTextWidth = (text, size) => Math.max(1, String(text).length) * size * 0.6;

/**
 * The draggable points of a drawing in pixels of a `width` × `height` image: line ends, rectangle corners, the
 * ends of a position's entry, target and stop lines. Hit first, and painted as handles when selected.
 */
export function annotationHandles(a, width, height) {
  const px = (x, y, part) => ({ x: x * width, y: y * height, part });
  switch (a.type) {
    case 'line': case 'arrow':
      return [px(a.x1, a.y1, 'p1'), px(a.x2, a.y2, 'p2')];
    case 'rect':
      return [px(a.x1, a.y1, 'p1'), px(a.x2, a.y2, 'p2'), px(a.x1, a.y2, 'p3'), px(a.x2, a.y1, 'p4')];
    case 'long': case 'short':
      return [
        px(a.x - a.width, a.entry, 'left'), px(a.x + a.width, a.entry, 'right'),
        px(a.x + a.width, a.tp, 'tp'), px(a.x + a.width, a.sl, 'sl'),
      ];
    default:
      return [];
  }
}

// The distance from the pointer (pixels) to the body of a drawing, or Infinity when it is not near.
function bodyDistance(a, p, width, height, measure) {
  const pt = (x, y) => ({ x: x * width, y: y * height });
  switch (a.type) {
    case 'hline':
      return Math.abs(p.y - a.y * height);
    case 'line': case 'arrow':
      return segmentDistance(p, pt(a.x1, a.y1), pt(a.x2, a.y2));
    case 'pencil':
      return a.points.slice(1).reduce((best, q, i) => Math.min(best, segmentDistance(p, pt(a.points[i].x, a.points[i].y), pt(q.x, q.y))), Infinity);
    case 'text': {
      const left = a.x * width;
      const top = a.y * height;
      const inside = p.x >= left && p.x <= left + measure(a.text, a.size) && p.y >= top && p.y <= top + a.size;
      return inside ? 0 : Infinity;
    }
    case 'rect': {
      const [x1, x2] = [a.x1, a.x2].map((v) => v * width).sort((m, n) => m - n);
      const [y1, y2] = [a.y1, a.y2].map((v) => v * height).sort((m, n) => m - n);
      return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2 ? 0 : Infinity;
    }
    default: { // long, short: the three levels, then the box between target and stop
      const left = (a.x - a.width) * width;
      const right = (a.x + a.width) * width;
      if (p.x < left || p.x > right) return Infinity;
      const levels = [a.entry, a.tp, a.sl].map((v) => v * height);
      const top = Math.min(...levels);
      const bottom = Math.max(...levels);
      return p.y >= top && p.y <= bottom ? 0 : Math.min(...levels.map((y) => Math.abs(p.y - y)));
    }
  }
}

function levelPart(a, p, height, tolerance) {
  if (a.type !== 'long' && a.type !== 'short') return 'body';
  for (const part of ['entry', 'tp', 'sl']) if (Math.abs(p.y - a[part] * height) <= tolerance) return part;
  return 'body';
}

/**
 * The topmost drawing under the pointer `p` (pixels of the shown image): { index, part } where part is a handle
 * ('p1'…'p4', 'left', 'right', 'tp', 'sl'), a position level ('entry', 'tp', 'sl') or 'body'; null when none.
 */
export function hitAnnotation(list, p, { width, height, zoom = 1, measure = estimatedTextWidth }) {
  const tolerance = HIT_DISTANCE_PX / zoom;
  for (let index = list.length - 1; index >= 0; index -= 1) {
    const a = list[index];
    const handle = annotationHandles(a, width, height).find((h) => Math.hypot(p.x - h.x, p.y - h.y) <= tolerance);
    if (handle) return { index, part: handle.part };
    if (bodyDistance(a, p, width, height, measure) <= tolerance) return { index, part: levelPart(a, p, height, tolerance) };
  }
  return null;
}

const shifted = (a, dx, dy) => {
  switch (a.type) {
    case 'hline':
      return { ...a, y: a.y + dy };
    case 'text':
      return { ...a, x: a.x + dx, y: a.y + dy };
    case 'pencil':
      return { ...a, points: a.points.map((q) => ({ x: q.x + dx, y: q.y + dy })) };
    case 'long': case 'short':
      return { ...a, x: a.x + dx, entry: a.entry + dy, tp: a.tp + dy, sl: a.sl + dy };
    default:
      return { ...a, x1: a.x1 + dx, y1: a.y1 + dy, x2: a.x2 + dx, y2: a.y2 + dy };
  }
};

/**
 * The drawing `a` (as it was when the drag began) after dragging `part` to the point `to` (image fractions), having
 * moved by `dx`, `dy` since the press. A locked drawing stays as it is.
 */
export function draggedAnnotation(a, part, { x, y, dx, dy }) {
  if (a.locked) return a;
  const to = { x: fraction(x), y: fraction(y) };
  let next;
  switch (part) {
    case 'p1': next = { ...a, x1: to.x, y1: to.y }; break;
    case 'p2': next = { ...a, x2: to.x, y2: to.y }; break;
    case 'p3': next = { ...a, x1: to.x, y2: to.y }; break;
    case 'p4': next = { ...a, x2: to.x, y1: to.y }; break;
    case 'left': case 'right': next = { ...a, width: Math.abs(to.x - a.x) }; break;
    case 'entry': case 'tp': case 'sl': next = { ...a, [part]: to.y }; break;
    default: next = shifted(a, dx, dy);
  }
  return normalizeAnnotation(next) ?? a;
}

/** A drawing being dragged out from `from` to `to` (fractions): a line, arrow or rectangle, or null for other tools. */
export function draggedOutAnnotation(type, from, to, style) {
  if (type !== 'line' && type !== 'arrow' && type !== 'rect') return null;
  return normalizeAnnotation({ ...style, type, x1: from.x, y1: from.y, x2: to.x, y2: to.y });
}
