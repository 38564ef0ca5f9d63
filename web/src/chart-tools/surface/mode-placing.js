// Placing: the drawing the chosen tool is making, from its first press until its last point (a
// click, press-drag-release, an open path ended by a double click or Enter, freehand samples
// 2 px apart, or a tool's own creation gesture). Cancelling drops the half-placed drawing.
import { creatorOf, TOOLS } from '../engine/index.js';
import { newDrawing } from './drawings.js';
import { MOVE_START } from './modes.js';

const SAMPLE_GAP = 2;

/**
 * Placing over the surface `s` ({set, layer, plot, pointer, modes, index(), tool(), toolStyle(),
 * startStyle, keep(), setTool, variant, redraw, commit}).
 */
export function createPlacing(s) {
  // The drawing a tool's creation gesture makes from its press to `release`.
  const created = (p, release) => {
    const coords = s.layer.coords();
    const index = s.index();
    const made = p.create(p.press, release, { interval: index.interval, price: coords.price, after: (t, bars) => index.toTime(index.toLogical(t) + bars) });
    return { ...p.drawing, points: made.anchors.map((a) => ({ time: a.t, price: a.p })), style: { ...p.style, ...made.style } };
  };

  function finish(p) {
    s.modes.leave(p);
    const points = p.kindOpen ? p.drawing.points.slice(0, -1) : p.drawing.points;
    const { anchors } = TOOLS[p.drawing.kind];
    if (points.length < (anchors === 'open' ? 2 : anchors)) {
      s.redraw();
      return;
    }
    const before = s.set.snapshot();
    const drawing = { ...p.drawing, points };
    s.set.put([drawing]);
    s.set.selected.clear();
    s.set.selected.add(drawing.id);
    if (!s.keep()) s.setTool(null);
    s.commit(before);
  }
  const drop = (p) => {
    s.modes.leave(p);
    s.redraw();
  };

  // Sets the last point: with all its clicks the drawing is placed, else a new last point follows the pointer.
  function advance(p, point) {
    const points = [...p.drawing.points];
    points[points.length - 1] = point;
    const done = points.length >= TOOLS[p.drawing.kind].place;
    p.drawing = { ...p.drawing, points: done ? points : [...points, { ...point }] };
    if (done) finish(p);
    else s.redraw();
  }

  function move(p, event, at) {
    if (p.create) {
      const release = s.pointer.gesturePoint(event, at);
      if (release) p.drawing = created(p, release);
      s.redraw();
      return;
    }
    const point = s.pointer.dataAt(at, s.pointer.magnetOf(event), p.freehand);
    if (!point) return;
    const points = [...p.drawing.points];
    if (p.freehand) {
      if (!p.pressed || !at.inside || Math.hypot(at.x - p.last.x, at.y - p.last.y) < SAMPLE_GAP) return;
      p.last = at;
      points.push(point);
    } else {
      points[points.length - 1] = point;
    }
    p.drawing = { ...p.drawing, points };
    s.redraw();
  }

  function up(p, event, at) {
    if (p.freehand) return finish(p);
    if (p.create) {
      const release = s.pointer.gesturePoint(event, at);
      if (!release) return drop(p);
      p.drawing = created(p, release);
      return finish(p);
    }
    // Press, drag and release sets the second point at once (and places a two-point drawing).
    if (!p.kindOpen && p.drawing.points.length === 2 && Math.hypot(at.x - p.down.x, at.y - p.down.y) >= MOVE_START) advance(p, p.drawing.points[1]);
    return undefined;
  }

  const modeOf = (fields) => {
    const p = {
      name: 'placing', ids: [], ...fields,
      preview: () => p.drawing,
      move: (event, at) => move(p, event, at),
      up: (event, at) => up(p, event, at),
      cancel: () => s.redraw(),
    };
    return p;
  };

  return {
    /** A press on the plot with the tool: starts a drawing or gives the one being placed its next point. */
    press(event, at) {
      const current = s.modes.is('placing') ? s.modes.current() : null;
      if (current?.freehand) return;
      const kind = s.tool();
      const spec = TOOLS[kind];
      const point = s.pointer.dataAt(at, s.pointer.magnetOf(event), spec.place === 'freehand');
      if (!point) return;
      const create = creatorOf(kind, s.variant);
      if (create) {
        // Press, drag and release: the tool makes the drawing from the two ends.
        const drawing = newDrawing(kind, [point, { ...point }], s.toolStyle(), s.startStyle);
        const p = s.modes.enter(modeOf({ drawing, style: drawing.style, create, press: { x: at.x, y: at.y, t: point.time, p: point.price } }));
        p.drawing = created(p, p.press);
        s.plot.setPointerCapture?.(event.pointerId);
        s.redraw();
        return;
      }
      if (spec.place === 1) {
        const coords = s.layer.coords();
        const made = spec.init?.({ t: point.time, p: point.price }, { interval: s.index().interval, priceSpan: Math.abs(coords.price(0) - coords.price(coords.height)) });
        const points = made ? made.anchors.map((a) => ({ time: a.t, price: a.p })) : [point];
        finish(modeOf({ drawing: newDrawing(kind, points, { ...s.toolStyle(), ...made?.style }, s.startStyle) }));
        return;
      }
      if (!current) {
        const points = spec.place === 'freehand' ? [point] : [point, { ...point }];
        const p = s.modes.enter(modeOf({
          drawing: newDrawing(kind, points, s.toolStyle(), s.startStyle), down: at, kindOpen: spec.place === 'open', freehand: spec.place === 'freehand', last: at,
        }));
        s.plot.setPointerCapture?.(event.pointerId);
        s.redraw();
        if (p.freehand) p.pressed = true;
        return;
      }
      if (current.kindOpen) {
        // The second press of a double click adds no point.
        if (Math.hypot(at.x - current.last.x, at.y - current.last.y) < MOVE_START) return;
        current.last = at;
        const points = [...current.drawing.points];
        points[points.length - 1] = point;
        current.drawing = { ...current.drawing, points: [...points, { ...point }] };
        s.redraw();
        return;
      }
      advance(current, point);
    },
    /** Places the drawing being placed with the points it has (an open path's double click or Enter). */
    finish() {
      if (s.modes.is('placing')) finish(s.modes.current());
    },
    /** Whether an open path is being placed. */
    open: () => s.modes.is('placing') && !!s.modes.current().kindOpen,
  };
}
