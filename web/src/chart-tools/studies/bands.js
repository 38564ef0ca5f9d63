// Bollinger Bands: the simple average of the close over `length` plus and minus `mult`
// population standard deviations of the same window.

// The window sums are taken about a reference price that is reset to the current value every
// `length` bars (the window is then summed afresh), so long series keep neither the drift of a
// running sum nor the cancellation of a raw sum of squares.
export function bollinger(closes, length, mult) {
  const n = closes.length;
  const upper = new Float64Array(n).fill(NaN);
  const basis = new Float64Array(n).fill(NaN);
  const lower = new Float64Array(n).fill(NaN);
  let ref = 0;
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; i += 1) {
    if (i % length === 0) {
      ref = closes[i];
      s1 = 0;
      s2 = 0;
      for (let j = Math.max(0, i - length + 1); j <= i; j += 1) {
        const d = closes[j] - ref;
        s1 += d;
        s2 += d * d;
      }
    } else {
      const d = closes[i] - ref;
      s1 += d;
      s2 += d * d;
      if (i >= length) {
        const old = closes[i - length] - ref;
        s1 -= old;
        s2 -= old * old;
      }
    }
    if (i < length - 1) continue;
    const mean = s1 / length;
    const deviation = Math.sqrt(Math.max(0, s2 / length - mean * mean));
    basis[i] = ref + mean;
    upper[i] = basis[i] + mult * deviation;
    lower[i] = basis[i] - mult * deviation;
  }
  return [upper, basis, lower];
}
