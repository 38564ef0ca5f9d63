// Oscillators of their own pane: RSI with Wilder's smoothing and MACD from exponential averages.
import { averageState, emaAlpha, pushExponential, wilderAlpha } from './averages.js';

/** RSI of the source over `length` changes: 100 − 100 / (1 + average gain / average loss). */
export const rsiWalk = {
  lines: 1,
  source: (o) => o.src,
  start: () => ({ gain: averageState(), loss: averageState() }),
  walk(candles, o, { src, lines: [out] }, from, to, state) {
    const { length } = o;
    const alpha = wilderAlpha(length);
    for (let i = from; i < to; i += 1) {
      if (i === 0) {
        out[i] = NaN;
        continue;
      }
      const change = src[i] - src[i - 1];
      const gain = pushExponential(state.gain, change > 0 ? change : 0, length, alpha);
      const loss = pushExponential(state.loss, change < 0 ? -change : 0, length, alpha);
      out[i] = !Number.isFinite(gain) ? NaN : loss === 0 ? 100 : 100 - 100 / (1 + gain / loss);
    }
  },
};

/** MACD = EMA(fast) − EMA(slow) of the close; Signal = EMA(signal) of MACD; Histogram = MACD − Signal. */
export const macdWalk = {
  lines: 3,
  source: () => 'close',
  start: () => ({ fast: averageState(), slow: averageState(), signal: averageState() }),
  walk(candles, o, { src, lines: [histogram, line, signal] }, from, to, state) {
    const { fastLength, slowLength, signalLength } = o;
    for (let i = from; i < to; i += 1) {
      const fast = pushExponential(state.fast, src[i], fastLength, emaAlpha(fastLength));
      const slow = pushExponential(state.slow, src[i], slowLength, emaAlpha(slowLength));
      line[i] = fast - slow;
      signal[i] = Number.isFinite(line[i]) ? pushExponential(state.signal, line[i], signalLength, emaAlpha(signalLength)) : NaN;
      histogram[i] = line[i] - signal[i];
    }
  },
};
