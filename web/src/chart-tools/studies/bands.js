// Bollinger Bands: the simple average of the close over `length` plus and minus `mult`
// population standard deviations of the same window.
//
// The window sums are taken about a reference price that is reset to the current close every
// `length` candles (the window is then summed afresh), so long series keep neither the drift of
// a running sum nor the cancellation of a raw sum of squares; the reset depends on the index
// only, so a resumed walk sums exactly as a walk from the first candle does.
export const bollingerWalk = {
  lines: 3,
  source: () => 'close',
  start: () => ({ ref: 0, s1: 0, s2: 0 }),
  walk(candles, o, { src, lines: [upper, basis, lower] }, from, to, state) {
    const { length, mult } = o;
    let { ref, s1, s2 } = state;
    for (let i = from; i < to; i += 1) {
      if (i % length === 0) {
        ref = src[i];
        s1 = 0;
        s2 = 0;
        for (let j = Math.max(0, i - length + 1); j <= i; j += 1) {
          const d = src[j] - ref;
          s1 += d;
          s2 += d * d;
        }
      } else {
        const d = src[i] - ref;
        s1 += d;
        s2 += d * d;
        if (i >= length) {
          const old = src[i - length] - ref;
          s1 -= old;
          s2 -= old * old;
        }
      }
      if (i < length - 1) {
        upper[i] = basis[i] = lower[i] = NaN;
        continue;
      }
      const mean = s1 / length;
      const deviation = Math.sqrt(Math.max(0, s2 / length - mean * mean));
      basis[i] = ref + mean;
      upper[i] = basis[i] + mult * deviation;
      lower[i] = basis[i] - mult * deviation;
    }
    Object.assign(state, { ref, s1, s2 });
  },
};
