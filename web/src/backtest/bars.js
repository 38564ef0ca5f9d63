// Bars held in columns (start time in ms, open, high, low, close as Float64Arrays), oldest first,
// read by index: a year of one-minute source bars, or a timeframe's bars folded from them, is five
// arrays rather than one array per bar.

const FIRST_ROOM = 64;

// The columns live in one holder that growth refills, so a prefix view keeps reading them.
const emptyColumns = (room) => ({
  time: new Float64Array(room), open: new Float64Array(room), high: new Float64Array(room),
  low: new Float64Array(room), close: new Float64Array(room),
});

export class BarColumns {
  #columns;

  /** `room`: bars to make room for at once (the columns grow as bars are pushed). */
  constructor(room = 0, columns = emptyColumns(room), length = 0) {
    this.#columns = columns;
    this.length = length;
  }

  /** Start of bar `i` in ms. */
  timeMs(i) {
    return this.#columns.time[i];
  }

  open(i) {
    return this.#columns.open[i];
  }

  high(i) {
    return this.#columns.high[i];
  }

  low(i) {
    return this.#columns.low[i];
  }

  close(i) {
    return this.#columns.close[i];
  }

  /** Bar `i` as the engine and the chart take it: {time (Unix seconds), open, high, low, close}. */
  candle(i) {
    const c = this.#columns;
    return { time: Math.floor(c.time[i] / 1000), open: c.open[i], high: c.high[i], low: c.low[i], close: c.close[i] };
  }

  /** Appends a bar after the last one. */
  push(ms, open, high, low, close) {
    const c = this.#columns;
    if (this.length === c.time.length) this.#grow(Math.max(FIRST_ROOM, this.length * 2));
    const i = this.length;
    c.time[i] = ms;
    c.open[i] = open;
    c.high[i] = high;
    c.low[i] = low;
    c.close[i] = close;
    this.length = i + 1;
  }

  /** Folds a later bar's high, low and close into the last bar (a candle still forming). */
  foldIntoLast(high, low, close) {
    const c = this.#columns;
    const i = this.length - 1;
    if (high > c.high[i]) c.high[i] = high;
    if (low < c.low[i]) c.low[i] = low;
    c.close[i] = close;
  }

  /**
   * The first `length` bars as a view over the same columns, bars pushed here later included: its
   * `length` may be raised up to this one's. A view is only read, never pushed to.
   */
  prefix(length) {
    return new BarColumns(0, this.#columns, Math.min(length, this.length));
  }

  #grow(room) {
    const c = this.#columns;
    for (const name of Object.keys(c)) {
      const grown = new Float64Array(room);
      grown.set(c[name].subarray(0, this.length));
      c[name] = grown;
    }
  }
}

/** The index of the last bar at or before a time (Unix seconds), or -1 when every bar is later. */
export function lastBarAtOrBefore(bars, seconds) {
  const ms = seconds * 1000;
  let lo = 0;
  let hi = bars.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (bars.timeMs(mid) <= ms) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/** The index of the first bar starting at or after `ms` (the length when none does). */
export function firstBarAtOrAfterMs(bars, ms) {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bars.timeMs(mid) < ms) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
