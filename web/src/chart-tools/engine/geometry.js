// Plane geometry of the drawing layer, in CSS pixels of the plot.

export const distance = (ax, ay, bx, by) => Math.hypot(ax - bx, ay - by);

/** Distance from (px, py) to the segment a–b. */
export function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const length2 = dx * dx + dy * dy;
  const t = length2 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / length2)) : 0;
  return distance(px, py, ax + t * dx, ay + t * dy);
}

/**
 * The segment a–b extended past a (`left`) and/or past b (`right`) to the edges of a plot of
 * `width` × `height`; a segment of no length stays as it is.
 */
export function extendSegment(a, b, left, right, width, height) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  if (!dx && !dy) return [a, b];
  const reach = 2 * (width + height) / Math.hypot(dx, dy);
  const start = left ? { x: a.x - dx * reach, y: a.y - dy * reach } : a;
  const end = right ? { x: b.x + dx * reach, y: b.y + dy * reach } : b;
  return [start, end];
}

/** Distance to the nearest of the segments through `points` (and back to the first when `closed`). */
export function polylineDistance(px, py, points, closed = false) {
  let best = points.length === 1 ? distance(px, py, points[0].x, points[0].y) : Infinity;
  for (let i = 1; i < points.length; i += 1) {
    best = Math.min(best, segmentDistance(px, py, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y));
  }
  if (closed && points.length > 2) best = Math.min(best, segmentDistance(px, py, points.at(-1).x, points.at(-1).y, points[0].x, points[0].y));
  return best;
}

/** Whether (px, py) lies inside the polygon through `points` (even-odd rule). */
export function insidePolygon(px, py, points) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i, i += 1) {
    const a = points[i];
    const b = points[j];
    if ((a.y > py) !== (b.y > py) && px < ((b.x - a.x) * (py - a.y)) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

/** The rectangle spanned by two corners as {left, top, right, bottom}. */
export const box = (x1, y1, x2, y2) => ({ left: Math.min(x1, x2), top: Math.min(y1, y2), right: Math.max(x1, x2), bottom: Math.max(y1, y2) });

/** Distance to the outline of a box, and whether the point lies inside. */
export function boxOutline(px, py, b) {
  const inside = px >= b.left && px <= b.right && py >= b.top && py <= b.bottom;
  if (inside) return { inside, edge: Math.min(px - b.left, b.right - px, py - b.top, b.bottom - py) };
  const dx = Math.max(b.left - px, 0, px - b.right);
  const dy = Math.max(b.top - py, 0, py - b.bottom);
  return { inside, edge: Math.hypot(dx, dy) };
}

/**
 * Distance to the outline of the ellipse inscribed in box `b` (a close approximation: the radial
 * distance scaled by the nearer radius), and whether the point lies inside.
 */
export function ellipseOutline(px, py, b) {
  const rx = (b.right - b.left) / 2;
  const ry = (b.bottom - b.top) / 2;
  const cx = b.left + rx;
  const cy = b.top + ry;
  if (rx < 0.5 || ry < 0.5) return { inside: false, edge: segmentDistance(px, py, b.left, b.top, b.right, b.bottom) };
  const r = Math.hypot((px - cx) / rx, (py - cy) / ry);
  return { inside: r <= 1, edge: Math.abs(r - 1) * Math.min(rx, ry) };
}

/** Bounds {left, top, right, bottom} of a list of points. */
export function boundsOf(points) {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const p of points) {
    left = Math.min(left, p.x);
    right = Math.max(right, p.x);
    top = Math.min(top, p.y);
    bottom = Math.max(bottom, p.y);
  }
  return { left, top, right, bottom };
}

/** Whether two bounds meet. */
export const boundsMeet = (a, b) => a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
