// Per-timeframe views of a backtest chart: each timeframe's revealed bars seen as chart bars,
// made only for the bars asked for (the rendered window), so a year of minutes holds no chart bar
// object per minute.

/** A source or aggregated bar [timeMs, open, high, low, close] as a chart bar. */
export const toChartBar = (bar) => ({ time: Math.floor(bar[0] / 1000), open: bar[1], high: bar[2], low: bar[3], close: bar[4] });

/**
 * The chart bars {time (Unix seconds), open, high, low, close} of `bars`, read from them when asked:
 * a bar still forming (changed in place) and bars appended later are seen as they are now. Answers
 * the array calls its readers make (length, at, slice, iteration) with new chart bars, and `time(i)`.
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
    const bar = this.#bars[i];
    return bar ? Math.floor(bar[0] / 1000) : null;
  }

  at(i) {
    const bar = this.#bars.at(i);
    return bar ? toChartBar(bar) : undefined;
  }

  slice(from, to) {
    return this.#bars.slice(from, to).map(toChartBar);
  }

  *[Symbol.iterator]() {
    for (const bar of this.#bars) yield toChartBar(bar);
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
