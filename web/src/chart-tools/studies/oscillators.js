// Oscillators of their own pane: RSI with Wilder's smoothing and MACD from exponential averages.
import { averageFrom, emaAlpha, exponential, wilderAlpha } from './averages.js';

/** RSI of a value series over `length` changes: 100 − 100 / (1 + average gain / average loss). */
export function rsi(values, length) {
  const n = values.length;
  const gains = new Float64Array(n).fill(NaN);
  const losses = new Float64Array(n).fill(NaN);
  for (let i = 1; i < n; i += 1) {
    const change = values[i] - values[i - 1];
    gains[i] = change > 0 ? change : 0;
    losses[i] = change < 0 ? -change : 0;
  }
  const wilder = (series) => exponential(series, length, wilderAlpha(length));
  const gain = averageFrom(gains, 1, wilder);
  const loss = averageFrom(losses, 1, wilder);
  const out = new Float64Array(n).fill(NaN);
  for (let i = 0; i < n; i += 1) {
    if (!Number.isFinite(gain[i]) || !Number.isFinite(loss[i])) continue;
    out[i] = loss[i] === 0 ? 100 : 100 - 100 / (1 + gain[i] / loss[i]);
  }
  return out;
}

/** MACD = EMA(fast) − EMA(slow) of the close; Signal = EMA(signal) of MACD; Histogram = MACD − Signal. */
export function macd(closes, fastLength, slowLength, signalLength) {
  const n = closes.length;
  const fast = exponential(closes, fastLength, emaAlpha(fastLength));
  const slow = exponential(closes, slowLength, emaAlpha(slowLength));
  const line = new Float64Array(n);
  for (let i = 0; i < n; i += 1) line[i] = fast[i] - slow[i];
  const first = Math.max(fastLength, slowLength) - 1;
  const signal = averageFrom(line, first, (values) => exponential(values, signalLength, emaAlpha(signalLength)));
  const histogram = new Float64Array(n);
  for (let i = 0; i < n; i += 1) histogram[i] = line[i] - signal[i];
  return [histogram, line, signal];
}
