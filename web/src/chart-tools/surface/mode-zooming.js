// Zooming: the Zoom in mode's box from a press to the release. A box of at least 8 × 8 px zooms
// to its times and prices, keeping the view it replaces for Zoom out; the mode ends either way.
// Cancelling drops the box.
import { createZoomStack, zoomView } from '../engine/index.js';
import { paintBox } from './painter.js';

const boxOf = (a, b) => ({ left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) });

/** The zoom box over the surface `s` ({chart, series, layer, plot, modes, setUtility, redraw, onUtility}). */
export function createZoomBox(s) {
  const stack = createZoomStack();

  function end(g, at) {
    s.modes.leave(g);
    const coords = s.layer.coords();
    const view = coords && zoomView(coords, g.start.x, g.start.y, at.x, at.y);
    if (view) {
      const priceScale = s.series.priceScale();
      stack.push({ range: s.chart.timeScale().getVisibleLogicalRange(), prices: priceScale.getVisibleRange(), autoScale: priceScale.options().autoScale });
      s.chart.timeScale().setVisibleLogicalRange({ from: view.from, to: view.to });
      priceScale.setAutoScale(false);
      priceScale.setVisibleRange({ from: view.low, to: view.high });
    }
    s.setUtility(null);
  }

  return {
    press(event, at) {
      const g = s.modes.enter({
        name: 'zooming', pointerId: event.pointerId, start: at, box: null, ids: [],
        move(e, point) {
          g.box = boxOf(g.start, point);
          s.redraw();
        },
        up: (e, point) => end(g, point),
        overlay: (context) => {
          if (g.box) paintBox(context, g.box, true);
        },
        cancel: () => s.redraw(),
      });
      s.plot.setPointerCapture?.(event.pointerId);
    },
    /** Restores the view before the last zoom; answers whether there was one. */
    zoomOut() {
      const view = stack.pop();
      if (!view) return false;
      if (view.range) s.chart.timeScale().setVisibleLogicalRange(view.range);
      const priceScale = s.series.priceScale();
      if (view.autoScale || !view.prices) priceScale.setAutoScale(true);
      else priceScale.setVisibleRange(view.prices);
      s.onUtility();
      s.redraw();
      return true;
    },
    depth: () => stack.size(),
  };
}
