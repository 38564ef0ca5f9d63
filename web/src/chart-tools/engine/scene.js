// From a drawing in data space to what is painted: screen points of the anchors through the
// frame's coordinates, the tool's shapes, the handle positions and the bounds of it all.
import { boundsOf, extendSegment } from './geometry.js';
import { handlesOf, positionLevels, POSITION_DIRECTION, TOOLS } from './tools/index.js';

/**
 * The coordinates of one frame: `index` (time index of the pane), `x0` and `barSpacing` (x of
 * logical 0 and the width of one bar), `y(price)` and `price(y)`, the plot size, the x range that
 * lines across the whole chart span (`left`, `right`; the plot's own width unless told), a price formatter,
 * the price step `tick` and `bars()`, the chart's candles (positions play their trade over them).
 */
export function makeCoords({
  index, x0, barSpacing, y, price, width, height, left = 0, right = width, format = (p) => String(p), tick = 0.01, bars = () => [],
  styleOf = null,
}) {
  return {
    index, width, height, left, right, format, tick, bars, y, price, barSpacing, styleOf,
    x: (t) => x0 + index.toLogical(t) * barSpacing,
    time: (x) => index.toTime((x - x0) / barSpacing),
    logical: (x) => (x - x0) / barSpacing,
  };
}

/** Text width estimate where no canvas measures (tests, bounds before the first paint). */
export const estimateTextWidth = (text, size) => String(text).length * size * 0.6;

/** The box of a text shape: left-aligned at x unless told, centred on y; `square` for a glyph. */
export function textBounds(shape, measure = estimateTextWidth) {
  const lines = shape.text.split('\n');
  // A glyph of the icon font is as wide as it is tall.
  const inked = shape.square ? shape.size : Math.max(...lines.map((line) => measure(line, shape.size)));
  const width = inked + (shape.background ? 12 : 0);
  const height = lines.length * shape.size * 1.25 + (shape.background ? 8 : 0);
  const left = shape.align === 'center' ? shape.x - width / 2 : shape.align === 'right' ? shape.x - width : shape.x;
  return { left, top: shape.y - height / 2, right: left + width, bottom: shape.y + height / 2 };
}

/**
 * The move across of a text marked `inside` whose box `bounds`, moved by `dx`, must stay between
 * `left` and `right` (its left edge first where it is wider): `dx` changed as little as that needs.
 */
export function insideShift(bounds, dx, left, right) {
  if (bounds.left + dx < left) return left - bounds.left;
  if (bounds.right + dx > right) return Math.max(right - bounds.right, left - bounds.left);
  return dx;
}

function keepAcrossInside(shape, width) {
  const dx = insideShift(shape.bounds, 0, 0, width);
  shape.x += dx;
  shape.bounds.left += dx;
  shape.bounds.right += dx;
}

const halfway = (P, axis) => (P[0][axis] + P[1][axis]) / 2;

/** The screen position of each handle of a drawing. */
function handlePoints(tool, drawing, P, c, style, variant) {
  const handles = handlesOf(tool, drawing.points.length, variant);
  return handles.map((h, index) => {
    let y;
    if (h.level) y = c.y(positionLevels(drawing.kind, toAnchors(drawing), style)[h.level]);
    else y = h.p === 'mid' ? halfway(P, 'y') : P[h.p].y;
    return { index, x: h.t === 'mid' ? halfway(P, 'x') : P[h.t].x, y, cursor: h.cursor ?? 'move' };
  });
}

const toAnchors = (drawing) => drawing.points.map((point) => ({ t: point.time, p: point.price }));

/**
 * The scene of `drawing` in the frame `c`: {shapes, handles, bounds, points (the anchors on
 * screen)}. `measure(text, size)` gives text widths (a canvas when painting); `variant` names the
 * tools' variant the chart uses (its handles).
 */
