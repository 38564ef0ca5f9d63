// The chart tool surface over a chart and its price series: drawings, selection, tool placement,
// drags and clones, the measurement ruler, scopes, one undo history and keyboard routing. Pointer
// handling is our own (capture-phase DOM pointer events); the chart's own scrolling and scaling
// are held while a tool, a drag or a ruler needs the pointer.
import {
  applyHandle, barShift, checkDrawing, createTimeIndex, createZoomStack, creatorOf, drawingDefaults, fontSizeMax, stylePatch,
  TEXT_KINDS, TOOLS, translatePoints, zoomView,
} from '../engine/index.js';
import { createDrawingSet, newDrawing, newDrawingId } from './drawings.js';
import { createDrawingLayer } from './layer.js';
import { chartColours, legibleStyle } from './legible.js';
import { paintRuler, rulerLines } from './measurement.js';
import { openTextEditor } from './text-editor.js';
import { createTextResizer } from './text-resizer.js';

const MOVE_START = 3;
const CLONE_START = 8;
const SAMPLE_GAP = 2;
const MAGNET_REACH = 12;

const isTextTarget = (target) => target instanceof Element
  && (target.closest('input, textarea, select') !== null || target.closest('[contenteditable=""], [contenteditable="true"]') !== null);

/**
 * Builds the surface. `scope` is the resource scope of the window's one surface (lifecycle.js);
 * `root` the element whose presses make the surface keyboard-active; `plot` the chart's
 * container; `format`, `tick`, `precision` the symbol's prices; `onChange(snapshot)` hears every
 * committed change; `onStatus(text)` shows one line; `onUtility()` hears a change of the rail's state;
 * `onSettings(drawing)` hears a double click on a selected drawing that has no inline text editor;
 * `variant` names the tools' variant the chart uses (handles, hit tolerances, creation gestures).
 */
