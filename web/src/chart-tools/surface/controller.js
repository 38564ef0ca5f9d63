// The chart tool surface over a chart and its price series: drawings, selection, the tools'
// modes, scopes, one undo history and keyboard routing. Pointer handling is our own
// (capture-phase DOM pointer events) and goes to the current mode (modes.js): placing, dragging,
// selecting, measuring, zooming, editing text, resizing text, or idle (hover). The chart's own
// scrolling and scaling are held while a tool, a drag or a ruler needs the pointer.
import {
  barShift, checkDrawing, createTimeIndex, drawingDefaults, fontSizeMax, stylePatch, TEXT_KINDS, TOOLS, translatePoints,
} from '../engine/index.js';
import { createChartHold } from './chart-hold.js';
import { createDrawingSet, newDrawingId } from './drawings.js';
import { routeKey } from './keys.js';
import { createDrawingLayer } from './layer.js';
import { chartColours, legibleStyle } from './legible.js';
import { createDragging } from './mode-dragging.js';
import { createRuler } from './mode-measuring.js';
import { createPlacing } from './mode-placing.js';
import { editText } from './mode-text.js';
import { createZoomBox } from './mode-zooming.js';
import { createModes, POINTER_MODES } from './modes.js';
import { createPointer } from './pointer.js';
import { createTextResizer } from './text-resizer.js';

