// Bars held in one Float64Array, six words a bar (start time in ms, open, high, low, close and
// volume, NaN where the feed gave none), oldest first, read by index: a year of
// one-minute source bars, or a timeframe's bars folded from them, is one array rather than one
// array per bar. Six words are the place of one 48-byte candle record, so the records the host
// sends become bars where they lie (`overRecords`).

const STRIDE = 6;
const FIRST_ROOM = 64;

export class PackedBars {
  // The words live in one holder that growth refills, so a prefix view keeps reading them.
  #store;

  /** `room`: bars to make room for at once (the array grows as bars are pushed). */
  constructor(room = 0, store = { words: new Float64Array(room * STRIDE) }, length = 0) {
    this.#store = store;
    this.length = length;
  }

  /**
   * Bars laid over `words` (candle records, six words each, whose first word is not yet a time in
   * ms), taking that array over: the records `keep(i)` accepts move forward in place, their first
   * word replaced by `timeMs(i)`. `keep(i, at)` is told where the record's words start in `words`;
   * both are asked about record `i` before anything is written over it. A read whose records come
   * in pieces goes on from where it stopped: `from` records already looked at, of which `kept` were
   * kept (the last answer's length).
   */
  static overRecords(words, count, { keep, timeMs, from = 0, kept = 0 }) {
    let length = kept;
    for (let i = from, at = from * STRIDE; i < count; i += 1, at += STRIDE) {
      if (!keep(i, at)) continue;
      const ms = timeMs(i);
      const to = length * STRIDE;
      // Word by word: a copyWithin call per record costs more than the five moves it makes.
      if (to !== at) {
        words[to + 1] = words[at + 1];
        words[to + 2] = words[at + 2];
        words[to + 3] = words[at + 3];
        words[to + 4] = words[at + 4];
        words[to + 5] = words[at + 5];
      }
      words[to] = ms;
      length += 1;
    }
    return new PackedBars(0, { words }, length);
  }

  /** Start of bar `i` in ms. */
  timeMs(i) {
    return this.#store.words[i * STRIDE];
  }

  open(i) {
    return this.#store.words[i * STRIDE + 1];
  }

  high(i) {
    return this.#store.words[i * STRIDE + 2];
  }

  low(i) {
    return this.#store.words[i * STRIDE + 3];
  }

  close(i) {
    return this.#store.words[i * STRIDE + 4];
  }

  /** Volume of bar `i`, NaN when the feed gave none. */
  volume(i) {
    return this.#store.words[i * STRIDE + 5];
  }

  /** Bar `i` as the engine and the chart take it: {time (Unix seconds), open, high, low, close, volume when known}. */
  candle(i) {
    const w = this.#store.words;
    const at = i * STRIDE;
    const candle = { time: Math.floor(w[at] / 1000), open: w[at + 1], high: w[at + 2], low: w[at + 3], close: w[at + 4] };
    if (Number.isFinite(w[at + 5])) candle.volume = w[at + 5];
    return candle;
  }

  /** Appends a bar after the last one. */
  push(ms, open, high, low, close, volume = Number.NaN) {
    if ((this.length + 1) * STRIDE > this.#store.words.length) this.#grow(Math.max(FIRST_ROOM, this.length * 2));
    const w = this.#store.words;
    const at = this.length * STRIDE;
    w[at] = ms;
    w[at + 1] = open;
    w[at + 2] = high;
    w[at + 3] = low;
    w[at + 4] = close;
    w[at + 5] = volume;
    this.length += 1;
  }

  /** Folds a later bar's high, low, close and volume into the last bar (a candle still forming). */
  foldIntoLast(high, low, close, volume = Number.NaN) {
    const w = this.#store.words;
    const at = (this.length - 1) * STRIDE;
    if (high > w[at + 2]) w[at + 2] = high;
    if (low < w[at + 3]) w[at + 3] = low;
    w[at + 4] = close;
    w[at + 5] += volume;
  }

  /**
   * The first `length` bars as a view over the same words, bars pushed here later included: its
   * `length` may be raised up to this one's. A view is only read, never pushed to.
   */
  prefix(length) {
    return new PackedBars(0, this.#store, Math.min(length, this.length));
  }

  #grow(room) {
    const grown = new Float64Array(room * STRIDE);
    grown.set(this.#store.words.subarray(0, this.length * STRIDE));
    this.#store.words = grown;
  }
}

/**
 * The last index among `count` ascending times whose time is at or before `limit`, or -1 when every
 * one is later; `timeAt(i)` reads the i-th time in the same unit as `limit`.
 */
export function lastIndexAtOrBefore(count, timeAt, limit) {
  let lo = 0;
  let hi = count - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (timeAt(mid) <= limit) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/** The index of the last bar at or before a time (Unix seconds), or -1 when every bar is later. */
export function lastBarAtOrBefore(bars, seconds) {
  return lastIndexAtOrBefore(bars.length, (index) => bars.timeMs(index), seconds * 1000);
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
