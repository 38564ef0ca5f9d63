// Aggregation of one-minute source bars [timeMs, open, high, low, close] into replay timeframes:
// the whole source at once, or the part revealed up to the replay cursor, extended bar by bar.
import { replayBucketKey } from './buckets.js';

const bulkCache = new WeakMap();
const revealedCache = new WeakMap();

function cacheFor(store, bars) {
  let byKey = store.get(bars);
  if (!byKey) {
    byKey = new Map();
    store.set(bars, byKey);
  }
  return byKey;
}

// Folds source bars [from, to] into an entry {cursor, bars, lastKey, lastBar}; the newest bar
// is changed in place, so it is the still-forming candle.
function foldInto(entry, source, from, to, spec) {
  for (let i = from; i <= to; i += 1) {
    const bar = source[i];
    const key = replayBucketKey(bar[0], spec);
    const last = entry.lastBar;
    if (last && key === entry.lastKey) {
      if (bar[2] > last[2]) last[2] = bar[2];
      if (bar[3] < last[3]) last[3] = bar[3];
      last[4] = bar[4];
    } else {
      entry.lastBar = [bar[0], bar[1], bar[2], bar[3], bar[4]];
      entry.lastKey = key;
      entry.bars.push(entry.lastBar);
    }
  }
  entry.cursor = to;
  return entry;
}

const isOwnTimeframe = (spec, sourceTimeframe) => spec.kind === 'fixed' && spec.value === sourceTimeframe;

/** Every source bar aggregated into the aggregation's bars (the source itself for its own timeframe); cached per source. */
export function aggregateReplayBars(bars, spec, sourceTimeframe = '1m') {
  if (isOwnTimeframe(spec, sourceTimeframe)) return bars;
  const byKey = cacheFor(bulkCache, bars);
  let result = byKey.get(spec.key);
  if (!result) {
    result = foldInto({ cursor: -1, bars: [], lastKey: null, lastBar: null }, bars, 0, bars.length - 1, spec).bars;
    byKey.set(spec.key, result);
  }
  return result;
}

/**
 * The aggregation's bars built from source bars 0..cursor. Moving forward folds in only the new source
 * bars; moving back starts over. The answer is the entry's own list, extended in place later.
 */
export function aggregateReplayBarsToCursor(bars, spec, cursor, sourceTimeframe = '1m') {
  const to = Math.min(bars.length - 1, Math.floor(cursor));
  const byKey = cacheFor(revealedCache, bars);
  let entry = byKey.get(spec.key);
  if (!entry || to < entry.cursor) {
    entry = { cursor: -1, bars: [], lastKey: null, lastBar: null };
    byKey.set(spec.key, entry);
  }
  if (isOwnTimeframe(spec, sourceTimeframe)) {
    // A fresh entry takes the revealed bars in one copy (a year at load); steps append.
    if (entry.cursor < 0) entry.bars = bars.slice(0, to + 1);
    else for (let i = entry.cursor + 1; i <= to; i += 1) entry.bars.push(bars[i]);
    entry.cursor = to;
    return entry.bars;
  }
  return foldInto(entry, bars, entry.cursor + 1, to, spec).bars;
}