export function createSurfaceController({
  chart, series, root, plot, scope, format, tick, precision, drawings = [], scopes = {}, defaults = drawingDefaults, historyLimit, variant = null,
  styleOf = null, onChange = () => {}, onStatus = () => {}, onUtility = () => {}, onSettings = () => {},
}) {
  // Stored drawings are outside input: each is checked, a bad one left out.
  const checked = (list) => (Array.isArray(list) ? list : []).map(checkDrawing).filter((c) => c.ok).map((c) => ({ ...c.drawing, id: newDrawingId() }));
  const set = createDrawingSet({ drawings: checked(drawings), scopes, historyLimit });
  // A new drawing starts from its kind's default, readable on the chart's background as it is now.
  const startStyle = (kind) => legibleStyle(kind, defaults(kind), chartColours(chart.options()));
  let bars = [];
  let index = createTimeIndex([], 60);
  let tool = null;
  // Style members the chosen tool gives each new drawing (the Icon tool's glyph).
  let toolStyle = {};
  let heldMagnet = null;
  let keep = false;
  let magnet = 'off';
  let utility = null;
  let placing = null;
  let gesture = null;
  let ruler = null;
  let hover = null;
  let keyboardActive = false;
  let held = null;
  let editor = null;
  const zoomStack = createZoomStack();

  const model = () => {
    const active = new Set(set.selected);
    if (hover) active.add(hover);
    for (const id of gesture?.ids ?? []) active.add(id);
    return { drawings: set.visible(), active, handles: new Set([...set.selected].filter((id) => !set.locked(set.byId(id) ?? {}))), preview: placing?.drawing ?? null, overlay };
  };
  const overlay = (context, coords) => {
    if (ruler) paintRuler(context, coords, ruler);
    if ((gesture?.marquee || gesture?.zoom) && gesture.box) {
      const b = gesture.box;
      if (gesture.zoom) {
        context.fillStyle = 'rgba(41,98,255,0.12)';
        context.fillRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
      }
      context.setLineDash([4, 3]);
      context.strokeStyle = '#2962ff';
      context.strokeRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
    }
  };
  const layer = createDrawingLayer({ chart, series, model, index: () => index, bars: () => bars, format, tick, variant, styleOf, onPaint: () => resizer?.place() });
  const redraw = () => layer.invalidate();

  // ---- the chart's own navigation, held while we own the pointer ----
  const holdChart = () => {
    if (held) return;
    const options = chart.options();
    held = { handleScroll: options.handleScroll, handleScale: options.handleScale };
    chart.applyOptions({ handleScroll: false, handleScale: false });
  };
  const releaseChart = () => {
    if (!held || tool || utility) return;
    chart.applyOptions(held);
    held = null;
  };

  // ---- the size handle of the one selected, unlocked text or icon drawing ----
  let resizing = null;
  const resizeTarget = () => {
    if (set.selected.size !== 1 || tool || utility || ruler || gesture || placing || editor?.active()) return null;
    const drawing = set.byId([...set.selected][0]);
    if (!drawing || !(TEXT_KINDS.has(drawing.kind) || drawing.kind === 'font-icon') || set.locked(drawing) || !set.shown(drawing)) return null;
    const bounds = layer.textBounds(drawing.id);
    const coords = bounds && layer.coords();
    return coords ? { drawing, bounds, width: coords.width, height: coords.height, max: fontSizeMax(drawing.kind) } : null;
  };
  const resizer = createTextResizer({
    plot, scope, target: resizeTarget,
    hold: () => holdChart(),
    release: () => releaseChart(),
    preview(style) {
      const drawing = set.byId([...set.selected][0]);
      if (!drawing) return;
      resizing ??= { before: set.snapshot(), original: drawing };
      set.put([{ ...drawing, style }]);
      redraw();
    },
    finish(kept) {
      const r = resizing;
      resizing = null;
      if (!r) return;
      if (kept) {
        commit(r.before);
        return;
      }
      if (set.byId(r.original.id)) set.put([{ ...set.byId(r.original.id), style: r.original.style }]);
      redraw();
    },
  });

  // ---- committing ----
  // The state before a run of changes that makes one history step (see `together`).
  let batch = null;
  const commit = (before) => {
    if (batch) return redraw();
    if (set.record(before)) onChange(snapshotOut());
    onUtility();
    redraw();
  };
  const snapshotOut = () => ({ drawings: set.all().map((d) => structuredClone(d)), scopes: set.scopes() });

  // ---- pointer positions ----
  const pointOf = (event) => {
    const rect = plot.getBoundingClientRect();
    const size = chart.paneSize(0);
    const x = event.clientX - rect.left;
    const y = event.clientY - rect.top;
    return { x, y, inside: x >= 0 && y >= 0 && x < size.width && y < size.height };
  };
  const effectiveMagnet = (event) => {
    if (event.shiftKey) return 'off';
    if (event.ctrlKey || event.metaKey) return magnet === 'off' ? 'strong' : 'off';
    return magnet;
  };
  // A point in data space on the nearest candle's time (a whole bar's slot beyond the last one;
  // a freehand stroke keeps the pointer's own time); with the magnet on, the nearest bar's price too.
  const dataAt = ({ x, y }, mode = 'off', freehand = false) => {
    const coords = layer.coords();
    if (!coords) return null;
    let time = freehand ? coords.time(x) : index.toTime(Math.round(coords.logical(x)));
    let price = coords.price(y);
    if (mode !== 'off' && bars.length) {
      const i = Math.max(0, Math.min(bars.length - 1, Math.round(coords.logical(x))));
      const bar = bars[i];
      const nearest = [bar.open, bar.high, bar.low, bar.close].reduce((a, b) => (Math.abs(coords.y(b) - y) < Math.abs(coords.y(a) - y) ? b : a));
      if (mode === 'strong' || Math.abs(coords.y(nearest) - y) <= MAGNET_REACH) {
        time = bar.time;
        price = nearest;
      }
    }
    return { time, price };
  };

  // ---- placing ----
  const finishPlacing = () => {
    const p = placing;
    placing = null;
    if (!p) return;
    const points = p.kindOpen ? p.drawing.points.slice(0, -1) : p.drawing.points;
    if (points.length < (TOOLS[p.drawing.kind].anchors === 'open' ? 2 : TOOLS[p.drawing.kind].anchors)) {
      redraw();
      return;
    }
    const before = set.snapshot();
    const drawing = { ...p.drawing, points };
    set.put([drawing]);
    set.selected.clear();
    set.selected.add(drawing.id);
    if (!keep) setTool(null);
    commit(before);
  };
  // A point of a creation gesture: plot pixels with the time and price there.
  const gesturePoint = (event, at) => {
    const point = dataAt(at, effectiveMagnet(event));
    return point && { x: at.x, y: at.y, t: point.time, p: point.price };
  };
  // The drawing a tool's creation gesture makes from its press to `release`.
  const created = (p, release) => {
    const coords = layer.coords();
    const made = p.create(p.press, release, { interval: index.interval, price: coords.price, after: (t, bars) => index.toTime(index.toLogical(t) + bars) });
    return { ...p.drawing, points: made.anchors.map((a) => ({ time: a.t, price: a.p })), style: { ...p.style, ...made.style } };
  };
  const startPlacing = (event, at) => {
    const kind = tool;
    const spec = TOOLS[kind];
    const point = dataAt(at, effectiveMagnet(event), spec.place === 'freehand');
    if (!point) return;
    const create = creatorOf(kind, variant);
    if (create) {
      // Press, drag and release: the tool makes the drawing from the two ends.
      const drawing = newDrawing(kind, [point, { ...point }], toolStyle, startStyle);
      placing = { drawing, style: drawing.style, create, press: { x: at.x, y: at.y, t: point.time, p: point.price } };
      placing.drawing = created(placing, placing.press);
      plot.setPointerCapture?.(event.pointerId);
      redraw();
      return;
    }
    if (spec.place === 1) {
      const coords = layer.coords();
      const made = spec.init?.({ t: point.time, p: point.price }, { interval: index.interval, priceSpan: Math.abs(coords.price(0) - coords.price(coords.height)) });
      const points = made ? made.anchors.map((a) => ({ time: a.t, price: a.p })) : [point];
      placing = { drawing: newDrawing(kind, points, { ...toolStyle, ...made?.style }, startStyle) };
      finishPlacing();
      return;
    }
    if (!placing) {
      const points = spec.place === 'freehand' ? [point] : [point, { ...point }];
      placing = { drawing: newDrawing(kind, points, toolStyle, startStyle), down: at, kindOpen: spec.place === 'open', freehand: spec.place === 'freehand', last: at };
      plot.setPointerCapture?.(event.pointerId);
      redraw();
      return;
    }
    if (placing.kindOpen) {
      // The second press of a double click adds no point.
      if (Math.hypot(at.x - placing.last.x, at.y - placing.last.y) < MOVE_START) return;
      placing.last = at;
      const points = [...placing.drawing.points];
      points[points.length - 1] = point;
      placing.drawing = { ...placing.drawing, points: [...points, { ...point }] };
      redraw();
      return;
    }
    advancePlacing(point);
  };
  // Sets the last point: with all its clicks the drawing is placed, else a new last point follows the pointer.
  const advancePlacing = (point) => {
    const points = [...placing.drawing.points];
    points[points.length - 1] = point;
    const done = points.length >= TOOLS[placing.drawing.kind].place;
    placing.drawing = { ...placing.drawing, points: done ? points : [...points, { ...point }] };
    if (done) finishPlacing();
    else redraw();
  };
  const movePlacing = (event, at) => {
    if (placing.create) {
      const release = gesturePoint(event, at);
      if (release) placing.drawing = created(placing, release);
      redraw();
      return;
    }
    const point = dataAt(at, effectiveMagnet(event), placing.freehand);
    if (!point) return;
    const points = [...placing.drawing.points];
    if (placing.freehand) {
      if (!placing.pressed || !at.inside || Math.hypot(at.x - placing.last.x, at.y - placing.last.y) < SAMPLE_GAP) return;
      placing.last = at;
      points.push(point);
    } else {
      points[points.length - 1] = point;
    }
    placing.drawing = { ...placing.drawing, points };
    redraw();
  };

  // ---- selection, drags, clones, marquee ----
  const startGesture = (event, at) => {
    const hit = layer.hitAt(at.x, at.y, event.pointerType === 'touch');
    const ctrl = event.ctrlKey || event.metaKey;
    if (!hit && !ctrl) {
      if (set.selected.size) {
        set.selected.clear();
        onUtility();
        redraw();
      }
      return false;
    }
    const before = set.snapshot();
    const selectionBefore = new Set(set.selected);
    if (hit && !ctrl && !set.selected.has(hit.id)) {
      set.selected.clear();
      set.selected.add(hit.id);
    }
    const group = hit && hit.handle < 0 && selectionBefore.has(hit.id) ? set.selection() : hit ? [hit.drawing] : [];
    const movable = group.filter((d) => !set.locked(d) && set.shown(d));
    gesture = {
      pointerId: event.pointerId, start: at, before, selectionBefore, hit, ctrl,
      marquee: !hit, moving: movable, ids: movable.map((d) => d.id), started: false, clones: [],
      startData: dataAt(at),
    };
    holdChart();
    plot.setPointerCapture?.(event.pointerId);
    redraw();
    return true;
  };
  const moveGesture = (event, at) => {
    const g = gesture;
    const dx = at.x - g.start.x;
    const dy = at.y - g.start.y;
    if (!g.started) {
      const reach = g.ctrl && g.hit && g.hit.handle < 0 ? CLONE_START : MOVE_START;
      if (Math.hypot(dx, dy) < reach) return;
      g.started = true;
      if (g.ctrl && g.hit && g.hit.handle < 0 && g.moving.length) {
        g.clones = set.copies(g.moving);
        set.put(g.clones);
        set.selected.clear();
        for (const c of g.clones) set.selected.add(c.id);
        g.moving = g.clones;
        g.ids = g.clones.map((c) => c.id);
      }
    }
    if (g.marquee) {
      g.box = { left: Math.min(g.start.x, at.x), top: Math.min(g.start.y, at.y), right: Math.max(g.start.x, at.x), bottom: Math.max(g.start.y, at.y) };
      redraw();
      return;
    }
    if (!g.moving.length) return;
    if (g.hit.handle >= 0) {
      const drawing = g.moving[0];
      const point = dataAt(at, effectiveMagnet(event));
      if (!point) return;
      const moved = applyHandle(drawing, g.hit.handle, point.time, point.price, { tick, variant });
      set.put([{ ...drawing, points: moved.points, style: moved.style }]);
    } else {
      const coords = layer.coords();
      let mx = dx;
      let my = dy;
      if (event.shiftKey) {
        if (Math.abs(dx) >= Math.abs(dy)) my = 0;
        else mx = 0;
      }
      let dLogical = barShift(mx, coords.barSpacing);
      let dPrice = coords.price(g.start.y + my) - coords.price(g.start.y);
      const mode = effectiveMagnet(event);
      if (mode !== 'off') {
        // The grabbed drawing's first point snaps as a placed one would; the rest keep their offsets.
        const first = (g.moving.find((d) => d.id === g.hit.id) ?? g.moving[0]).points[0];
        const [moved] = translatePoints([first], dLogical, dPrice, index);
        const snapped = dataAt({ x: coords.x(moved.time), y: coords.y(moved.price) }, mode);
        if (snapped) {
          dLogical = index.toLogical(snapped.time) - index.toLogical(first.time);
          dPrice = snapped.price - first.price;
        }
      }
      set.put(g.moving.map((d) => ({ ...d, points: translatePoints(d.points, dLogical, dPrice, index) })));
    }
    redraw();
  };
  const endGesture = () => {
    const g = gesture;
    gesture = null;
    if (g.marquee) {
      if (g.box) {
        for (const { drawing, scene } of layer.entries()) {
          const b = scene.bounds;
          if (b.left <= g.box.right && g.box.left <= b.right && b.top <= g.box.bottom && g.box.top <= b.bottom) set.selected.add(drawing.id);
        }
      }
    } else if (!g.started) {
      if (g.ctrl) {
        if (g.selectionBefore.has(g.hit.id)) set.selected.delete(g.hit.id);
        else set.selected.add(g.hit.id);
      } else {
        set.selected.clear();
        set.selected.add(g.hit.id);
      }
    }
    releaseChart();
    commit(g.before);
  };
  const cancelGesture = () => {
    const g = gesture;
    if (!g || g.ruler) return false;
    gesture = null;
    set.remove(g.clones.map((c) => c.id));
    // Moved drawings go back to where they were, keeping their current lock and hide flags.
    const was = new Map(g.before.drawings.map((d) => [d.id, d]));
    set.put(g.moving.filter((d) => was.has(d.id)).map((d) => ({ ...set.byId(d.id), points: was.get(d.id).points, style: was.get(d.id).style })));
    set.selected.clear();
    for (const id of g.selectionBefore) set.selected.add(id);
    releaseChart();
    redraw();
    return true;
  };

  // ---- the ruler ----
  const startRuler = (event, at) => {
    const coords = layer.coords();
    if (!coords) return;
    const from = { logical: coords.logical(at.x), price: coords.price(at.y) };
    ruler = null;
    gesture = { ruler: true, pointerId: event.pointerId, start: at, from, started: false, ids: [] };
    holdChart();
    plot.setPointerCapture?.(event.pointerId);
  };
  const moveRuler = (at) => {
    const coords = layer.coords();
    if (Math.hypot(at.x - gesture.start.x, at.y - gesture.start.y) < MOVE_START && !gesture.started) return;
    gesture.started = true;
    const to = { logical: coords.logical(at.x), price: coords.price(at.y) };
    ruler = { from: gesture.from, to, lines: rulerLines(gesture.from, to, bars, precision) };
    redraw();
  };
  const endRuler = (kept) => {
    const started = gesture?.started;
    gesture = null;
    if (!kept || !started) ruler = null;
    releaseChart();
    onUtility();
    redraw();
  };
  const clearRuler = () => {
    if (!ruler) return false;
    ruler = null;
    redraw();
    return true;
  };

  // ---- rectangle zoom ----
  const boxOf = (a, b) => ({ left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) });
  const startZoom = (event, at) => {
    gesture = { zoom: true, pointerId: event.pointerId, start: at, box: null, ids: [] };
    plot.setPointerCapture?.(event.pointerId);
  };
  const moveZoom = (at) => {
    gesture.box = boxOf(gesture.start, at);
    redraw();
  };
  // A box of at least 8 × 8 px zooms to its times and prices, keeping the view it replaces; the
  // mode ends either way.
  const endZoom = (at) => {
    const g = gesture;
    gesture = null;
    const coords = layer.coords();
    const view = coords && zoomView(coords, g.start.x, g.start.y, at.x, at.y);
    if (view) {
      const priceScale = series.priceScale();
      zoomStack.push({ range: chart.timeScale().getVisibleLogicalRange(), prices: priceScale.getVisibleRange(), autoScale: priceScale.options().autoScale });
      chart.timeScale().setVisibleLogicalRange({ from: view.from, to: view.to });
      priceScale.setAutoScale(false);
      priceScale.setVisibleRange({ from: view.low, to: view.high });
    }
    setUtility(null);
  };
  /** Restores the view before the last zoom; answers whether there was one. */
  const zoomOut = () => {
    const view = zoomStack.pop();
    if (!view) return false;
    if (view.range) chart.timeScale().setVisibleLogicalRange(view.range);
    const priceScale = series.priceScale();
    if (view.autoScale || !view.prices) priceScale.setAutoScale(true);
    else priceScale.setVisibleRange(view.prices);
    onUtility();
    redraw();
    return true;
  };

  // ---- pointer events ----
  const onDown = (event) => {
    keyboardActive = true;
    // Floating controls over the plot (toolbars, palette, menus) keep their own presses.
    if (resizer.owns(event.target) || (event.target instanceof Element && event.target.closest('[data-chart-overlay]'))) return;
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    const at = pointOf(event);
    if (!at.inside) return;
    if (gesture) onCancel();
    if (tool) {
      event.stopPropagation();
      if (placing?.freehand) return;
      startPlacing(event, at);
      if (placing?.freehand) placing.pressed = true;
      return;
    }
    if (utility === 'zoom-in') {
      event.stopPropagation();
      startZoom(event, at);
      return;
    }
    const ctrl = event.ctrlKey || event.metaKey;
    if (utility === 'measure' || (event.shiftKey && !ctrl && !layer.hitAt(at.x, at.y))) {
      event.stopPropagation();
      startRuler(event, at);
      return;
    }
    if (startGesture(event, at)) event.stopPropagation();
  };
  // The magnet a held Ctrl or Shift gives while drawing or dragging, for the rail's magnet title.
  const noteHeld = (event) => {
    const next = (placing || (gesture && !gesture.marquee && !gesture.zoom)) && (event.ctrlKey || event.metaKey || event.shiftKey) ? effectiveMagnet(event) : null;
    if (next === heldMagnet) return;
    heldMagnet = next;
    onUtility();
  };
  const onMove = (event) => {
    noteHeld(event);
    const at = pointOf(event);
    if (gesture?.ruler) return moveRuler(at);
    if (gesture?.zoom) return moveZoom(at);
    if (gesture) return moveGesture(event, at);
    if (placing) return movePlacing(event, at);
    const hit = at.inside ? layer.hitAt(at.x, at.y, event.pointerType === 'touch') : null;
    const next = hit?.id ?? null;
    if (next !== hover) {
      hover = next;
      redraw();
    }
    return undefined;
  };
  const onUp = (event) => {
    noteHeld({});
    if (gesture?.ruler) return endRuler(true);
    if (gesture?.zoom) return endZoom(pointOf(event));
    if (gesture && event.pointerId === gesture.pointerId) return endGesture();
    if (placing?.freehand) return finishPlacing();
    if (placing?.create) {
      const release = gesturePoint(event, pointOf(event));
      if (!release) return dropPlacing();
      placing.drawing = created(placing, release);
      return finishPlacing();
    }
    if (placing && !placing.kindOpen && placing.drawing.points.length === 2) {
      const at = pointOf(event);
      // Press, drag and release sets the second point at once (and places a two-point drawing).
      if (Math.hypot(at.x - placing.down.x, at.y - placing.down.y) >= MOVE_START) advancePlacing(placing.drawing.points[1]);
    }
    return undefined;
  };
  const onCancel = () => {
    if (gesture?.ruler) return endRuler(false);
    if (gesture?.zoom) {
      gesture = null;
      return redraw();
    }
    if (gesture) return cancelGesture();
    if (placing?.freehand || placing?.create) dropPlacing();
    return undefined;
  };
  const dropPlacing = () => {
    if (!placing) return false;
    placing = null;
    redraw();
    return true;
  };

  // ---- keyboard ----
  const undo = () => {
    if (gesture) {
      onCancel();
      return true;
    }
    if (placing) return dropPlacing();
    return restore(set.history.undo(set.snapshot()), 'Restored with Undo.');
  };
  const redo = () => restore(set.history.redo(set.snapshot()), 'Restored with Redo.');
  // Shows a state the history answered (nothing when it had none).
  function restore(next, text) {
    if (!next) return false;
    set.restore(next);
    onChange(snapshotOut());
    onStatus(text);
    onUtility();
    redraw();
    return true;
  }
  const removeSelected = () => {
    const ids = set.selection().filter((d) => !set.locked(d)).map((d) => d.id);
    if (!ids.length) return false;
    const before = set.snapshot();
    set.remove(ids);
    commit(before);
    return true;
  };
  // Escape closes the innermost thing first.
  const escape = () => {
    if (gesture) {
      onCancel();
      return true;
    }
    if (editor?.active()) {
      editor.discard();
      return true;
    }
    if (resizer.cancel()) return true;
    if (dropPlacing()) return true;
    if (ruler || utility === 'measure') {
      clearRuler();
      setUtility(null);
      return true;
    }
    if (utility) return setUtility(null) ?? true;
    if (tool) return setTool(null) ?? true;
    if (set.selected.size) {
      set.selected.clear();
      onUtility();
      redraw();
      return true;
    }
    return false;
  };
  const onKey = (event) => {
    const inside = root.contains(event.target);
    if (!keyboardActive && !inside) return;
    const inText = isTextTarget(event.target);
    const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    const key = event.key;
    let handled = false;
    if (key === 'Escape') handled = escape();
    else if (resizer.dragging() && (key === 'Delete' || key === 'Backspace' || (mod && /^[zZyY]$/.test(key)))) handled = resizer.cancel();
    else if (inText) return;
    else if (mod && (key === 'z' || key === 'Z') && !event.shiftKey) handled = undo() || true;
    else if (mod && (key === 'y' || key === 'Y' || ((key === 'z' || key === 'Z') && event.shiftKey))) handled = redo() || true;
    else if (key === 'Delete' || key === 'Backspace') handled = removeSelected();
    else if (key === 'Enter' && placing?.kindOpen) handled = finishPlacing() ?? true;
    if (handled) event.preventDefault();
  };
  const onDocumentDown = (event) => {
    if (!root.contains(event.target)) {
      keyboardActive = false;
      return;
    }
    keyboardActive = true;
  };
  const onBlur = () => {
    keyboardActive = false;
    onCancel();
  };

  scope.listen(plot, 'pointerdown', onDown, { capture: true });
  scope.listen(plot, 'pointermove', onMove);
  scope.listen(plot, 'pointerup', onUp);
  scope.listen(plot, 'pointercancel', onCancel);
  scope.listen(plot, 'lostpointercapture', (event) => {
    if (gesture && event.pointerId === gesture.pointerId) onCancel();
  });
  scope.listen(plot, 'dblclick', (event) => {
    if (placing?.kindOpen) {
      finishPlacing();
      return;
    }
    const at = pointOf(event);
    const hit = at.inside && !tool ? layer.hitAt(at.x, at.y) : null;
    if (!hit || !set.selected.has(hit.id)) return;
    if (TEXT_KINDS.has(hit.drawing.kind)) editText(hit.drawing);
    else onSettings(hit.drawing);
  });

  // The inline text editor over a selected, unlocked text drawing; saving records history.
  function editText(drawing) {
    if (set.locked(drawing) || editor?.active()) return;
    const entry = layer.entries().find((e) => e.drawing.id === drawing.id);
    const text = entry?.scene.shapes.find((shape) => shape.k === 'text');
    const coords = layer.coords();
    if (!text || !coords) return;
    const before = set.snapshot();
    const original = drawing;
    const withText = (value) => ({ ...set.byId(drawing.id), text: value, style: { ...set.byId(drawing.id).style, text: value } });
    editor = openTextEditor(plot, {
      bounds: text.bounds, text: drawing.text ?? drawing.style.text ?? '', size: text.size, colour: text.color,
      plotSize: { width: coords.width, height: coords.height },
      preview: (value) => {
        if (!set.byId(drawing.id)) return;
        set.put([withText(value)]);
        redraw();
      },
      finish: (value) => {
        editor = null;
        if (!set.byId(drawing.id)) return;
        if (value === null) set.put([{ ...set.byId(drawing.id), text: original.text, style: original.style }]);
        else set.put([withText(value)]);
        commit(before);
      },
    });
  }
  scope.listen(document, 'keydown', onKey);
  scope.listen(document, 'pointerdown', onDocumentDown, { capture: true });
  scope.listen(globalThis, 'blur', onBlur);

  // A tool or a utility mode (or neither) takes the pointer; the ruler goes unless only a tool ends.
  function setMode(nextTool, nextUtility) {
    dropPlacing();
    if (nextTool || nextUtility !== utility) clearRuler();
    tool = nextTool;
    utility = nextUtility;
    if (tool || utility) {
      set.selected.clear();
      holdChart();
    } else {
      releaseChart();
    }
    onUtility();
    redraw();
  }
  const setTool = (kind, style = {}) => {
    toolStyle = stylePatch(kind, {}, 'glyph', style?.glyph);
    setMode(kind && TOOLS[kind] ? kind : null, null);
  };
  const setUtility = (next) => setMode(null, next || null);

  return {
    /** New bars on screen (sorted candles) with the timeframe's length in seconds; drawings keep their times. */
    setBars(next, intervalSeconds) {
      bars = next;
      index = createTimeIndex(next.map((b) => b.time), intervalSeconds);
      if (!clearRuler()) layer.followCandles();
    },
    setTool,
    setUtility,
    setKeep: (value) => {
      keep = !!value;
      onUtility();
    },
    setMagnet: (mode) => {
      magnet = ['off', 'weak', 'strong'].includes(mode) ? mode : 'off';
      onUtility();
    },
    /** Crosshair or arrow: the arrow hides the crosshair lines. */
    setCursor(mode) {
      const visible = mode !== 'arrow';
      chart.applyOptions({ crosshair: { vertLine: { visible, labelVisible: visible }, horzLine: { visible, labelVisible: visible } } });
    },
    /**
     * A style edit of drawing `id` (a settings window): preview(style) shows a style at once,
     * keep() records the edit as one history step, cancel() puts the style back. Null when the
     * drawing is gone.
     */
    styleSession(id) {
      const original = set.byId(id);
      if (!original) return null;
      const before = set.snapshot();
      const put = (style) => {
        if (!set.byId(id)) return;
        set.put([{ ...set.byId(id), style, ...(typeof style.text === 'string' ? { text: style.text } : {}) }]);
        redraw();
      };
      return {
        drawing: () => set.byId(id),
        locked: () => !!set.byId(id) && set.locked(set.byId(id)),
        preview: put,
        keep: () => commit(before),
        cancel: () => put(original.style),
      };
    },
    undo,
    redo,
    /**
     * The indicator list's way into the one history: `join({records(), restore(records)})` once,
     * then `record(before)` with the records as they were after each committed change.
     */
    indicatorHistory: {
      join: (port) => set.joinIndicators(port),
      record: (records) => commit({ ...set.snapshot(), indicators: records }),
    },
    zoomOut,
    removeSelected,
    /** Adds checked copies of stored drawing records at the top as one history step; answers how many. */
    importDrawings(list) {
      const records = checked(list);
      if (!records.length) return 0;
      const before = set.snapshot();
      set.put(records);
      commit(before);
      return records.length;
    },
    clearRuler,
    /** Cancels a running gesture, a half-placed drawing and the ruler, saving nothing. */
    cancel() {
      onCancel();
      dropPlacing();
      clearRuler();
    },
    /** Runs `fn`, whose changes (drawings, scopes, indicators) make one history step; answers its result. */
    together(fn) {
      if (batch) return fn();
      batch = set.snapshot();
      try {
        return fn();
      } finally {
        const before = batch;
        batch = null;
        commit(before);
      }
    },
    /** Sets scopes and records the change. */
    setScopes(next) {
      const before = set.snapshot();
      set.setScopes(next);
      commit(before);
    },
    /** Removes every unlocked drawing; answers how many went. */
    removeUnlocked() {
      const ids = set.all().filter((d) => !set.locked(d)).map((d) => d.id);
      if (!ids.length) return 0;
      const before = set.snapshot();
      set.remove(ids);
      commit(before);
      return ids.length;
    },
    /** Unhides every drawing and clears the hide scopes. */
    showHidden() {
      const before = set.snapshot();
      set.setScopes({ hideDrawings: false, hideAll: false, hidePositions: false });
      set.put(set.all().filter((d) => d.hidden).map((d) => ({ ...d, hidden: false })));
      commit(before);
    },
    /** The surface's state for the rail and for tests. */
    state: () => ({
      tool, keep, magnet, held: heldMagnet, utility, scopes: set.scopes(), selected: [...set.selected], drawings: set.all().length,
      canUndo: set.history.canUndo(), canRedo: set.history.canRedo(), ruler: ruler ? ruler.lines : null,
      gesture: gesture ? (gesture.ruler ? 'ruler' : gesture.zoom ? 'zoom' : 'drag') : placing ? 'placing' : null, keyboardActive,
      zoomDepth: zoomStack.size(),
    }),
    snapshot: snapshotOut,
    layer,
    /** The tools variant the chart asked for (null: the plain tools). */
    variant,
    /** What the floating controls (quick toolbar, palette, context menu, clipboard) work through. */
    floating: {
      all: () => set.all(),
      byId: (id) => set.byId(id),
      locked: (d) => set.locked(d),
      shown: (d) => set.shown(d),
      selection: () => set.selection(),
      /** Whether a tool, a utility mode, a gesture or a half-placed drawing holds the pointer. */
      busy: () => !!(tool || utility || gesture || placing || ruler),
      /** Selects the drawing at plot point (x, y), keeping a multi-selection that holds it; clears the selection elsewhere. */
      selectAt(x, y) {
        const hit = layer.hitAt(x, y)?.id ?? null;
        if (!hit || !set.selected.has(hit)) set.selected.clear();
        if (hit) set.selected.add(hit);
        onUtility();
        redraw();
        return hit;
      },
      /** Ends what is under way (gesture, placing, ruler, text editing, utility modes) before a menu or window opens. */
      prepare() {
        // Leaving the inline text field saves it.
        if (editor?.active() && document.activeElement instanceof HTMLElement) document.activeElement.blur();
        onCancel();
        dropPlacing();
        clearRuler();
        if (tool || utility) setMode(null, null);
      },
      snapshot: () => set.snapshot(),
      /** Shows `records` (whole drawing records) without recording history. */
      show(records) {
        set.put(records);
        redraw();
      },
      /** Records one history step from `before` and saves. */
      commit: (before) => commit(before),
      /**
       * Adds `records` (copies without ids) as new, unlocked, visible drawings moved together so the
       * first point lands on plot point `at`, or `offset` pixels right of and below where it was;
       * selects them and records history. Answers their ids.
       */
      insert(records, { at = null, offset = 0 } = {}) {
        const coords = layer.coords();
        if (!coords || !records.length) return [];
        const first = records[0].points[0];
        const from = { x: coords.x(first.time), y: coords.y(first.price) };
        const to = at ?? { x: from.x + offset, y: from.y + offset };
        const dLogical = (to.x - from.x) / coords.barSpacing;
        const dPrice = coords.price(to.y) - coords.price(from.y);
        const made = records.map((r) => ({ ...r, id: newDrawingId(), locked: false, hidden: false, points: translatePoints(r.points, dLogical, dPrice, index) }));
        const before = set.snapshot();
        set.put(made);
        set.selected.clear();
        for (const d of made) set.selected.add(d.id);
        commit(before);
        return made.map((d) => d.id);
      },
      /** Sets flags ({locked} or {hidden}) on the drawings of `ids`, recording history. */
      setFlags(ids, flags) {
        const before = set.snapshot();
        set.put(ids.map((id) => set.byId(id)).filter(Boolean).map((d) => ({ ...d, ...flags })));
        if (flags.hidden) for (const id of ids) set.selected.delete(id);
        commit(before);
      },
      /** Removes the drawings of `ids`, recording history. */
      remove(ids) {
        if (!ids.length) return;
        const before = set.snapshot();
        set.remove(ids);
        commit(before);
      },
    },
    destroy() {
      editor?.discard();
      resizer.remove();
      cancelGesture();
      placing = null;
      if (held) chart.applyOptions(held);
      held = null;
      series.detachPrimitive(layer.primitive);
    },
  };
}
