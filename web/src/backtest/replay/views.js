// Per-timeframe views of a backtest chart: the chart bars of each timeframe's revealed bars,
// converted once per session and extended as the present moves forward.

const PREPARED_WINDOW = 380;

/** A source or aggregated bar [timeMs, open, high, low, close] as a chart bar. */
export const toChartBar = (bar) => ({ time: Math.floor(bar[0] / 1000), open: bar[1], high: bar[2], low: bar[3], close: bar[4] });

// A new view's chart bars are made in one pass, into an array of their final length.
function freshView(key, bars) {
  return {
    key, bars, data: bars.map(toChartBar), windowStart: null, windowEnd: null,
    preparedWindowStart: 0, preparedWindowEnd: -1, preparedWindow: [],
  };
}

/**
 * The view of a timeframe for its revealed bars, kept in `views` (a Map by timeframe text):
 * rebuilt when the bar list is another one or has shrunk, otherwise the last chart bar is
 * refreshed in place (the newest bar is still forming) and new bars are appended.
 */
export function ensureTimeframeView(views, key, bars) {
  let view = views.get(key);
  if (!view || view.bars !== bars || bars.length < view.data.length) {
    view = freshView(key, bars);
    views.set(key, view);
  }
  const { data } = view;
  if (data.length) Object.assign(data[data.length - 1], toChartBar(bars[data.length - 1]));
  for (let i = data.length; i < bars.length; i += 1) data.push(toChartBar(bars[i]));
  view.preparedWindowStart = Math.max(0, data.length - PREPARED_WINDOW);
  view.preparedWindowEnd = data.length - 1;
  view.preparedWindow = data.slice(view.preparedWindowStart);
  return view;
}
