// The drawing layer: one series primitive that owns every drawing of the pane. Views are computed
// lazily, once per frame: the chart calls updateAllViews several times per paint, so that only
// marks the frame stale. The normal view paints every drawing but the active ones; the top view
// (repainted on every crosshair move) paints the active drawings, handles, the placement preview
// and the overlays (measurement, zoom box).
//
// A pan only moves the time axis: while bar spacing, price scale and plot size hold, every
// drawing's scene is the same as in the frame it was computed in, shifted by the change of x0.
// Scenes are therefore kept in the coordinates of a base frame (the plot widened by half its
// width on each side) and reused, shifted, until the shift leaves that margin or the scales
// change; only drawings whose record changed are computed again. New candles after the last one
// (a replay step) keep the base too: a drawing moves only when one of its times lies after the
// bars the base was computed with. With many drawings the normal view also keeps its paint as a
// bitmap of the widened base frame and only copies it while the view pans.
//
// A zoom changes the scales every frame, so no base outlives it. Its frames paint the scenes of
// the last exact base (the root) through the mapping to the new scales (coordinates only;
// strokes, styles and texts as built; a hit test moves them with `rescaleScene`) while bar
// spacing and price scale stay within a quarter of the root's. Once a zoom moves, it keeps painting
// through the mapping however far it goes (making every scene again whenever it left that
// quarter cost a frame three to five times the others), and the scenes are made exactly again
// once the scales have rested for SETTLE_MS. A base computes a drawing's scene only once it is
// needed (painted within the plot, hit, selected), and a paint skips drawings whose scene lies
// off the part it covers.
import { agreesUpTo, hitTest, makeCoords, rescaledBounds, rescaleScene, sceneOf, TOOLS } from '../engine/index.js';
import { beginPaint, fontOf, onFontLoaded, paintHandles, paintOp, paintOpsOf, paintShape, SAME_SCALES } from './painter.js';
import { createChartRepaint } from './chart-repaint.js';

// Labels and fans may reach this far beyond the anchors' span; a drawing further out is left out.
const CULL_MARGIN = 300;
// Strokes, arrow heads and handles reach this far beyond a scene's bounds.
const PAINT_MARGIN = 12;
// How far the first frame of a zoom may move from the root's scales (a factor; further, its
// scenes are made at once) and how long the scales rest before the scenes are made exactly again.
const RESCALE_REACH = 1.25;
const SETTLE_MS = 150;
// Below this many drawings painting them costs less than copying a bitmap of the plot.
const BITMAP_FROM = 48;

function textMeasurer() {
  let context = null;
  const widths = new Map();
  return (text, size) => {
    const key = `${size}|${text}`;
    let width = widths.get(key);
    if (width === undefined) {
      context ??= document.createElement('canvas').getContext('2d');
      context.font = fontOf(size);
      width = context.measureText(text).width;
      if (widths.size > 5000) widths.clear();
      widths.set(key, width);
    }
    return width;
  };
}

// The price ↔ y mapping of this frame: affine from two probes unless the scale is logarithmic
// (then `linear` is null and no frame is reused).
export function priceMapping(series, height) {
  const mode = series.priceScale().options().mode;
  const top = series.coordinateToPrice(0);
  const bottom = series.coordinateToPrice(height);
  if (mode === 0 && Number.isFinite(top) && Number.isFinite(bottom) && top !== bottom) {
    const k = height / (bottom - top);
    return { y: (p) => (p - top) * k, price: (y) => top + y / k, linear: { top, k } };
  }
  return { y: (p) => series.priceToCoordinate(p) ?? Number.NaN, price: (y) => series.coordinateToPrice(y) ?? Number.NaN, linear: null };
}

// Whether a base frame's scenes still hold (shifted) for the frame `now`. Bar spacing is read as
// the difference of two large coordinates, so it wobbles in its last digits between frames.
const sameScales = (base, now) => base.linear && now.linear && Math.abs(base.barSpacing - now.barSpacing) <= base.barSpacing * 1e-9
  && base.linear.top === now.linear.top
  && base.linear.k === now.linear.k && base.width === now.width && base.height === now.height
  && Math.abs(now.x0 - base.x0) <= base.margin;

