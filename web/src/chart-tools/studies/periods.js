// Previous Daily and Weekly OHLC: the open, high, low and close of completed periods. Days are
// the host's trading days (UTC days without one); weeks start where the chart's weekly candles
// start, on the Monday of the New York calendar week.
import { newYorkWeekStartMs } from '../../lib/index.js';
import { perHour } from './local-time.js';

const PARTS = ['Open', 'High', 'Low', 'Close'];

/** The period key of a time (seconds): a trading-day key, or for weeks the week's Monday. */
export function periodKeyOf(period, dayKey) {
  if (period !== 'week') return dayKey ?? ((seconds) => Math.floor(seconds / 86_400));
  // New York's midnight falls on a whole UTC hour: one look-up per hour of candles.
  return perHour(newYorkWeekStartMs);
}

export function periodState(period, history, dayKey) {
  return { keyOf: periodKeyOf(period, dayKey), history, current: null, closed: [] };
}

export function consumePeriod(state, candle) {
  const key = state.keyOf(candle.time);
  const current = state.current;
  if (current && current.key === key) {
    if (candle.high > current.high) current.high = candle.high;
    if (candle.low < current.low) current.low = candle.low;
    current.close = candle.close;
    return;
  }
  if (current) {
    // The first period seen may have begun before the first candle: it is never kept.
    if (!current.first) state.closed.push({ ...current, end: candle.time });
    if (state.closed.length > state.history) state.closed.shift();
  }
  state.current = {
    key, first: !current, start: candle.time,
    open: candle.open, high: candle.high, low: candle.low, close: candle.close,
  };
}

export const copyPeriodState = (state) => ({
  ...state, current: state.current && { ...state.current }, closed: [...state.closed],
});

/** Four lines per closed period, named "Previous Daily Open" and so on. */
export function periodItems(state, word) {
  return state.closed.flatMap((p) =>
    PARTS.map((part, plot) => {
      const price = p[part.toLowerCase()];
      return { start: p.start, end: p.end, high: price, low: price, plot, name: `Previous ${word} ${part}` };
    }));
}
