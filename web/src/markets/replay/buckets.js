// Bucket keys of replay timeframes: fixed timeframes align to the Unix epoch in UTC, days follow
// the instrument's daily session (18:00 New York, or UTC midnight for crypto), weeks and months
// follow the New York calendar.
import { DAY_MS, HOUR_MS, newYorkDateMs, newYorkWallClock, newYorkWeekStartMs } from '../../lib/index.js';
import { marketOf } from '../markets.js';
import { replayInterval } from './timeframes.js';

const CALENDAR_CACHE_LIMIT = 50_000;
const calendarKeys = new Map();
const lastHourKeys = new WeakMap();

/** The daily session rule of an instrument: "utc-midnight" for crypto, "ny-1800" for the rest. */
export function replayDailySessionRule(symbol) {
  return marketOf(symbol)?.group === 'Crypto' ? 'utc-midnight' : 'ny-1800';
}

/**
 * The aggregation spec of a timeframe for a market: the interval plus the daily session rule,
 * and the cache key that names both. Null for a text that is no timeframe.
 */
export function replayAggregationSpec(timeframe, symbol) {
  const interval = replayInterval(timeframe);
  if (!interval) return null;
  const sessionRule = interval.kind === 'day' ? replayDailySessionRule(symbol) : '';
  return { ...interval, sessionRule, key: sessionRule ? `${interval.value}|bar|${sessionRule}` : interval.value };
}

function sessionDateMs(ms, rule) {
  if (rule === 'utc-midnight') return ms - (ms % DAY_MS);
  const wall = newYorkWallClock(ms);
  const date = wall - (wall % DAY_MS);
  return new Date(wall).getUTCHours() < 18 ? date - DAY_MS : date;
}

function calendarKey(ms, spec) {
  if (spec.kind === 'day') return `d${Math.floor(sessionDateMs(ms, spec.sessionRule) / (spec.n * DAY_MS))}`;
  if (spec.kind === 'week') return `w${Math.floor(newYorkWeekStartMs(ms) / (spec.n * 7 * DAY_MS))}`;
  const d = new Date(newYorkDateMs(ms));
  return `m${Math.floor((d.getUTCFullYear() * 12 + d.getUTCMonth()) / spec.n)}`;
}

/** The bucket key of a source bar time (ms) under an aggregation spec. */
export function replayBucketKey(ms, spec) {
  if (spec.kind === 'fixed') return `f${Math.floor(ms / (spec.minutes * 60_000))}`;
  // Every calendar boundary (18:00 and midnight in New York, UTC midnight) lies on a whole hour,
  // and source bars come in order: the key of the aggregation's last hour answers most calls.
  const hour = Math.floor(ms / HOUR_MS);
  const last = lastHourKeys.get(spec);
  if (last && last.hour === hour) return last.key;
  const key = hourKey(hour, spec);
  if (last) {
    last.hour = hour;
    last.key = key;
  } else {
    lastHourKeys.set(spec, { hour, key });
  }
  return key;
}

function hourKey(hour, spec) {
  const cacheKey = `${spec.key}|${hour}`;
  let key = calendarKeys.get(cacheKey);
  if (key === undefined) {
    if (calendarKeys.size >= CALENDAR_CACHE_LIMIT) calendarKeys.clear();
    key = calendarKey(hour * HOUR_MS, spec);
    calendarKeys.set(cacheKey, key);
  }
  return key;
}
