// Hit testing of what was painted: a handle before a stroke before a fill, then the nearer, then
// the upper drawing.
import { box, boxOutline, ellipseOutline, insidePolygon, polylineDistance, segmentDistance } from './geometry.js';

export const TIER = Object.freeze({ fill: 0, stroke: 1, handle: 2 });
const STROKE_SLOP = 6;
const HANDLE_RADIUS = 8;

// The hit of one shape at (x, y), written into `out` ({tier, distance}); false for none. No
// allocation: this runs for every shape near the pointer on every move.
function shapeHit(shape, x, y, slop, out) {
  let d;
  switch (shape.k) {
    case 'seg':
      d = segmentDistance(x, y, shape.x1, shape.y1, shape.x2, shape.y2) - (shape.width ?? 1) / 2;
      break;
    case 'polyline':
      d = polylineDistance(x, y, shape.points, shape.closed) - (shape.width ?? 1) / 2;
      if (d > slop) {
        if (!shape.closed || !shape.fill || !insidePolygon(x, y, shape.points)) return false;
        out.tier = TIER.fill;
        out.distance = 0;
        return true;
      }
      break;
    case 'text': {
      const b = shape.bounds;
      if (shape.quiet || x < b.left || x > b.right || y < b.top || y > b.bottom) return false;
      out.tier = TIER.stroke;
      out.distance = 0;
      return true;
    }
    case 'rect':
    case 'ellipse': {
      const area = box(shape.x1, shape.y1, shape.x2, shape.y2);
      const { inside, edge } = shape.k === 'rect' ? boxOutline(x, y, area) : ellipseOutline(x, y, area);
      d = edge - (shape.width ?? 1) / 2;
      if (d > slop) {
        if (!inside || !shape.fill) return false;
        out.tier = TIER.fill;
        out.distance = 0;
        return true;
      }
      break;
    }
    default:
      return false;
  }
  if (d > slop) return false;
  out.tier = TIER.stroke;
  out.distance = Math.max(0, d);
  return true;
}

const better = (tier, distance, best) => !best || tier > best.tier || (tier === best.tier && distance <= best.distance);

/**
 * The topmost hit at (x, y) among `entries` ({drawing, scene}, in paint order, the last on top):
 * {id, drawing, tier, distance, handle (index or −1)}, or null. Touch doubles the slop. Bounds
 * reject first; equal hits go to the later (upper) drawing.
 */
export function hitTest(entries, x, y, { touch = false } = {}) {
  const slop = touch ? STROKE_SLOP * 2 : STROKE_SLOP;
  const radius = touch ? HANDLE_RADIUS * 2 : HANDLE_RADIUS;
  const reach = Math.max(slop, radius) + 16;
  const probe = { tier: 0, distance: 0 };
  let best = null;
  for (const { drawing, scene } of entries) {
    const b = scene.bounds;
    if (x < b.left - reach || x > b.right + reach || y < b.top - reach || y > b.bottom + reach) continue;
    let tier = -1;
    let distance = Infinity;
    let handle = -1;
    for (const h of scene.handles) {
      const d = Math.hypot(x - h.x, y - h.y);
      if (d <= radius && d < distance) {
        tier = TIER.handle;
        distance = d;
        handle = h.index;
      }
    }
    // A drawing's own handle outranks its strokes, and nothing can outrank a handle.
    if (tier < 0 && (!best || best.tier < TIER.handle)) {
      for (const shape of scene.shapes) {
        if (shapeHit(shape, x, y, slop, probe) && (probe.tier > tier || (probe.tier === tier && probe.distance < distance))) {
          tier = probe.tier;
          distance = probe.distance;
        }
      }
    }
    if (tier >= 0 && better(tier, distance, best)) best = { tier, distance, handle, id: drawing.id, drawing };
  }
  return best;
}
