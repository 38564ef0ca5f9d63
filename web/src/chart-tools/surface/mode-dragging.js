// Dragging and selecting: a press on a drawing selects it and drags it (a handle moves one point,
// the body moves the drawing or the selection it belongs to; Ctrl-drag clones after 8 px, a short
// Ctrl press only toggles the selection); a Ctrl press on empty space draws a marquee that
// selects what it touches. Cancelling puts moved drawings and the selection back and drops clones.
import { applyHandle, barShift, translatePoints } from '../engine/index.js';
import { MOVE_START } from './modes.js';
import { paintBox } from './painter.js';

const CLONE_START = 8;

/** Dragging over the surface `s` ({set, layer, plot, pointer, modes, index(), tick, variant, hold, release, redraw, commit, onUtility}). */
export function createDragging(s) {
  function move(g, event, at) {
    const { set } = s;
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
      s.redraw();
      return;
    }
    if (!g.moving.length) return;
    const index = s.index();
    if (g.hit.handle >= 0) {
      const drawing = g.moving[0];
      const point = s.pointer.dataAt(at, s.pointer.magnetOf(event));
      if (!point) return;
      const moved = applyHandle(drawing, g.hit.handle, point.time, point.price, { tick: s.tick, variant: s.variant });
      set.put([{ ...drawing, points: moved.points, style: moved.style }]);
    } else {
      const coords = s.layer.coords();
      let mx = dx;
      let my = dy;
      if (event.shiftKey) {
        if (Math.abs(dx) >= Math.abs(dy)) my = 0;
        else mx = 0;
      }
      let dLogical = barShift(mx, coords.barSpacing);
      let dPrice = coords.price(g.start.y + my) - coords.price(g.start.y);
      const mode = s.pointer.magnetOf(event);
      if (mode !== 'off') {
        // The grabbed drawing's first point snaps as a placed one would; the rest keep their offsets.
        const first = (g.moving.find((d) => d.id === g.hit.id) ?? g.moving[0]).points[0];
        const [moved] = translatePoints([first], dLogical, dPrice, index);
        const snapped = s.pointer.dataAt({ x: coords.x(moved.time), y: coords.y(moved.price) }, mode);
        if (snapped) {
          dLogical = index.toLogical(snapped.time) - index.toLogical(first.time);
          dPrice = snapped.price - first.price;
        }
      }
      set.put(g.moving.map((d) => ({ ...d, points: translatePoints(d.points, dLogical, dPrice, index) })));
    }
    s.redraw();
  }

  function end(g) {
    const { set } = s;
    s.modes.leave(g);
    if (g.marquee) {
      if (g.box) {
        for (const { drawing, scene } of s.layer.entries()) {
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
    s.release();
    s.commit(g.before);
  }

  function cancel(g) {
    const { set } = s;
    set.remove(g.clones.map((c) => c.id));
    // Moved drawings go back to where they were, keeping their current lock and hide flags.
    const was = new Map(g.before.drawings.map((d) => [d.id, d]));
    set.put(g.moving.filter((d) => was.has(d.id)).map((d) => ({ ...set.byId(d.id), points: was.get(d.id).points, style: was.get(d.id).style })));
    set.selected.clear();
    for (const id of g.selectionBefore) set.selected.add(id);
    s.release();
    s.redraw();
  }

  return {
    /**
     * A press at plot point `at` with no tool: answers whether a drag or a marquee began (a press
     * on empty space without Ctrl only clears the selection and leaves the chart its pan).
     */
    press(event, at) {
      const { set } = s;
      const hit = s.layer.hitAt(at.x, at.y, event.pointerType === 'touch');
      const ctrl = event.ctrlKey || event.metaKey;
      if (!hit && !ctrl) {
        if (set.selected.size) {
          set.selected.clear();
          s.onUtility();
          s.redraw();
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
      const g = s.modes.enter({
        name: hit ? 'dragging' : 'selecting', pointerId: event.pointerId, start: at, before, selectionBefore, hit, ctrl,
        marquee: !hit, moving: movable, ids: movable.map((d) => d.id), started: false, clones: [], box: null,
        move: (e, point) => move(g, e, point),
        up: (e) => {
          if (e.pointerId === g.pointerId) end(g);
        },
        overlay: (context) => {
          if (g.box) paintBox(context, g.box, false);
        },
        cancel: () => cancel(g),
      });
      s.hold();
      s.plot.setPointerCapture?.(event.pointerId);
      s.redraw();
      return true;
    },
  };
}
