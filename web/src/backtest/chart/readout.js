// The readout line above the chart: the open, high, low and close of the candle under the
// crosshair, written at most once per paint frame and held back while the trader pans or zooms.

export const READOUT_HINT = 'Move the crosshair for precise chart time and OHLC · scroll to zoom · drag to pan';

/** "O 1.00 H 2.00 L 0.50 C 1.50", led by the time label and " · " when one is given; the hint without a candle. */
export function replayReadoutText(bar, timeLabel = '') {
  if (!bar || !Number.isFinite(bar.open)) return READOUT_HINT;
  const values = `O ${bar.open.toFixed(2)} H ${bar.high.toFixed(2)} L ${bar.low.toFixed(2)} C ${bar.close.toFixed(2)}`;
  return timeLabel ? `${timeLabel} · ${values}` : values;
}

/**
 * A readout writing into `element()`: `show(bar)` hears every crosshair move, the text is written
 * on the next frame unless `interacting()`; `flush()` writes what waited (at an interaction's end).
 */
export function createReadout({ element, interacting = () => false, frame = (fn) => requestAnimationFrame(fn) }) {
  let pending = null;
  let waiting = false;
  let scheduled = false;

  const write = () => {
    scheduled = false;
    if (!waiting) return;
    if (interacting()) return;
    waiting = false;
    const el = element();
    if (el) el.textContent = replayReadoutText(pending);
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