/**
 * Whether the base frame `base` still holds for the frame `now`, and which of its scenes: null when
 * it must be made again, else the time after which a drawing's scene moved (Infinity: none did).
 */
export function keptThrough(base, now) {
  if (!base || !sameScales(base, now)) return null;
  return agreesUpTo(base.index, now.index);
}

/**
 * The mapping from the exact base `root` to the scales `now` ({ax, bx, ay, by} for
 * `rescaleScene`), or null when the scenes must be made again: another plot size or time index, a
 * logarithmic scale, or bar spacing or price scale moved more than `reach` times.
 */
export function rescaling(root, now, reach = RESCALE_REACH) {
  if (!root?.linear || !now.linear || root.width !== now.width || root.height !== now.height || root.index !== now.index) return null;
  const ax = now.barSpacing / root.barSpacing;
  const ay = now.linear.k / root.linear.k;
  const near = (f) => f <= reach && f >= 1 / reach;
  if (!near(ax) || !near(ay)) return null;
  return { ax, bx: now.x0 - root.x0 * ax, ay, by: (root.linear.top - now.linear.top) * now.linear.k };
}

const reachesPast = (drawing, time) => drawing.points.some((point) => point.time > time);

/**
 * The part of a bitmap (size {width, height}) whose left edge sits at x = `left` on a plot of
 * size `plot` that lies over the plot: {from (x in the bitmap), to (x on the plot), width,
 * height}, or null when none does. Only that part is copied.
 */
export function plotPart(left, bitmap, plot) {
  const from = Math.max(0, -left);
  const to = Math.max(0, left);
  const width = Math.min(bitmap.width - from, plot.width - to);
  const height = Math.min(bitmap.height, plot.height);
  return width > 0 && height > 0 ? { from, to, width, height } : null;
}

/**
 * The layer over `model()` = {drawings (shown, bottom first), active (Set of ids painted on top),
 * handles (Set of ids with handles), preview (a drawing or null), overlay(context, coords)}.
 * `index()` answers the pane's time index; `format(price)` and `tick` are the symbol's, `bars()` the
 * chart's candles; `variant`
 * names the tools' variant the chart uses (handles and hit tolerances).
 */
