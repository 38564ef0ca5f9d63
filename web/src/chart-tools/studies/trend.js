// Supertrend: bands of `factor` ATRs about the bar's middle (hl2) that only tighten while the
// trend holds; the trend turns up when the close crosses the upper band and down when it crosses
// the lower one. Drawn as an Uptrend line (the lower band) and a Downtrend line (the upper band).
import { atr } from './volatility.js';

export function supertrend(candles, length, factor) {
  const n = candles.length;
  const range = atr(candles, length);
  const up = new Float64Array(n).fill(NaN);
  const down = new Float64Array(n).fill(NaN);
  let upper = NaN;
  let lower = NaN;
  let rising = false;
  for (let i = 0; i < n; i += 1) {
    if (!Number.isFinite(range[i])) continue;
    const { high, low, close } = candles[i];
    const middle = (high + low) / 2;
    const rawUpper = middle + factor * range[i];
    const rawLower = middle - factor * range[i];
    const started = Number.isFinite(upper);
    const prevClose = i > 0 ? candles[i - 1].close : close;
    const nextLower = !started || rawLower > lower || prevClose < lower ? rawLower : lower;
    const nextUpper = !started || rawUpper < upper || prevClose > upper ? rawUpper : upper;
    if (!started) rising = false;
    else if (rising) rising = close >= nextLower;
    else rising = close > nextUpper;
    upper = nextUpper;
    lower = nextLower;
    if (rising) up[i] = lower;
    else down[i] = upper;
  }
  return [up, down];
}
