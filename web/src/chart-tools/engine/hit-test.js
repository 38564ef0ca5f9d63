// Hit testing of what was painted: a handle before a stroke before a fill, then the nearer, then
// the upper drawing. Each tool has its own tolerances (variants.js).
import { box, boxOutline, ellipseOutline, insidePolygon, polylineDistance, segmentDistance } from './geometry.js';
import { hitTolerance } from './variants.js';

export const TIER = Object.freeze({ fill: 0, stroke: 1, handle: 2 });

// The hit of one shape at (x, y), written into `out` ({tier, distance}); false for none. `reach`
// holds the tolerances scaled for the pointer ({stroke, segment, half}: the share of the width
// that counts as the stroke). No allocation: this runs for every shape near the pointer on every move.
function shapeHit(shape, x, y, reach, out) {
  let d;
  let slop = reach.stroke;
  switch (shape.k) {
    case 'seg':
      d = segmentDistance(x, y, shape.x1, shape.y1, shape.x2, shape.y2) - (shape.width ?? 1) * reach.half;
      slop = reach.segment;
      break;
    case 'polyline':
      d = polylineDistance(x, y, shape.points, shape.closed) - (shape.width ?? 1) * reach.half;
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
      d = edge - (shape.width ?? 1) * reach.half;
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

// Whether (x, y) lies in the body of a scene grown by `margin`: the box of its rectangles, or of
// its anchors when it has none.
function insideBody(scene, x, y, margin) {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  const take = (px, py) => {
    left = Math.min(left, px);
    right = Math.max(right, px);
    top = Math.min(top, py);
    bottom = Math.max(bottom, py);
  };
  for (const shape of scene.shapes) {
    if (shape.k !== 'rect') continue;
    take(shape.x1, shape.y1);
    take(shape.x2, shape.y2);
  }
  if (left === Infinity) for (const p of scene.points ?? []) take(p.x, p.y);
  return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
}

/**
 * The topmost hit at (x, y) among `entries` ({drawing, scene}, in paint order, the last on top):
 * {id, drawing, tier, distance, handle (index or −1), cursor (the handle's, else 'pointer')}, or null. Each drawing is tested with its
 * tool's tolerances in the chart's tools variant `variant`; touch doubles them. Bounds reject
 * first; equal hits go to the later (upper) drawing.
 */
export function hitTest(entries, x, y, { touch = false, variant = null } = {}) {
  const scale = touch ? 2 : 1;
  const probe = { tier: 0, distance: 0 };
  const slop = { stroke: 0, segment: 0, half: 0.5 };
  let best = null;
  for (const { drawing, scene } of entries) {
    const tolerance = hitTolerance(drawing.kind, variant);
    slop.stroke = tolerance.stroke * scale;
    slop.segment = (tolerance.segment ?? tolerance.stroke) * scale;
    slop.half = tolerance.fromCentre ? 0 : 0.5;
    const radius = tolerance.handle * scale;
    const inside = tolerance.inside === null ? null : tolerance.inside * scale;
    const reach = Math.max(slop.stroke, slop.segment, radius, inside ?? 0) + 16;
    const b = scene.bounds;
    if (x < b.left - reach || x > b.right + reach || y < b.top - reach || y > b.bottom + reach) continue;
    let tier = -1;
    let distance = Infinity;
    let handle = -1;
    let cursor = 'pointer';
    for (const h of scene.handles) {
      const d = Math.hypot(x - h.x, y - h.y);
      if (d <= radius && d < distance) {
        tier = TIER.handle;
        distance = d;
        handle = h.index;
        cursor = h.cursor;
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
      if (tier < 0 && inside !== null && insideBody(scene, x, y, inside)) {
        tier = TIER.fill;
        distance = 0;
      }
    }
    if (tier >= 0 && better(tier, distance, best)) best = { tier, distance, handle, cursor, id: drawing.id, drawing };
  }
  return best;
}
