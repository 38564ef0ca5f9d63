// True range and the average true range (Wilder's smoothing of the true range).
import { averageState, pushExponential, wilderAlpha } from './averages.js';

/** True range of candle i: the largest of high − low and the distances from the previous close. */
export function trueRange(candles, i) {
  const { high, low } = candles[i];
  if (i === 0) return high - low;
  const prev = candles[i - 1].close;
  return Math.max(high - low, Math.abs(high - prev), Math.abs(low - prev));
}

/** ATR over `length` candles. */
export const atrWalk = {
  lines: 1,
  start: averageState,
  walk(candles, o, { lines: [out] }, from, to, state) {
    const alpha = wilderAlpha(o.length);
    for (let i = from; i < to; i += 1) out[i] = pushExponential(state, trueRange(candles, i), o.length, alpha);
  },
};
