// Moving averages, walked one candle at a time from a small state, so a cached result can be
// resumed from the state it had before its last candle and give exactly the numbers a walk from
// the first candle gives.

export const emaAlpha = (length) => 2 / (length + 1);
/** Wilder's smoothing (RMA), used by RSI, ATR and Supertrend. */
export const wilderAlpha = (length) => 1 / length;

/** The state of an exponential average before its first value. */
export const averageState = () => ({ n: 0, sum: 0, value: NaN });

/**
 * One value into an exponential average with weight `alpha`, seeded with the simple average of
 * its first `length` values: value = (x − previous) × alpha + previous. Answers the new value.
 */
export function pushExponential(state, x, length, alpha) {
  state.n += 1;
  if (state.n <= length) {
    state.sum += x;
    state.value = state.n === length ? state.sum / length : NaN;
  } else {
    state.value = (x - state.value) * alpha + state.value;
  }
  return state.value;
}

/** SMA of the source over `len`: a running sum of the window. */
export const smaWalk = {
  lines: 1,
  source: (o) => o.src,
  start: () => ({ sum: 0 }),
  walk(candles, o, { src, lines: [out] }, from, to, state) {
    const length = o.len;
    let sum = state.sum;
    for (let i = from; i < to; i += 1) {
      sum += src[i];
      if (i >= length) sum -= src[i - length];
      out[i] = i >= length - 1 ? sum / length : NaN;
    }
    state.sum = sum;
  },
};

/** EMA of the source over `len`. */
export const emaWalk = {
  lines: 1,
  source: (o) => o.src,
  start: averageState,
  walk(candles, o, { src, lines: [out] }, from, to, state) {
    const alpha = emaAlpha(o.len);
    for (let i = from; i < to; i += 1) out[i] = pushExponential(state, src[i], o.len, alpha);
  },
};
