// Hit testing of what was painted: a handle before a stroke before a fill, then the nearer, then
// the upper drawing.
import { box, boxOutline, ellipseOutline, polylineDistance, segmentDistance } from './geometry.js';

export const TIER = Object.freeze({ fill: 0, stroke: 1, handle: 2 });
const STROKE_SLOP = 6;
const HANDLE_RADIUS = 8;

/** The best hit of one shape at (x, y) as {tier, distance}, or null. */
function shapeHit(shape, x, y, slop) {
  switch (shape.k) {
    case 'seg': {
      const d = segmentDistance(x, y, shape.x1, shape.y1, shape.x2, shape.y2) - (shape.width ?? 1) / 2;
      return d <= slop ? { tier: TIER.stroke, distance: Math.max(0, d) } : null;
    }
    case 'polyline': {
      const d = polylineDistance(x, y, shape.points) - (shape.width ?? 1) / 2;
      return d <= slop ? { tier: TIER.stroke, distance: Math.max(0, d) } : null;
    }
    case 'text': {
      const b = shape.bounds;
      return !shape.quiet && x >= b.left && x <= b.right && y >= b.top && y <= b.bottom ? { tier: TIER.stroke, distance: 0 } : null;
    }
    case 'rect':
    case 'ellipse': {
      const area = box(shape.x1, shape.y1, shape.x2, shape.y2);
      const { inside, edge } = shape.k === 'rect' ? boxOutline(x, y, area) : ellipseOutline(x, y, area);
      const d = edge - (shape.width ?? 1) / 2;
      if (d <= slop) return { tier: TIER.stroke, distance: Math.max(0, d) };
      return inside && shape.fill ? { tier: TIER.fill, distance: 0 } : null;
    }
    default:
      return null;
  }
}

const better = (a, b) => !b || a.tier > b.tier || (a.tier === b.tier && a.distance <= b.distance);

/**
 * The topmost hit at (x, y) among `entries` ({drawing, scene}, in paint order, the last on top):
 * {id, drawing, tier, distance, handle (index or −1)}, or null. Touch doubles the slop. Bounds
 * reject first.
 */
export function hitTest(entries, x, y, { touch = false } = {}) {
  const slop = touch ? STROKE_SLOP * 2 : STROKE_SLOP;
  const radius = touch ? HANDLE_RADIUS * 2 : HANDLE_RADIUS;
  const reach = Math.max(slop, radius) + 16;
  let best = null;
  for (const { drawing, scene } of entries) {
    const b = scene.bounds;
    if (x < b.left - reach || x > b.right + reach || y < b.top - reach || y > b.bottom + reach) continue;
    let own = null;
    for (const h of scene.handles) {
      const d = Math.hypot(x - h.x, y - h.y);
      if (d <= radius && better({ tier: TIER.handle, distance: d }, own)) own = { tier: TIER.handle, distance: d, handle: h.index };
    }
    if (!own) {
      for (const shape of scene.shapes) {
        const hit = shapeHit(shape, x, y, slop);
        if (hit && better(hit, own)) own = { ...hit, handle: -1 };
      }
    }
    // Equal hits go to the later (upper) drawing.
    if (own && better(own, best)) best = { ...own, id: drawing.id, drawing };
  }
  return best;
}
