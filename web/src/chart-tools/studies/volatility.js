// True range and the average true range (Wilder's smoothing of the true range).
import { averageFrom, exponential, wilderAlpha } from './averages.js';

/** True range: the largest of high − low and the distances of high and low from the previous close. */
export function trueRange(candles) {
  const out = new Float64Array(candles.length);
  for (let i = 0; i < candles.length; i += 1) {
    const { high, low } = candles[i];
    if (i === 0) {
      out[i] = high - low;
      continue;
    }
    const prev = candles[i - 1].close;
    out[i] = Math.max(high - low, Math.abs(high - prev), Math.abs(low - prev));
  }
  return out;
}

/** ATR over `length` bars. */
export const atr = (candles, length) =>
  averageFrom(trueRange(candles), 0, (values) => exponential(values, length, wilderAlpha(length)));
