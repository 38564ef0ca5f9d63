// The drawing layer: one series primitive that owns every drawing of the pane. Views are computed
// lazily, once per frame: the chart calls updateAllViews several times per paint, so that only
// marks the frame stale. The normal view paints every drawing but the active ones; the top view
// (repainted on every crosshair move) paints the active drawings, handles, the placement preview
// and the overlays (measurement, zoom box).
import { hitTest, makeCoords, sceneOf, TOOLS } from '../engine/index.js';
import { beginPaint, fontOf, paintHandles, paintShape } from './painter.js';

const CULL_MARGIN = 300;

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

// The price ↔ y mapping of this frame: affine from two probes unless the scale is logarithmic.
export function priceMapping(series, height) {
  const mode = series.priceScale().options().mode;
  const top = series.coordinateToPrice(0);
  const bottom = series.coordinateToPrice(height);
  if (mode === 0 && Number.isFinite(top) && Number.isFinite(bottom) && top !== bottom) {
    const k = height / (bottom - top);
    return { y: (p) => (p - top) * k, price: (y) => top + y / k };
  }
  return { y: (p) => series.priceToCoordinate(p) ?? Number.NaN, price: (y) => series.coordinateToPrice(y) ?? Number.NaN };
}

/**
 * The layer over `model()` = {drawings (shown, bottom first), active (Set of ids painted on top),
 * handles (Set of ids with handles), preview (a drawing or null), overlay(context, coords)}.
 * `index()` answers the pane's time index; `format(price)` and `tick` are the symbol's.
 */
export function createDrawingLayer({ chart, series, model, index, format, tick }) {
  const measure = textMeasurer();
  let requestUpdate = () => {};
  let generation = 0;
  let frame = null;
  let memo = null;

  // The coordinates as the chart stands now (null before it has bars and a size).
  function currentCoords() {
    const size = chart.paneSize(0);
    const timeScale = chart.timeScale();
    const idx = index();
    const x0 = timeScale.logicalToCoordinate(0);
    const x1 = timeScale.logicalToCoordinate(1);
    if (!idx?.size || x0 === null || x1 === null || x1 === x0 || !size.height) return null;
    return makeCoords({ index: idx, x0, barSpacing: x1 - x0, ...priceMapping(series, size.height), width: size.width, height: size.height, format, tick });
  }

  function computeFrame() {
    if (frame?.generation === generation) return frame;
    const coords = currentCoords();
    if (!coords) {
      frame = { generation, coords: null, entries: [], top: [] };
      return frame;
    }
    const m = model();
    const entries = [];
    const top = [];
    for (const drawing of m.drawings) {
      if (!TOOLS[drawing.kind].unbounded) {
        let left = Infinity;
        let right = -Infinity;
        for (const point of drawing.points) {
          const x = coords.x(point.time);
          if (x < left) left = x;
          if (x > right) right = x;
        }
        if (right < -CULL_MARGIN || left > coords.width + CULL_MARGIN) continue;
      }
      const entry = { drawing, scene: sceneOf(drawing, coords, measure) };
      entries.push(entry);
      if (m.active.has(drawing.id)) top.push(entry);
    }
    const preview = m.preview ? { drawing: m.preview, scene: sceneOf(m.preview, coords, measure) } : null;
    frame = { generation, coords, entries, top, preview, handles: m.handles, overlay: m.overlay };
    return frame;
  }

  const paint = (layerOf) => ({
    draw(target) {
      const f = computeFrame();
      if (!f.coords) return;
      target.useMediaCoordinateSpace(({ context }) => {
        context.save();
        context.textBaseline = 'middle';
        context.textAlign = 'left';
        beginPaint(context);
        layerOf(f, context);
        context.restore();
      });
    },
  });

  const normal = paint((f, context) => {
    for (const { drawing, scene } of f.entries) {
      if (f.top.length && f.top.some((e) => e.drawing === drawing)) continue;
      for (const shape of scene.shapes) paintShape(context, shape);
    }
  });
  const topRenderer = paint((f, context) => {
    for (const { drawing, scene } of f.top) {
      for (const shape of scene.shapes) paintShape(context, shape);
      if (f.handles.has(drawing.id)) paintHandles(context, scene.handles);
    }
    if (f.preview) for (const shape of f.preview.scene.shapes) paintShape(context, shape);
    f.overlay?.(context, f.coords);
    beginPaint(null);
  });
  const views = [
    { zOrder: () => 'normal', renderer: () => normal },
    { zOrder: () => 'top', renderer: () => topRenderer },
  ];

  const primitive = {
    attached(param) {
      requestUpdate = param.requestUpdate;
    },
    detached() {
      requestUpdate = () => {};
    },
    updateAllViews() {
      generation += 1;
    },
    paneViews: () => views,
    hitTest(x, y) {
      const hit = layer.hitAt(x, y);
      return hit ? { externalId: 'drawings', zOrder: 'top', cursorStyle: hit.tier === 2 ? 'move' : 'pointer', distance: hit.distance } : null;
    },
  };

  const layer = {
    primitive,
    /** Forces a repaint; the next frame recomputes. */
    invalidate() {
      generation += 1;
      requestUpdate();
    },
    /** The chart's coordinates now (null before the first bars). */
    coords: currentCoords,
    /** The topmost painted drawing at (x, y), memoised per frame and point. */
    hitAt(x, y, touch = false) {
      const f = computeFrame();
      if (memo && memo.generation === f.generation && memo.x === x && memo.y === y && memo.touch === touch) return memo.hit;
      const hit = hitTest(f.entries, x, y, { touch });
      memo = { generation: f.generation, x, y, touch, hit };
      return hit;
    },
    /** Entries painted in this frame ({drawing, scene}). */
    entries: () => computeFrame().entries,
  };
  series.attachPrimitive(primitive);
  return layer;
}
