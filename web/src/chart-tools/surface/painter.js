// Painting of the shape vocabulary on a 2D canvas context in CSS pixels.
import { insideShift } from '../engine/index.js';

const FONT = 'Inter,Segoe UI,sans-serif';
export const fontOf = (size) => `${size}px ${FONT}`;

// Canvas state is set only when it changes: assigning a colour or a font parses it again (a font
// costs microseconds). The font is remembered by its size and family, so a paint's hundreds of
// texts build no font strings.
const last = { context: null, stroke: null, width: null, dash: null, size: null, family: null, fill: null, round: false };

/** Forgets the canvas state remembered for `context` (at the start of each paint pass). */
export function beginPaint(context) {
  Object.assign(last, { context, stroke: null, width: null, dash: null, size: null, family: null, fill: null, round: false });
}

function setFill(context, colour) {
  if (last.fill === colour) return;
  last.fill = colour;
  context.fillStyle = colour;
}

// A font of its own (the icon font) may not be loaded when first painted: the canvas falls back
// to another, so whoever listens repaints once it has loaded.
const fontListeners = new Set();
const loading = new Set();
function ensureLoaded(font) {
  if (loading.has(font) || typeof document === 'undefined' || !document.fonts || document.fonts.check(font)) return;
  loading.add(font);
  const done = () => loading.delete(font);
  document.fonts.load(font).then(() => {
    done();
    for (const listener of fontListeners) listener();
  }, done);
}

/** Calls `listener` whenever a font a shape asked for has loaded; answers the way to stop. */
export function onFontLoaded(listener) {
  fontListeners.add(listener);
  return () => fontListeners.delete(listener);
}

function setFont(context, size, family) {
  if (last.size === size && last.family === (family ?? null)) return;
  const font = family ? `${size}px ${family}` : fontOf(size);
  if (family) ensureLoaded(font);
  last.size = size;
  last.family = family ?? null;
  context.font = font;
}

function strokeStyle(context, shape) {
  const colour = shape.color ?? '#2962ff';
  const width = shape.width ?? 1;
  const dash = shape.dash ?? NO_DASH;
  if (last.stroke !== colour) {
    last.stroke = colour;
    context.strokeStyle = colour;
  }
  if (last.width !== width) {
    last.width = width;
    context.lineWidth = width;
  }
  if (last.dash !== dash && (last.dash === null || last.dash.length !== dash.length || last.dash.some((v, i) => v !== dash[i]))) context.setLineDash(dash);
  last.dash = dash;
}
const NO_DASH = [];

// A shape as a paint reads it. The tools build their shapes with fields of their own in orders of
// their own, so a loop over them meets many kinds of object; every op has the same fields in the
// same order, and a scene's ops are made once and painted every frame.
const SEG = 1;
const POLYLINE = 2;
const RECT = 3;
const ELLIPSE = 4;
const TEXT = 5;
const KINDS = { seg: SEG, polyline: POLYLINE, rect: RECT, ellipse: ELLIPSE, text: TEXT };

function opOf(shape) {
  const kind = KINDS[shape.k] ?? 0;
  const text = kind === TEXT;
  const width = shape.width ?? 1;
  return {
    kind,
    x1: text ? shape.x : shape.x1,
    y1: text ? shape.y : shape.y1,
    x2: shape.x2,
    y2: shape.y2,
    points: shape.points ?? null,
    closed: Boolean(shape.closed),
    fill: shape.fill ?? null,
    color: shape.color ?? (text ? '#202124' : '#2962ff'),
    width,
    dash: shape.dash ?? NO_DASH,
    // How far the pixels of its stroke reach beyond its path: half the width, a square or round
    // cap as much again, and a pixel of anti-aliasing.
    reach: Math.max(0, width) + 1,
    bounds: shape.bounds ?? null,
    // A text's lines are split once: it is painted every frame.
    lines: text ? shape.text.split('\n') : null,
    size: shape.size,
    font: shape.font,
    background: shape.background ?? null,
    border: shape.border ?? null,
    square: Boolean(shape.square),
    whenActive: Boolean(shape.whenActive),
    inside: Boolean(shape.inside),
  };
}

const opsByShapes = new WeakMap();
/** The ops of a scene's `shapes`, made once per list. */
export function paintOpsOf(shapes) {
  let ops = opsByShapes.get(shapes);
  if (!ops) {
    ops = shapes.map(opOf);
    opsByShapes.set(shapes, ops);
  }
  return ops;
}