export function sceneOf(drawing, c, measure = estimateTextWidth, variant = null) {
  const tool = TOOLS[drawing.kind];
  // The host may show a drawing with style values of its own (a position's account figures).
  const style = c.styleOf?.(drawing) ?? drawing.style;
  // A drawing still being placed has fewer points than anchors: the last stands in for the rest.
  const points = drawing.points.length < tool.anchors ? [...drawing.points, ...Array(tool.anchors - drawing.points.length).fill(drawing.points.at(-1))] : drawing.points;
  const P = points.map((point) => ({ x: c.x(point.time), y: c.y(point.price) }));
  const shapes = tool.shapes(P, style, { ...c, anchors: points.map((point) => ({ t: point.time, p: point.price })), text: drawing.text });
  const corners = [];
  for (const shape of shapes) {
    if (shape.k === 'seg') {
      const [a, b] = extendSegment({ x: shape.x1, y: shape.y1 }, { x: shape.x2, y: shape.y2 }, shape.extendLeft, shape.extendRight, c.right - c.left, c.height);
      Object.assign(shape, { x1: a.x, y1: a.y, x2: b.x, y2: b.y });
      corners.push(a, b);
    } else if (shape.k === 'polyline') {
      corners.push(...shape.points);
    } else if (shape.k === 'text') {
      shape.bounds = textBounds(shape, measure);
      if (shape.inside) keepAcrossInside(shape, c.width);
      corners.push({ x: shape.bounds.left, y: shape.bounds.top }, { x: shape.bounds.right, y: shape.bounds.bottom });
    } else {
      corners.push({ x: shape.x1, y: shape.y1 }, { x: shape.x2, y: shape.y2 });
    }
  }
  const handles = handlePoints(tool, drawing, P, c, style, variant);
  corners.push(...handles);
  return { shapes, handles, points: P, bounds: boundsOf(corners), position: POSITION_DIRECTION[drawing.kind] !== undefined };
}

// How far the texts of a scene reach from the points they stand at, and where those points lie
// (null without texts): kept per scene, so a zoom's frames move its texts' box without walking
// its shapes.
const textReaches = new WeakMap();
function textReachOf(scene) {
  let reach = textReaches.get(scene);
  if (reach !== undefined) return reach;
  reach = null;
  for (const shape of scene.shapes) {
    if (shape.k !== 'text' || !shape.bounds) continue;
    reach ??= { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity, minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
    const b = shape.bounds;
    reach.left = Math.min(reach.left, b.left - shape.x);
    reach.right = Math.max(reach.right, b.right - shape.x);
    reach.top = Math.min(reach.top, b.top - shape.y);
    reach.bottom = Math.max(reach.bottom, b.bottom - shape.y);
    reach.minX = Math.min(reach.minX, shape.x);
    reach.maxX = Math.max(reach.maxX, shape.x);
    reach.minY = Math.min(reach.minY, shape.y);
    reach.maxY = Math.max(reach.maxY, shape.y);
  }
  textReaches.set(scene, reach);
  return reach;
}

/**
 * Bounds around `scene` moved to other scales as `rescaleScene` moves it: its box moved, and its
 * texts, which keep their size and move with their points, held by the box of every text's reach
 * around every moved point (at least what the texts cover).
 */
export function rescaledBounds(scene, { ax, bx, ay, by }) {
  // Called for every drawing in view on each frame of a zoom: nothing is made but the box.
  const x1 = ax * scene.bounds.left + bx;
  const x2 = ax * scene.bounds.right + bx;
  const y1 = ay * scene.bounds.top + by;
  const y2 = ay * scene.bounds.bottom + by;
  const bounds = { left: Math.min(x1, x2), right: Math.max(x1, x2), top: Math.min(y1, y2), bottom: Math.max(y1, y2) };
  const reach = textReachOf(scene);
  if (!reach) return bounds;
  const px1 = ax * reach.minX + bx;
  const px2 = ax * reach.maxX + bx;
  const py1 = ay * reach.minY + by;
  const py2 = ay * reach.maxY + by;
  bounds.left = Math.min(bounds.left, Math.min(px1, px2) + reach.left);
  bounds.right = Math.max(bounds.right, Math.max(px1, px2) + reach.right);
  bounds.top = Math.min(bounds.top, Math.min(py1, py2) + reach.top);
  bounds.bottom = Math.max(bounds.bottom, Math.max(py1, py2) + reach.bottom);
  return bounds;
}

/**
 * `scene` moved to other scales without building it again: every x becomes `ax·x + bx`, every y
 * `ay·y + by`; a text keeps its size and moves with the point it stands at. A zoom's frames use
 * this between exact scenes: strokes, fills, styles and texts stay as they were built.
 */
export function rescaleScene(scene, fit) {
  const { ax, bx, ay, by } = fit;
  const point = (p) => ({ ...p, x: ax * p.x + bx, y: ay * p.y + by });
  const shapes = scene.shapes.map((shape) => {
    if (shape.k === 'polyline') return { ...shape, points: shape.points.map(point) };
    if (shape.k === 'text') {
      const x = ax * shape.x + bx;
      const y = ay * shape.y + by;
      const dx = x - shape.x;
      const dy = y - shape.y;
      const b = shape.bounds;
      return { ...shape, x, y, bounds: b && { left: b.left + dx, right: b.right + dx, top: b.top + dy, bottom: b.bottom + dy } };
    }
    return { ...shape, x1: ax * shape.x1 + bx, y1: ay * shape.y1 + by, x2: ax * shape.x2 + bx, y2: ay * shape.y2 + by };
  });
  return { ...scene, shapes, handles: scene.handles.map(point), points: scene.points.map(point), bounds: rescaledBounds(scene, fit) };
}
