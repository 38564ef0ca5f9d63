// Per-timeframe views of a backtest chart: each timeframe's revealed bars seen as chart bars,
// made only for the bars asked for (the rendered window), so a year of minutes holds no chart bar
// object per minute.

/**
 * The chart bars {time (Unix seconds), open, high, low, close} of `bars` (PackedBars), read from them
 * when asked: a bar still forming (changed in place) and bars appended later are seen as they are now.
 * Answers the array calls its readers make (length, at, slice, iteration) with new chart bars, and `time(i)`.
 */
export class ChartTimeline {
  #bars;

  constructor(bars) {
    this.#bars = bars;
  }

  get length() {
    return this.#bars.length;
  }

  /** The time of bar `i` (Unix seconds), or null outside the bars. */
  time(i) {
    return i >= 0 && i < this.#bars.length ? Math.floor(this.#bars.timeMs(i) / 1000) : null;
  }

  at(i) {
    const index = i < 0 ? this.#bars.length + i : i;
    return index >= 0 && index < this.#bars.length ? this.#bars.candle(index) : undefined;
  }

  slice(from, to) {
    const { length } = this.#bars;
    const clamp = (at, fallback) => (at === undefined ? fallback : Math.max(0, Math.min(length, at < 0 ? length + at : at)));
    const out = [];
    for (let i = clamp(from, 0), end = clamp(to, length); i < end; i += 1) out.push(this.#bars.candle(i));
    return out;
  }

  *[Symbol.iterator]() {
    for (let i = 0; i < this.#bars.length; i += 1) yield this.#bars.candle(i);
  }
}

/**
 * The view of a timeframe for its revealed bars, kept in `views` (a Map by timeframe text) while
 * the bar list is the same one (extended in place as the present moves forward); another list (a
 * move back, another source) gets a new view.
 */
export function ensureTimeframeView(views, key, bars) {
  let view = views.get(key);
  if (!view || view.bars !== bars) {
    view = { key, bars, data: new ChartTimeline(bars), windowStart: null, windowEnd: null };
    views.set(key, view);
  }
  return view;
}
