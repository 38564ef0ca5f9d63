// The workspace's memory of source bars, keyed profile | symbol | first | last requested ms: the
// engine reads its conversion rates there, so a market's appended candles must stay in it.

// How often each memory was told to forget: a read begun before a forget may hold the old candles.
const forgets = new WeakMap();

/** Drops the profile's entries (of one market when `symbol` is given). */
export function forgetCandles(memory, profileId, symbol = null) {
  forgets.set(memory, (forgets.get(memory) ?? 0) + 1);
  for (const key of [...memory.keys()]) {
    const [id, s] = key.split('|');
    if (id === profileId && (!symbol || s === symbol)) memory.delete(key);
  }
}

/**
 * Keeps a market's bars after newer candles were appended to them: the market's older entries go
 * and the grown bars stand under the range they now cover, through `toMs`.
 */
export function rememberAppendedCandles(memory, profileId, symbol, bars, toMs) {
  forgetCandles(memory, profileId, symbol);
  if (bars.length) memory.set(`${profileId}|${symbol}|${bars[0][0]}|${toMs}`, bars);
}

/**
 * The bars under `key`: remembered ones, or `read()`'s (a promise of bars), kept when there are any
 * and nothing was forgotten while they were read.
 */
export async function readRemembered(memory, key, read) {
  if (memory.has(key)) return memory.get(key);
  const forgotten = forgets.get(memory);
  const bars = await read();
  if (bars.length && forgets.get(memory) === forgotten) memory.set(key, bars);
  return bars;
}
