// Repaints asked for by a series primitive. The chart's requestUpdate is a full update: the chart
// lays itself out again, the layout asks for one more paint, and the whole chart paints twice.
// When the primitive's data changed together with the chart's own candles, the chart's paint for
// the candles refreshes the primitive's views anyway (it calls updateAllViews before drawing), so
// a repaint that follows the chart asks for nothing; only when no paint came by the next frame is
// the full update asked for then.

/** `update()` answers the primitive's requestUpdate of the moment (a no-op while detached). */
export function createChartRepaint(update) {
  let waiting = false;
  return {
    /** A full update now (a drawing dragged or edited). */
    now() {
      waiting = false;
      update()();
    },
    /** The chart's next paint, or a full update in the next frame when the chart does not paint. */
    follow() {
      if (waiting) return;
      waiting = true;
      requestAnimationFrame(() => {
        if (!waiting) return;
        waiting = false;
        update()();
      });
    },
    /** The chart refreshed the primitive's views (its updateAllViews): a repaint that follows it is done. */
    viewsUpdated() {
      waiting = false;
    },
  };
}
