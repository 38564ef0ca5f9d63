// The range studies computed incrementally from one-minute candles. Their rules reckon in
// minutes (a session ends at its last candle's time + 60 s, a gap needs a hole of more than
// 60 s), so they are always fed the one-minute candles, whatever timeframe the chart shows: a 1h
// chart then shows the same sessions and gaps as a 1m chart.
import { NEW_YORK } from './local-time.js';
import { consumeOpeningGap, copyOpeningGapState, openingGapItems, openingGapState } from './opening-gap.js';
import { consumePeriod, copyPeriodState, periodItems, periodState } from './periods.js';
import { SESSION_WINDOWS } from './range-options.js';
import { consumeSession, copySessionState, sessionItems, sessionState } from './sessions.js';

export const RANGE_STATE_LIMIT = 32;
const RANGE_KINDS = new Set(['openinggap', 'sessionhl', 'previousday', 'previousweek']);

const historyOf = (options) => Math.min(10, Math.max(1, Math.round(Number(options?.history)) || 1));

/** The zone of a Session High/Low record: "chart" is the host's zone, New York without a host. */
export function sessionZone(record, host) {
  const zone = record.options?.timezone;
  if (zone === 'chart') return host?.timezone?.get?.() ?? NEW_YORK;
  return zone === 'UTC' ? 'UTC' : (zone ?? NEW_YORK);
}

/**
 * `rangeCalculationKey`: what decides a range study's result (kind, history, for sessions the zone
 * and each window's flag and times, for gaps the close and open times). Appearance never counts.
 */
export function rangeCalculationKey(record, host) {
  const o = record.options ?? {};
  const parts = [record.kind, historyOf(o)];
  if (record.kind === 'sessionhl') {
    parts.push(sessionZone(record, host));
    for (const w of SESSION_WINDOWS) parts.push(Boolean(o[`${w.id}Enabled`]), o[`${w.id}Start`], o[`${w.id}End`]);
  }
  if (record.kind === 'openinggap') parts.push(o.closeTime, o.openTime);
  return JSON.stringify(parts);
}

// The walk of each kind: a fresh state, one candle into it, a copy, the items.
function studyOf(record, host) {
  const options = { ...record.options, history: historyOf(record.options) };
  switch (record.kind) {
    case 'sessionhl':
      return {
        state: sessionState(options, sessionZone(record, host)), consume: consumeSession, copy: copySessionState,
        items: (state) => sessionItems(state, options.history),
      };
    case 'openinggap':
      return { state: openingGapState(options), consume: consumeOpeningGap, copy: copyOpeningGapState, items: openingGapItems };
    default: {
      const week = record.kind === 'previousweek';
      return {
        state: periodState(week ? 'week' : 'day', options.history, host?.dailyKey),
        consume: consumePeriod, copy: copyPeriodState,
        items: (state) => periodItems(state, week ? 'Weekly' : 'Daily'),
      };
    }
  }
}

const snapshot = (c) => (c ? [c.time, c.open, c.high, c.low, c.close] : null);
const same = (a, c) => !!a && !!c && a[0] === c.time && a[1] === c.open && a[2] === c.high && a[3] === c.low && a[4] === c.close;

// States per host, or per record when there is no host.
const caches = new WeakMap();

function cacheOf(owner) {
  let cache = caches.get(owner);
  if (!cache) {
    cache = new Map();
    caches.set(owner, cache);
  }
  return cache;
}

function mustRebuild(entry, key, candles, host) {
  if (!entry || entry.key !== key || entry.candles !== candles || entry.dailyKey !== host?.dailyKey) return true;
  if (candles.length < entry.seen || !same(entry.first, candles[0])) return true;
  return entry.processed > 0 && !same(entry.before, candles[entry.processed - 1]);
}

/**
 * `rangeGeometry`: the items of a range record over one-minute candles, computed incrementally.
 * The last candle is provisional: it is applied to a copy of the bounded state, and the items are
 * made again only when the candle count or the last candle changed. The host may give `dailyKey`
 * (a trading-day key of a time in seconds) and `timezone.get` (its chart zone).
 */
export function rangeGeometry(record, candles, host) {
  if (!RANGE_KINDS.has(record?.kind) || !candles?.length) return [];
  const cache = cacheOf(host ?? record);
  const key = rangeCalculationKey(record, host);
  let entry = cache.get(record.id);
  if (mustRebuild(entry, key, candles, host)) {
    entry = {
      key, candles, dailyKey: host?.dailyKey, first: snapshot(candles[0]), study: studyOf(record, host),
      processed: 0, before: null, seen: 0, last: null, items: [],
    };
  }
  cache.delete(record.id);
  if (cache.size >= RANGE_STATE_LIMIT) cache.delete(cache.keys().next().value);
  cache.set(record.id, entry);

  const n = candles.length;
  const { study } = entry;
  for (let i = entry.processed; i < n - 1; i += 1) study.consume(study.state, candles[i]);
  if (n - 1 > entry.processed) {
    entry.processed = n - 1;
    entry.before = snapshot(candles[n - 2]);
  }
  if (n !== entry.seen || !same(entry.last, candles[n - 1])) {
    const provisional = study.copy(study.state);
    study.consume(provisional, candles[n - 1]);
    entry.items = study.items(provisional);
    entry.seen = n;
    entry.last = snapshot(candles[n - 1]);
  }
  return entry.items;
}