export function createDrawingLayer({ chart, series, model, index, format, tick, bars = () => [], variant = null, styleOf = null, onPaint = () => {} }) {
  const measure = textMeasurer();
  let requestUpdate = () => {};
  const repaint = createChartRepaint(() => requestUpdate);
  let stopFonts = () => {};
  let generation = 0;
  let frame = null;
  let base = null;
  let bitmap = null;
  let memo = null;
  let settle = null;

  // The scales as the chart stands now (null before it has bars and a size).
  function currentScales() {
    const size = chart.paneSize(0);
    const timeScale = chart.timeScale();
    const idx = index();
    const x0 = timeScale.logicalToCoordinate(0);
    const x1 = timeScale.logicalToCoordinate(1);
    if (!idx?.size || x0 === null || x1 === null || x1 === x0 || !size.height) return null;
    return { index: idx, x0, barSpacing: x1 - x0, width: size.width, height: size.height, ...priceMapping(series, size.height) };
  }
  const coordsOf = (s, margin = 0) => makeCoords({ ...s, left: -margin, right: s.width + margin, format, tick, bars, styleOf });
  function currentCoords() {
    const s = currentScales();
    return s && coordsOf(s);
  }

  // The entries of the shown drawings in the base frame's coordinates ({drawing, left, right:
  // the anchors' span, null when the drawing reaches the plot's edges; scene: made when first
  // needed}), reused while a drawing's record is the same object (records are replaced, never
  // changed in place).
  function entriesOf(drawings, coords, previous, from = null) {
    const entries = [];
    const sources = from && recordsOf(from.root);
    for (const drawing of drawings) {
      const known = previous?.get(drawing);
      if (known) {
        entries.push(known);
        continue;
      }
      // A zoom's frame makes an entry per drawing in view on every frame: no closures or arrays.
      const source = sources?.get(drawing);
      if (source) {
        const { ax, bx } = from.fit;
        const a = source.left === null ? null : ax * source.left + bx;
        const b = source.left === null ? null : ax * source.right + bx;
        entries.push(entryOf(drawing, a === null ? null : Math.min(a, b), b === null ? null : Math.max(a, b), null, source, from.fit));
        continue;
      }
      const { unbounded } = TOOLS[drawing.kind];
      let left = null;
      let right = null;
      if (!(typeof unbounded === 'function' ? unbounded(drawing.style) : unbounded)) {
        left = Infinity;
        right = -Infinity;
        for (const point of drawing.points) {
          const x = coords.x(point.time);
          if (x < left) left = x;
          if (x > right) right = x;
        }
        if (right < coords.left - CULL_MARGIN || left > coords.right + CULL_MARGIN) continue;
      }
      entries.push(entryOf(drawing, left, right, coords, null, null));
    }
    return entries;
  }
  // Every entry has the same fields, so the paint's loops see one kind of object.
  const entryOf = (drawing, left, right, coords, source, fit) => ({ drawing, left, right, scene: null, coords, source, fit, bounds: null });
  const withScene = (entry) => {
    entry.scene ??= entry.source ? rescaleScene(withScene(entry.source).scene, entry.fit) : sceneOf(entry.drawing, entry.coords, measure, variant);
    return entry;
  };
  // A base's entries by record, made when first asked: a zoom's frames never ask.
  const recordsOf = (b) => {
    b.byRecord ??= new Map(b.entries.map((e) => [e.drawing, e]));
    return b.byRecord;
  };
  // The bounds of what paints an entry: its scene, or in a zoom's frame the root's scene with the
  // mapping to this frame (nothing is built for the frame).
  function boundsOf(entry) {
    if (!entry.source || entry.scene) return withScene(entry).scene.bounds;
    entry.bounds ??= rescaledBounds(withScene(entry.source).scene, entry.fit);
    return entry.bounds;
  }
  // The entries of `list` whose scenes reach into base x from..to (and the plot's height).
  function within(list, from, to, height) {
    const out = [];
    for (const entry of list) {
      if (entry.left !== null && (entry.right < from - CULL_MARGIN || entry.left > to + CULL_MARGIN)) continue;
      const b = boundsOf(entry);
      if (b.right < from - PAINT_MARGIN || b.left > to + PAINT_MARGIN || b.bottom < -PAINT_MARGIN || b.top > height + PAINT_MARGIN) continue;
      out.push(entry);
    }
    return out;
  }
  // The entries of frame `f` over the plot, bottom first (what is painted and hit).
  const inView = (f) => {
    f.inView ??= within(f.entries, -f.shift, f.base.width - f.shift, f.base.height);
    return f.inView;
  };
  const allScenes = (f) => {
    for (const entry of f.entries) withScene(entry);
    return f.entries;
  };

  function computeFrame() {
    if (frame?.generation === generation) return frame;
    const scales = currentScales();
    if (!scales) {
      base = null;
      frame = { generation, coords: null, entries: [], top: [], shift: 0 };
      return frame;
    }
    const m = model();
    const kept = base?.root && base.index !== scales.index ? null : keptThrough(base, scales);
    if (kept === null) {
      const root = base?.root ?? base;
      // A zoom already moving (its base rescaled from a root) goes on from that root however far.
      const fit = root?.drawings ? rescaling(root, scales, base?.root ? Infinity : RESCALE_REACH) : null;
      // A rescaled base has no margin: the next pan or zoom makes another from the root.
      const margin = scales.linear && !fit ? scales.width / 2 : 0;
      base = { ...scales, margin, coords: coordsOf({ ...scales }, margin), drawings: null, byRecord: null, entries: [], root: fit ? root : null, fit };
      if (fit) settleLater();
    } else if (base.index !== scales.index) {
      // Candles were added: the base takes the new index; drawings reaching past the old last candle are computed again.
      base.index = scales.index;
      base.coords = coordsOf({ ...base, index: scales.index }, base.margin);
      const records = base.drawings && recordsOf(base);
      if (records && kept !== Infinity) for (const drawing of [...records.keys()]) if (reachesPast(drawing, kept)) records.delete(drawing);
      base.drawings = null;
    }
    // The entries are looked at again only when the shown records changed.
    if (base.drawings === null || base.drawings.length !== m.drawings.length || base.drawings.some((d, i) => d !== m.drawings[i])) {
      base.entries = entriesOf(m.drawings, base.coords, base.byRecord ?? (base.drawings && recordsOf(base)), base.root && base);
      base.byRecord = null;
      base.drawings = m.drawings;
    }
    const top = m.active.size ? base.entries.filter((e) => m.active.has(e.drawing.id)).map(withScene) : [];
    const preview = m.preview ? { drawing: m.preview, scene: sceneOf(m.preview, base.coords, measure, variant) } : null;
    frame = {
      generation, coords: coordsOf(scales), entries: base.entries, top, preview, handles: m.handles, overlay: m.overlay,
      shift: scales.x0 - base.x0, base,
    };
    return frame;
  }

  // The drawings of the normal view within `list`: all but the active ones, bottom first.
  const normalOf = (f, list) => (f.top.length ? list.filter((e) => !f.top.includes(e)) : list);

  // Shapes marked `whenActive` (a position's statistics) show only on the active drawings; shapes
  // outside `view` (the part of the base frame the canvas covers) are left out.
  // In a zoom's frame an entry paints the root's scene through the mapping to this frame (nothing
  // is built for the frame). Both paints of a zoom frame run this for every drawing in view, so it
  // makes nothing.
  function paintEntries(context, entries, view) {
    for (let i = 0; i < entries.length; i += 1) {
      const entry = entries[i];
      const rescaled = entry.source && !entry.scene;
      const ops = paintOpsOf(withScene(rescaled ? entry.source : entry).scene.shapes);
      const m = rescaled ? entry.fit : SAME_SCALES;
      // A drawing wholly inside the view has no shape to leave out: its shapes are not looked at one by one.
      const b = boundsOf(entry);
      const cut = b.left < view.left || b.right > view.right || b.top < view.top || b.bottom > view.bottom ? view : null;
      for (let j = 0; j < ops.length; j += 1) if (!ops[j].whenActive) paintOp(context, ops[j], m, cut);
    }
  }

  // The bitmap of the normal view in the base frame (widened by its margin on each side), drawn
  // again only when its base or its drawings change.
  function normalBitmap(f, normal, ratio) {
    const b = f.base;
    if (bitmap?.base === b && bitmap.ratio === ratio && bitmap.normal.length === normal.length && bitmap.normal.every((e, i) => e === normal[i])) return bitmap;
    const canvas = bitmap?.canvas ?? document.createElement('canvas');
    const offset = Math.round(b.margin * ratio);
    const width = Math.ceil((b.width + 2 * b.margin) * ratio);
    const height = Math.ceil(b.height * ratio);
    const context = canvas.getContext('2d');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    } else {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, width, height);
    }
    context.setTransform(ratio, 0, 0, ratio, offset, 0);
    context.textBaseline = 'middle';
    context.textAlign = 'left';
    beginPaint(context);
    paintEntries(context, normal, { left: -b.margin, right: b.width + b.margin, top: 0, bottom: b.height });
    beginPaint(null);
    bitmap = { canvas, base: b, ratio, offset, normal };
    return bitmap;
  }

  // The target saves the canvas state before and restores it after.
  const inMedia = (target, layerOf) => target.useMediaCoordinateSpace(({ context }) => {
    context.textBaseline = 'middle';
    context.textAlign = 'left';
    beginPaint(context);
    layerOf(context);
    beginPaint(null);
  });

  const normal = {
    draw(target) {
      const f = computeFrame();
      if (!f.coords) return;
      // The widened bitmap of a panning view holds the base's margins too.
      const wide = f.base.panned || (f.base.paintedAt !== undefined && f.base.paintedAt !== f.shift);
      const b = f.base;
      const entries = normalOf(f, wide ? within(f.entries, -b.margin, b.width + b.margin, b.height) : inView(f));
      // A base's bitmap pays only once the view moves under it (a pan): while the scales change
      // every frame (a zoom) no base lives long enough to repay a bitmap twice the plot's width,
      // and the chart's second paint of the same view paints straight to the plot again.
      f.base.panned = wide;
      f.base.paintedAt = f.shift;
      if (entries.length < BITMAP_FROM || !f.base.linear || !f.base.panned) {
        inMedia(target, (context) => {
          context.translate(f.shift, 0);
          paintEntries(context, entries, { left: -f.shift, right: f.base.width - f.shift, top: 0, bottom: f.base.height });
        });
        return;
      }
      target.useBitmapCoordinateSpace(({ context, bitmapSize, horizontalPixelRatio }) => {
        const b = normalBitmap(f, entries, horizontalPixelRatio);
        const part = plotPart(Math.round(f.shift * horizontalPixelRatio) - b.offset, b.canvas, bitmapSize);
        if (part) context.drawImage(b.canvas, part.from, 0, part.width, part.height, part.to, 0, part.width, part.height);
      });
    },
  };
  const topRenderer = {
    draw(target) {
      const f = computeFrame();
      if (!f.coords) return;
      inMedia(target, (context) => {
        context.save();
        context.translate(f.shift, 0);
        // The plot in the base frame's coordinates: texts kept inside it stay there while the view pans.
        const plot = { left: -f.shift, right: f.base.width - f.shift, top: 0, bottom: f.base.height };
        for (const { drawing, scene } of f.top) {
          // Repainted on every crosshair move: the scene's ops are made once, as for the normal view.
          for (const op of paintOpsOf(scene.shapes)) paintOp(context, op, SAME_SCALES, plot);
          if (f.handles.has(drawing.id)) paintHandles(context, scene.handles);
        }
        if (f.preview) for (const shape of f.preview.scene.shapes) paintShape(context, shape);
        context.restore();
        beginPaint(context);
        f.overlay?.(context, f.coords);
      });
      onPaint();
    },
  };
  const views = [
    { zOrder: () => 'normal', renderer: () => normal },
    { zOrder: () => 'top', renderer: () => topRenderer },
  ];

  const primitive = {
    attached(param) {
      requestUpdate = param.requestUpdate;
      stopFonts = onFontLoaded(() => {
        bitmap = null;
        layer.invalidate();
      });
    },
    detached() {
      clearTimeout(settle);
      stopFonts();
      requestUpdate = () => {};
      base = null;
      if (bitmap) bitmap.canvas.width = 0;
      bitmap = null;
    },
    updateAllViews() {
      generation += 1;
      repaint.viewsUpdated();
    },
    paneViews: () => views,
    hitTest(x, y) {
      const hit = layer.hitAt(x, y);
      return hit ? { externalId: 'drawings', zOrder: 'top', cursorStyle: hit.cursor, distance: hit.distance } : null;
    },
  };

  // Once the scales rest, a rescaled base gives way to exact scenes.
  function settleLater() {
    clearTimeout(settle);
    settle = setTimeout(() => {
      if (!base?.root) return;
      base = null;
      layer.invalidate();
    }, SETTLE_MS);
  }

  const layer = {
    primitive,
    /** Forces a repaint; the next frame recomputes what changed. */
    invalidate() {
      generation += 1;
      repaint.now();
    },
    /** The chart's candles changed: its paint for them repaints the layer too. */
    followCandles() {
      generation += 1;
      repaint.follow();
    },
    /** The chart's coordinates now (null before the first bars). */
    coords: currentCoords,
    /** The topmost painted drawing at (x, y), memoised per frame and point. */
    hitAt(x, y, touch = false) {
      const f = computeFrame();
      if (memo && memo.generation === f.generation && memo.x === x && memo.y === y && memo.touch === touch) return memo.hit;
      f.hits ??= inView(f).map(withScene);
      const hit = hitTest(f.hits, x - f.shift, y, { touch, variant });
      memo = { generation: f.generation, x, y, touch, hit };
      return hit;
    },
    /** The box of the texts of drawing `id` as painted now, or null. */
    textBounds(id) {
      const f = computeFrame();
      const entry = allScenes(f).find((e) => e.drawing.id === id);
      const texts = entry?.scene.shapes.filter((shape) => shape.k === 'text') ?? [];
      if (!texts.length) return null;
      return {
        left: Math.min(...texts.map((t) => t.bounds.left)) + f.shift, right: Math.max(...texts.map((t) => t.bounds.right)) + f.shift,
        top: Math.min(...texts.map((t) => t.bounds.top)), bottom: Math.max(...texts.map((t) => t.bounds.bottom)),
      };
    },
    /** Entries painted in this frame ({drawing, scene}), in the plot's coordinates now. */
    entries() {
      if (computeFrame().shift !== 0 || base?.root) {
        base = null;
        frame = null;
      }
      return allScenes(computeFrame());
    },
  };
  series.attachPrimitive(primitive);
  return layer;
}
