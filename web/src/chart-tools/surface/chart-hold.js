// The chart's own scrolling and scaling, held while the surface owns the pointer (a tool, a drag,
// the ruler, a zoom box) and given back as they were.

/** `keep()` answers whether something still needs the chart held when a release is asked for. */
export function createChartHold(chart, keep) {
  let held = null;
  return {
    hold() {
      if (held) return;
      const options = chart.options();
      held = { handleScroll: options.handleScroll, handleScale: options.handleScale };
      chart.applyOptions({ handleScroll: false, handleScale: false });
    },
    release() {
      if (!held || keep()) return;
      chart.applyOptions(held);
      held = null;
    },
    /** Gives the chart its options back whatever holds it (the surface goes). */
    restore() {
      if (held) chart.applyOptions(held);
      held = null;
    },
  };
}
