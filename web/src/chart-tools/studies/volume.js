// Studies of the traded volume: the source volume itself and VWAP restarted each trading day.

/** True when there are candles, every volume is a finite number of at least 0 and one is above 0. */
export function hasVolume(candles) {
  if (!candles?.length) return false;
  let some = false;
  for (const { volume } of candles) {
    if (!Number.isFinite(volume) || volume < 0) return false;
    if (volume > 0) some = true;
  }
  return some;
}

/** Each candle's volume, and whether it was an up bar (close at least open). */
export const volumeWalk = {
  lines: 1,
  directions: true,
  start: () => ({}),
  walk(candles, o, { lines: [out], up }, from, to) {
    for (let i = from; i < to; i += 1) {
      out[i] = candles[i].volume;
      up[i] = candles[i].close >= candles[i].open ? 1 : 0;
    }
  },
};

/** VWAP of (high + low + close) / 3 weighted by volume, restarted when the day key of the time changes. */
export const vwapWalk = {
  lines: 1,
  start: () => ({ day: null, weighted: 0, volume: 0 }),
  walk(candles, o, { lines: [out] }, from, to, state, { dayKey }) {
    for (let i = from; i < to; i += 1) {
      const c = candles[i];
      const key = dayKey(c.time);
      if (key !== state.day) {
        state.day = key;
        state.weighted = 0;
        state.volume = 0;
      }
      state.weighted += ((c.high + c.low + c.close) / 3) * c.volume;
      state.volume += c.volume;
      out[i] = state.volume > 0 ? state.weighted / state.volume : NaN;
    }
  },
};
