// Measuring: the ruler from a press (Shift on empty space, or the Measure mode) to the pointer.
// After the release the ruler stays shown until Escape, another mode or new candles clear it;
// cancelling the drag clears it at once.
import { paintRuler, rulerLines } from './measurement.js';
import { MOVE_START } from './modes.js';

/** The ruler over the surface `s` ({layer, plot, modes, bars(), precision, hold, release, redraw, onUtility}). */
export function createRuler(s) {
  let shown = null;

  function end(g, kept) {
    s.modes.leave(g);
    if (!kept || !g.started) shown = null;
    s.release();
    s.onUtility();
    s.redraw();
  }

  return {
    press(event, at) {
      const coords = s.layer.coords();
      if (!coords) return;
      const from = { logical: coords.logical(at.x), price: coords.price(at.y) };
      shown = null;
      const g = s.modes.enter({
        name: 'measuring', pointerId: event.pointerId, start: at, from, started: false, ids: [],
        move(e, point) {
          const now = s.layer.coords();
          if (Math.hypot(point.x - g.start.x, point.y - g.start.y) < MOVE_START && !g.started) return;
          g.started = true;
          const to = { logical: now.logical(point.x), price: now.price(point.y) };
          shown = { from: g.from, to, lines: rulerLines(g.from, to, s.bars(), s.precision) };
          s.redraw();
        },
        up: () => end(g, true),
        cancel: () => end(g, false),
      });
      s.hold();
      s.plot.setPointerCapture?.(event.pointerId);
    },
    /** The shown ruler's lines, or null. */
    lines: () => (shown ? shown.lines : null),
    shown: () => shown !== null,
    /** Clears a shown ruler; answers whether one was shown. */
    clear() {
      if (!shown) return false;
      shown = null;
      s.redraw();
      return true;
    },
    paint(context, coords) {
      if (shown) paintRuler(context, coords, shown);
    },
  };
}
