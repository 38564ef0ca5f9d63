// Aggregation of one-minute source bars (PackedBars) into replay timeframes (PackedBars too): the
// whole source at once, or the part revealed up to the replay cursor, extended bar by bar.
import { PackedBars } from '../bars.js';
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

// Folds source bars [from, to] into an entry {cursor, bars, lastKey}; the newest bar is changed in
// place, so it is the still-forming candle.
function foldInto(entry, source, from, to, spec) {
  const { bars } = entry;
  for (let i = from; i <= to; i += 1) {
    const ms = source.timeMs(i);
    const key = replayBucketKey(ms, spec);
    if (bars.length && key === entry.lastKey) {
      bars.foldIntoLast(source.high(i), source.low(i), source.close(i), source.volume(i));
    } else {
      bars.push(ms, source.open(i), source.high(i), source.low(i), source.close(i), source.volume(i));
      entry.lastKey = key;
    }
  }
  entry.cursor = to;
  return entry;
}

const emptyEntry = () => ({ cursor: -1, bars: new PackedBars(), lastKey: null });

const isOwnTimeframe = (spec, sourceTimeframe) => spec.kind === 'fixed' && spec.value === sourceTimeframe;

/** Every source bar aggregated into the aggregation's bars (the source itself for its own timeframe); cached per source. */
export function aggregateReplayBars(bars, spec, sourceTimeframe = '1m') {
  if (isOwnTimeframe(spec, sourceTimeframe)) return bars;
  const byKey = cacheFor(bulkCache, bars);
  let result = byKey.get(spec.key);
  if (!result) {
    result = foldInto(emptyEntry(), bars, 0, bars.length - 1, spec).bars;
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
    entry = emptyEntry();
    byKey.set(spec.key, entry);
  }
  if (isOwnTimeframe(spec, sourceTimeframe)) {
    // The revealed bars are a view of the source's first bars (no copy of a year at load); steps lengthen it.
    if (entry.cursor < 0) entry.bars = bars.prefix(to + 1);
    else entry.bars.length = to + 1;
    entry.cursor = to;
    return entry.bars;
  }
  return foldInto(entry, bars, entry.cursor + 1, to, spec).bars;
}
