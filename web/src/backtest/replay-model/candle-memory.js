// The workspace's memory of source bars, keyed profile | symbol | first | last requested ms: the
// engine reads its conversion rates there, so a market's appended candles must stay in it.

// How often each memory forgot everything (key "*"), a profile (key "profile") or one of its markets
// ("profile|symbol"): a read begun before such a forget may hold the candles it dropped.
const forgets = new WeakMap();

const forgetCount = (memory, key) => forgets.get(memory)?.get(key) ?? 0;
const forgotten = (memory, key) => {
  const [profileId, symbol] = key.split('|');
  return `${forgetCount(memory, '*')}|${forgetCount(memory, profileId)}|${forgetCount(memory, `${profileId}|${symbol}`)}`;
};

function countForget(memory, counted) {
  const counts = forgets.get(memory) ?? new Map();
  forgets.set(memory, counts.set(counted, (counts.get(counted) ?? 0) + 1));
}

/** Drops the profile's entries (of one market when `symbol` is given). */
export function forgetCandles(memory, profileId, symbol = null) {
  countForget(memory, symbol ? `${profileId}|${symbol}` : profileId);
  for (const key of [...memory.keys()]) {
    const [id, s] = key.split('|');
    if (id === profileId && (!symbol || s === symbol)) memory.delete(key);
  }
}

/** Drops every entry (a market update may have changed any market's candles). */
export function forgetAllCandles(memory) {
  countForget(memory, '*');
  memory.clear();
}

/**
 * Keeps a market's bars after newer candles were appended to them: the market's older entries go
 * and the grown bars stand under the range they now cover, through `toMs`.
 */
export function rememberAppendedCandles(memory, profileId, symbol, bars, toMs) {
  forgetCandles(memory, profileId, symbol);
  if (bars.length) memory.set(`${profileId}|${symbol}|${bars.timeMs(0)}|${toMs}`, bars);
}

/**
 * The bars under `key`: remembered ones, or `read()`'s (a promise of bars), kept when there are any
 * and their market was not forgotten while they were read.
 */
export async function readRemembered(memory, key, read) {
  if (memory.has(key)) return memory.get(key);
  const before = forgotten(memory, key);
  const bars = await read();
  if (bars.length && forgotten(memory, key) === before) memory.set(key, bars);
  return bars;
}