// A text moved by (dx, dy) keeps its size.
function paintText(context, op, dx, dy) {
  const b = op.bounds;
  const left = b.left + dx;
  const top = b.top + dy;
  const width = b.right - b.left;
  const height = b.bottom - b.top;
  if (op.background) {
    setFill(context, op.background);
    context.fillRect(left, top, width, height);
  }
  if (op.border) {
    strokeStyle(context, { color: op.border, width: 1, dash: NO_DASH });
    context.strokeRect(left, top, width, height);
  }
  setFont(context, op.size, op.font);
  setFill(context, op.color);
  const { lines } = op;
  if (op.square) {
    context.fillText(lines[0], left, top + height / 2);
    return;
  }
  const pad = op.background ? 6 : 0;
  const lineHeight = op.size * 1.25;
  const first = top + (op.background ? 4 : 0) + lineHeight / 2;
  // fillText sets the text as text: nothing of it is read as markup.
  for (let i = 0; i < lines.length; i += 1) context.fillText(lines[i], left + pad, first + i * lineHeight);
}

// Strokes the current path; a width of 0 means no outline (a canvas keeps its old width for 0).
function outline(context, op) {
  if (op.width <= 0) return;
  strokeStyle(context, op);
  context.stroke();
}

export const SAME_SCALES = Object.freeze({ ax: 1, bx: 0, ay: 1, by: 0 });

// Whether the box x1..x2 × y1..y2 (either way round), grown by `reach`, misses `view`.
const misses = (view, x1, y1, x2, y2, reach) => Math.max(x1, x2) + reach < view.left || Math.min(x1, x2) - reach > view.right
  || Math.max(y1, y2) + reach < view.top || Math.min(y1, y2) - reach > view.bottom;

/**
 * Paints one shape, its coordinates moved by `m` (x → ax·x + bx, y → ay·y + by: a shape built for
 * other scales; texts keep their size and move with their point). A segment, box, ellipse or text
 * wholly outside `view` ({left, top, right, bottom} in the same coordinates) would paint no pixel
 * of the canvas and is left out; polylines are always painted (their round joins set the canvas's
 * caps for the strokes after them).
 */
export function paintShape(context, shape, m = SAME_SCALES, view = null) {
  paintOp(context, opOf(shape), m, view);
}

/** Paints one op of `paintOpsOf` as `paintShape` paints its shape. */
export function paintOp(context, op, m, view) {
  const { ax, bx, ay, by } = m;
  const { kind } = op;
  if (kind === TEXT) {
    const b = op.bounds;
    let dx = ax * op.x1 + bx - op.x1;
    const dy = ay * op.y1 + by - op.y1;
    // A text kept inside the plot whose point is in view stays wholly in view.
    if (op.inside && view && op.x1 + dx >= view.left && op.x1 + dx <= view.right) dx = insideShift(b, dx, view.left, view.right);
    if (view && misses(view, b.left + dx, b.top + dy, b.right + dx, b.bottom + dy, 2)) return;
    paintText(context, op, dx, dy);
    return;
  }
  if (view && kind !== POLYLINE && misses(view, ax * op.x1 + bx, ay * op.y1 + by, ax * op.x2 + bx, ay * op.y2 + by, op.reach)) return;
  if (kind === SEG) {
    context.beginPath();
    context.moveTo(ax * op.x1 + bx, ay * op.y1 + by);
    context.lineTo(ax * op.x2 + bx, ay * op.y2 + by);
    outline(context, op);
  } else if (kind === POLYLINE) {
    if (!last.round) {
      last.round = true;
      context.lineJoin = 'round';
      context.lineCap = 'round';
    }
    context.beginPath();
    const { points } = op;
    for (let i = 0; i < points.length; i += 1) {
      const p = points[i];
      if (i) context.lineTo(ax * p.x + bx, ay * p.y + by);
      else context.moveTo(ax * p.x + bx, ay * p.y + by);
    }
    if (op.closed) context.closePath();
    if (op.fill) {
      setFill(context, op.fill);
      context.fill();
    }
    outline(context, op);
  } else if (kind === RECT || kind === ELLIPSE) {
    const x1 = ax * op.x1 + bx;
    const x2 = ax * op.x2 + bx;
    const y1 = ay * op.y1 + by;
    const y2 = ay * op.y2 + by;
    context.beginPath();
    if (kind === RECT) context.rect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
    else context.ellipse((x1 + x2) / 2, (y1 + y2) / 2, Math.abs(x2 - x1) / 2, Math.abs(y2 - y1) / 2, 0, 0, 2 * Math.PI);
    if (op.fill) {
      setFill(context, op.fill);
      context.fill();
    }
    outline(context, op);
  }
}

/** Paints the handles of a selected drawing: white circles with a blue ring. */
export function paintHandles(context, handles) {
  strokeStyle(context, { color: '#2962ff', width: 1.5, dash: NO_DASH });
  setFill(context, '#ffffff');
  for (const h of handles) {
    context.beginPath();
    context.arc(h.x, h.y, 4.5, 0, 2 * Math.PI);
    context.fill();
    context.stroke();
  }
}

/** The dashed box of a marquee or, `filled`, of a zoom rectangle. */
export function paintBox(context, box, filled) {
  if (filled) {
    context.fillStyle = 'rgba(41,98,255,0.12)';
    context.fillRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
  }
  context.setLineDash([4, 3]);
  context.strokeStyle = '#2962ff';
  context.strokeRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
}
