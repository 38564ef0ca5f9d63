// The data of the derived chart styles, computed from candles {time, open, high, low, close}.

/** Heikin Ashi candles: averaged closes, opens carried from the previous averaged candle. */
export function heikinAshiBars(candles) {
  const out = new Array(candles.length);
  let previous = null;
  for (let i = 0; i < candles.length; i += 1) {
    const c = candles[i];
    const close = (c.open + c.high + c.low + c.close) / 4;
    const open = previous ? (previous.open + previous.close) / 2 : (c.open + c.close) / 2;
    previous = { time: c.time, open, high: Math.max(c.high, open, close), low: Math.min(c.low, open, close), close };
    out[i] = previous;
  }
  return out;
}

/**
 * Hollow candles: the colour rises when the close is at least the previous close (the first
 * candle compares with its own open); the body is hollow when the close is at least the open.
 */
export function hollowBars(candles, up, down) {
  const out = new Array(candles.length);
  for (let i = 0; i < candles.length; i += 1) {
    const c = candles[i];
    const colour = c.close >= (i ? candles[i - 1].close : c.open) ? up : down;
    out[i] = { time: c.time, open: c.open, high: c.high, low: c.low, close: c.close, color: c.close >= c.open ? 'rgba(0,0,0,0)' : colour, borderColor: colour, wickColor: colour };
  }
  return out;
}

/** Columns: the close as a column in the rising or falling colour by close against open. */
export const columnBars = (candles, up, down) => candles.map((c) => ({ time: c.time, value: c.close, color: c.close >= c.open ? up : down }));

/** The closes as line points. */
export const closePoints = (candles) => candles.map((c) => ({ time: c.time, value: c.close }));

