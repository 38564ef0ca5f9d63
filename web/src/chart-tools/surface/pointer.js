// Pointer positions on the plot and the data points they stand for, with the magnet.

const MAGNET_REACH = 12;

/**
 * `layer` gives the frame's coordinates; `index()`, `bars()` and `magnet()` the time index, the
 * candles and the rail's magnet of the moment.
 */
export function createPointer({ chart, plot, layer, index, bars, magnet }) {
  const pointer = {
    /** Plot pixels of an event, and whether they lie on the plot. */
    pointOf(event) {
      const rect = plot.getBoundingClientRect();
      const size = chart.paneSize(0);
      const x = event.clientX - rect.left;
      const y = event.clientY - rect.top;
      return { x, y, inside: x >= 0 && y >= 0 && x < size.width && y < size.height };
    },
    /** The magnet an event's keys give: Shift turns it off, Ctrl reverses it. */
    magnetOf(event) {
      if (event.shiftKey) return 'off';
      if (event.ctrlKey || event.metaKey) return magnet() === 'off' ? 'strong' : 'off';
      return magnet();
    },
    /**
     * A point in data space on the nearest candle's time (a whole bar's slot beyond the last one;
     * a freehand stroke keeps the pointer's own time); with the magnet on, the nearest bar's price too.
     */
    dataAt({ x, y }, mode = 'off', freehand = false) {
      const coords = layer.coords();
      if (!coords) return null;
      const candles = bars();
      let time = freehand ? coords.time(x) : index().toTime(Math.round(coords.logical(x)));
      let price = coords.price(y);
      if (mode !== 'off' && candles.length) {
        const i = Math.max(0, Math.min(candles.length - 1, Math.round(coords.logical(x))));
        const bar = candles[i];
        const nearest = [bar.open, bar.high, bar.low, bar.close].reduce((a, b) => (Math.abs(coords.y(b) - y) < Math.abs(coords.y(a) - y) ? b : a));
        if (mode === 'strong' || Math.abs(coords.y(nearest) - y) <= MAGNET_REACH) {
          time = bar.time;
          price = nearest;
        }
      }
      return { time, price };
    },
    /** A point of a creation gesture: plot pixels with the time and price there. */
    gesturePoint(event, at) {
      const point = pointer.dataAt(at, pointer.magnetOf(event));
      return point && { x: at.x, y: at.y, t: point.time, p: point.price };
    },
  };
  return pointer;
}