// The names the rail and the tests know a running mode by.
const GESTURE_NAMES = { placing: 'placing', dragging: 'drag', selecting: 'drag', measuring: 'ruler', zooming: 'zoom' };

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
  let bars = [];
  let index = createTimeIndex([], 60);
  let tool = null;
  // Style members the chosen tool gives each new drawing (the Icon tool's glyph).
  let toolStyle = {};
  let heldMagnet = null;
  let keep = false;
  let magnet = 'off';
  let utility = null;
  let hover = null;
  let keyboardActive = false;
  const modes = createModes();

  const model = () => {
    const active = new Set(set.selected);
    if (hover) active.add(hover);
    for (const id of modes.current()?.ids ?? []) active.add(id);
    return {
      drawings: set.visible(), active, handles: new Set([...set.selected].filter((id) => !set.locked(set.byId(id) ?? {}))),
      preview: modes.current()?.preview?.() ?? null, overlay,
    };
  };
  const overlay = (context, coords) => {
    ruler.paint(context, coords);
    modes.current()?.overlay?.(context);
  };
  const layer = createDrawingLayer({ chart, series, model, index: () => index, bars: () => bars, format, tick, variant, styleOf, onPaint: () => resizer?.place() });
  const redraw = () => layer.invalidate();
  const chartHold = createChartHold(chart, () => tool || utility);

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

  // What the modes work with.
  const pointer = createPointer({ chart, plot, layer, index: () => index, bars: () => bars, magnet: () => magnet });
  const s = {
    chart, series, plot, set, layer, pointer, modes, variant, tick, precision,
    index: () => index, bars: () => bars, tool: () => tool, toolStyle: () => toolStyle, keep: () => keep,
    // A new drawing starts from its kind's default, readable on the chart's background as it is now.
    startStyle: (kind) => legibleStyle(kind, defaults(kind), chartColours(chart.options())),
    hold: chartHold.hold, release: chartHold.release, redraw, commit, onUtility,
    setTool: (kind) => setTool(kind), setUtility: (next) => setUtility(next),
  };
  const placing = createPlacing(s);
  const dragging = createDragging(s);
  const ruler = createRuler(s);
  const zoomBox = createZoomBox(s);

  // ---- the size handle of the one selected, unlocked text or icon drawing ----
  let resizing = null;
  const resizeTarget = () => {
    if (set.selected.size !== 1 || tool || utility || ruler.shown() || (modes.current() && !modes.is('resizing-text'))) return null;
    const drawing = set.byId([...set.selected][0]);
    if (!drawing || !(TEXT_KINDS.has(drawing.kind) || drawing.kind === 'font-icon') || set.locked(drawing) || !set.shown(drawing)) return null;
    const bounds = layer.textBounds(drawing.id);
    const coords = bounds && layer.coords();
    return coords ? { drawing, bounds, width: coords.width, height: coords.height, max: fontSizeMax(drawing.kind) } : null;
  };
  const resizingMode = { name: 'resizing-text', ids: [], cancel: () => resizer.cancel() };
  const resizer = createTextResizer({
    plot, scope, target: resizeTarget,
    hold: () => {
      modes.enter(resizingMode);
      chartHold.hold();
    },
    release: () => chartHold.release(),
    preview(style) {
      const drawing = set.byId([...set.selected][0]);
      if (!drawing) return;
      resizing ??= { before: set.snapshot(), original: drawing };
      set.put([{ ...drawing, style }]);
      redraw();
    },
    finish(kept) {
      modes.leave(resizingMode);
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

  // ---- pointer events ----
  const onDown = (event) => {
    keyboardActive = true;
    // Floating controls over the plot (toolbars, palette, menus) keep their own presses.
    if (resizer.owns(event.target) || (event.target instanceof Element && event.target.closest('[data-chart-overlay]'))) return;
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    const at = pointer.pointOf(event);
    if (!at.inside) return;
    if (modes.is(...POINTER_MODES)) modes.cancel();
    if (tool) {
      event.stopPropagation();
      placing.press(event, at);
      return;
    }
    if (utility === 'zoom-in') {
      event.stopPropagation();
      zoomBox.press(event, at);
      return;
    }
    const ctrl = event.ctrlKey || event.metaKey;
    if (utility === 'measure' || (event.shiftKey && !ctrl && !layer.hitAt(at.x, at.y))) {
      event.stopPropagation();
      ruler.press(event, at);
      return;
    }
    if (dragging.press(event, at)) event.stopPropagation();
  };
  // The magnet a held Ctrl or Shift gives while drawing or dragging, for the rail's magnet title.
  const noteHeld = (event) => {
    const next = modes.is('placing', 'dragging', 'measuring') && (event.ctrlKey || event.metaKey || event.shiftKey) ? pointer.magnetOf(event) : null;
    if (next === heldMagnet) return;
    heldMagnet = next;
    onUtility();
  };
  const onMove = (event) => {
    noteHeld(event);
    const at = pointer.pointOf(event);
    const mode = modes.current();
    if (mode?.move) return mode.move(event, at);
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
    modes.current()?.up?.(event, pointer.pointOf(event));
  };
  // The pointer left (a cancelled pointer, the window losing focus): no pointer mode keeps
  // running and nothing stays half-placed. The text editor saves when its field loses focus.
  const onLeave = () => {
    if (modes.is('placing', ...POINTER_MODES)) modes.cancel();
  };

  // ---- keyboard ----
  const undo = () => {
    if (modes.is('placing', ...POINTER_MODES)) return modes.cancel();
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
  // Escape closes the innermost thing first: the mode, the ruler and Measure mode, another
  // utility, the tool, the selection.
  const escape = () => {
    if (modes.cancel()) return true;
    if (ruler.shown() || utility === 'measure') {
      ruler.clear();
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
  const keyHandlers = {
    escape, undo, redo, remove: removeSelected,
    resizing: () => resizer.dragging(), cancelResize: () => resizer.cancel(),
    open: () => placing.open(), finishOpen: () => placing.finish(),
  };
  const onKey = (event) => {
    if (!keyboardActive && !root.contains(event.target)) return;
    if (routeKey(event, keyHandlers)) event.preventDefault();
  };
  const onDocumentDown = (event) => {
    keyboardActive = root.contains(event.target);
  };

  scope.listen(plot, 'pointerdown', onDown, { capture: true });
  scope.listen(plot, 'pointermove', onMove);
  scope.listen(plot, 'pointerup', onUp);
  scope.listen(plot, 'pointercancel', onLeave);
  scope.listen(plot, 'lostpointercapture', (event) => {
    if (modes.is(...POINTER_MODES) && event.pointerId === modes.current().pointerId) modes.cancel();
  });
  scope.listen(plot, 'dblclick', (event) => {
    if (placing.open()) {
      placing.finish();
      return;
    }
    const at = pointer.pointOf(event);
    const hit = at.inside && !tool ? layer.hitAt(at.x, at.y) : null;
    if (!hit || !set.selected.has(hit.id)) return;
    if (TEXT_KINDS.has(hit.drawing.kind)) editText(s, hit.drawing);
    else onSettings(hit.drawing);
  });
  scope.listen(document, 'keydown', onKey);
  scope.listen(document, 'pointerdown', onDocumentDown, { capture: true });
  scope.listen(globalThis, 'blur', () => {
    keyboardActive = false;
    onLeave();
  });

  // A tool or a utility mode (or neither) takes the pointer; the ruler goes unless only a tool ends.
  function setMode(nextTool, nextUtility) {
    if (modes.is('placing')) modes.cancel();
    if (nextTool || nextUtility !== utility) ruler.clear();
    tool = nextTool;
    utility = nextUtility;
    if (tool || utility) {
      set.selected.clear();
      chartHold.hold();
    } else {
      chartHold.release();
    }
    onUtility();
    redraw();
  }
  const setTool = (kind, style = {}) => {
    toolStyle = stylePatch(kind, {}, 'glyph', style?.glyph);
    setMode(kind && TOOLS[kind] ? kind : null, null);
  };
  const setUtility = (next) => setMode(null, next || null);
  const zoomOut = () => zoomBox.zoomOut();
  const clearRuler = () => ruler.clear();

  return {
    /** New bars on screen (sorted candles) with the timeframe's length in seconds; drawings keep their times. */
    setBars(next, intervalSeconds) {
      // Another timeframe ends any mode: what it was making stood on the old candles.
      if (intervalSeconds !== index.interval) modes.cancel();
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
      onLeave();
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
      canUndo: set.history.canUndo(), canRedo: set.history.canRedo(), ruler: ruler.lines(),
      gesture: GESTURE_NAMES[modes.name()] ?? null, mode: modes.name(), keyboardActive,
      zoomDepth: zoomBox.depth(),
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
      busy: () => !!(tool || utility || modes.is('placing', ...POINTER_MODES) || ruler.shown()),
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
        if (modes.is('editing-text') && document.activeElement instanceof HTMLElement) document.activeElement.blur();
        onLeave();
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
       * selects them and records history. Answers their ids. They move by whole bars, as a dragged
       * body does (by an offset at least one), so points on candle times stay on candle times.
       */
      insert(records, { at = null, offset = 0 } = {}) {
        const coords = layer.coords();
        if (!coords || !records.length) return [];
        const first = records[0].points[0];
        const from = { x: coords.x(first.time), y: coords.y(first.price) };
        const to = at ?? { x: from.x + offset, y: from.y + offset };
        const bars = barShift(to.x - from.x, coords.barSpacing);
        const dLogical = at || !offset ? bars : Math.max(1, bars);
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
      if (modes.is('editing-text')) modes.cancel();
      resizer.remove();
      if (modes.is('dragging', 'selecting')) modes.cancel();
      modes.leave(modes.current());
      chartHold.restore();
      series.detachPrimitive(layer.primitive);
    },
  };
}
