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
export function sourceVolume(candles) {
  const values = new Float64Array(candles.length);
  const up = new Uint8Array(candles.length);
  for (let i = 0; i < candles.length; i += 1) {
    values[i] = candles[i].volume;
    up[i] = candles[i].close >= candles[i].open ? 1 : 0;
  }
  return { values, up };
}

/** VWAP of (high + low + close) / 3 weighted by volume, restarted when `dayKey` of the time changes. */
export function vwap(candles, dayKey) {
  const out = new Float64Array(candles.length).fill(NaN);
  let day;
  let weighted = 0;
  let volume = 0;
  for (let i = 0; i < candles.length; i += 1) {
    const c = candles[i];
    const key = dayKey(c.time);
    if (i === 0 || key !== day) {
      day = key;
      weighted = 0;
      volume = 0;
    }
    weighted += ((c.high + c.low + c.close) / 3) * c.volume;
    volume += c.volume;
    if (volume > 0) out[i] = weighted / volume;
  }
  return out;
}
