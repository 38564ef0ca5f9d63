// Moving averages of a value series. Each is a walk that carries a small state, so a cached
// result can be resumed from the state it had before its last value and give exactly the numbers
// a walk from the first value gives.

/** The state of an average before its first value. */
export const newAverageState = () => ({ sum: 0, value: NaN });

/** Simple moving average over `length` values, for indexes from..to-1. */
export function runSma(values, length, out, from, to, state) {
  let sum = state.sum;
  for (let i = from; i < to; i += 1) {
    sum += values[i];
    if (i >= length) sum -= values[i - length];
    out[i] = i >= length - 1 ? sum / length : NaN;
  }
  state.sum = sum;
}

/**
 * Exponential average with weight `alpha`, seeded with the simple average of the first `length`
 * values: value = (x − previous) × alpha + previous.
 */
export function runExponential(values, length, alpha, out, from, to, state) {
  let { sum, value } = state;
  for (let i = from; i < to; i += 1) {
    if (i < length) {
      sum += values[i];
      value = i === length - 1 ? sum / length : NaN;
    } else {
      value = (values[i] - value) * alpha + value;
    }
    out[i] = value;
  }
  state.sum = sum;
  state.value = value;
}

export const emaAlpha = (length) => 2 / (length + 1);
/** Wilder's smoothing (RMA), used by RSI and ATR. */
export const wilderAlpha = (length) => 1 / length;

/** Simple moving average of a whole series. */
export function sma(values, length) {
  const out = new Float64Array(values.length);
  runSma(values, length, out, 0, values.length, newAverageState());
  return out;
}

/** Exponential average of a whole series with a given weight. */
export function exponential(values, length, alpha) {
  const out = new Float64Array(values.length);
  runExponential(values, length, alpha, out, 0, values.length, newAverageState());
  return out;
}

/**
 * An average over the part of a series that starts at `first` (values before it are not
 * defined), written at the same indexes of a whole-length result that is NaN before.
 */
export function averageFrom(values, first, average) {
  const out = new Float64Array(values.length).fill(NaN);
  if (first < values.length) out.set(average(values.subarray(first)), first);
  return out;
}
