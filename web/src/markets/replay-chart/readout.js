// The readout line above the chart: the open, high, low and close of the candle under the
// crosshair, written at most once per paint frame and held back while the trader pans or zooms.
import { formatPrice } from '../price-format.js';

export const READOUT_HINT = 'Move the crosshair for precise chart time and OHLC · scroll to zoom · drag to pan';

/**
 * "O 1.09654 H 1.09700 L 1.09600 C 1.09688" at the precision of `symbol`, led by the time label and
 * " · " when one is given; the hint without a candle.
 */
export function replayReadoutText(bar, timeLabel = '', symbol = '') {
  if (!bar || !Number.isFinite(bar.open)) return READOUT_HINT;
  const p = (v) => formatPrice(v, symbol);
  const values = `O ${p(bar.open)} H ${p(bar.high)} L ${p(bar.low)} C ${p(bar.close)}`;
  return timeLabel ? `${timeLabel} · ${values}` : values;
}

/**
 * A readout writing into `element()`: `show(bar)` hears every crosshair move, the text is written
 * on the next frame unless `interacting()`; `flush()` writes what waited (at an interaction's end).
 */
export function createReadout({ element, symbol = '', interacting = () => false, frame = (fn) => requestAnimationFrame(fn) }) {
  let pending = null;
  let waiting = false;
  let scheduled = false;

  const write = () => {
    scheduled = false;
    if (!waiting) return;
    if (interacting()) return;
    waiting = false;
    const el = element();
    if (el) el.textContent = replayReadoutText(pending, '', symbol);
  };

  return {
    show(bar) {
      pending = bar;
      waiting = true;
      if (scheduled) return;
      scheduled = true;
      frame(write);
    },
    flush: write,
  };
}
