// Supertrend: bands of `factor` ATRs about the candle's middle (hl2) that only tighten while the
// trend holds; the trend turns up when the close crosses the upper band and down when it crosses
// the lower one. Drawn as an Uptrend line (the lower band) and a Downtrend line (the upper band).
import { averageState, pushExponential, wilderAlpha } from './averages.js';
import { trueRange } from './volatility.js';

export const supertrendWalk = {
  lines: 2,
  start: () => ({ atr: averageState(), upper: NaN, lower: NaN, rising: false }),
  walk(candles, o, { lines: [up, down] }, from, to, state) {
    const { length, factor } = o;
    const alpha = wilderAlpha(length);
    for (let i = from; i < to; i += 1) {
      const range = pushExponential(state.atr, trueRange(candles, i), length, alpha);
      up[i] = NaN;
      down[i] = NaN;
      if (!Number.isFinite(range)) continue;
      const { high, low, close } = candles[i];
      const middle = (high + low) / 2;
      const rawUpper = middle + factor * range;
      const rawLower = middle - factor * range;
      const started = Number.isFinite(state.upper);
      const prevClose = i > 0 ? candles[i - 1].close : close;
      const lower = !started || rawLower > state.lower || prevClose < state.lower ? rawLower : state.lower;
      const upper = !started || rawUpper < state.upper || prevClose > state.upper ? rawUpper : state.upper;
      if (!started) state.rising = false;
      else if (state.rising) state.rising = close >= lower;
      else state.rising = close > upper;
      state.upper = upper;
      state.lower = lower;
      if (state.rising) up[i] = lower;
      else down[i] = upper;
    }
  },
};
