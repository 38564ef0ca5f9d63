// The reference chart's candles: validation of raw one-minute rows, timeframe texts, aggregation
// into a timeframe, the entry candle, the first view and the replay's steps.

import { lastAtOrBefore as lastCandle } from './engine/index.js';

export const PLAYBACK_INTERVALS = ['1m', '2m', '3m', '5m', '10m', '15m', '30m', '45m', '1h', '2h', '3h', '4h', '1D', '1W'];
export const INTERVAL_ERROR = 'Use a timeframe such as 5m, 8h, 1D, 1W, or 1M.';

const UNITS = { m: [1, 'fixed'], h: [60, 'fixed'], D: [1440, 'day'], W: [10080, 'week'], M: [43200, 'month'] };

/** Rows [ms, open, high, low, close, volume] or the backtest's source bars as candles {time (s), open, high, low, close, volume?}, sorted, one per second. */
export function normalizeBars(raw) {
  const bySecond = new Map();
  const add = (ms, open, high, low, close, volume) => {
    if (![ms, open, high, low, close].every(Number.isFinite)) return;
    if (high < Math.max(open, close, low) || low > Math.min(open, close)) return;
    const candle = { time: Math.floor(ms / 1000), open, high, low, close };
    if (Number.isFinite(volume) && volume >= 0) candle.volume = volume;
    bySecond.set(candle.time, candle);
  };
  if (typeof raw?.timeMs === 'function') {
    // The backtest's source bars (read by index, volume included).
    for (let i = 0; i < raw.length; i += 1) add(raw.timeMs(i), raw.open(i), raw.high(i), raw.low(i), raw.close(i), raw.volume?.(i));
  } else {
    for (const row of Array.isArray(raw) ? raw : []) if (Array.isArray(row)) add(...row);
  }
  return [...bySecond.values()].sort((a, b) => a.time - b.time);
}

/** The interval {value, minutes, kind, n} a timeframe text names, or null. */
export function intervalSpec(text) {
  const match = /^(\d+)([mhDWM])$/.exec(String(text ?? '').trim());
  if (!match) return null;
  const n = Number(match[1]);
  if (!Number.isInteger(n) || n < 1 || n > 10_000) return null;
  const [minutes, kind] = UNITS[match[2]];
  return { value: `${n}${match[2]}`, minutes: n * minutes, kind, n };
}

const monthKey = (seconds, n) => {
  const date = new Date(seconds * 1000);
  return Math.floor((date.getUTCFullYear() * 12 + date.getUTCMonth()) / n);
};

/**
 * Candles of `spec` built from sorted one-minute `candles` up to `cutoff` seconds (all without
 * one); `bucket(ms, spec)` names the bucket of a candle where the host has its own rules.
 */
export function aggregateBars(candles, spec, cutoff = Infinity, bucket = null) {
  const out = [];
  let key;
  let current = null;
  const seconds = spec.minutes * 60;
  for (const candle of candles) {
    if (candle.time > cutoff) break;
    const next = bucket ? bucket(candle.time * 1000, spec) : spec.kind === 'month' ? monthKey(candle.time, spec.n) : Math.floor(candle.time / seconds);
    if (!current || next !== key) {
      key = next;
      current = { ...candle };
      out.push(current);
      continue;
    }
    current.high = Math.max(current.high, candle.high);
    current.low = Math.min(current.low, candle.low);
    current.close = candle.close;
    if (Number.isFinite(current.volume) && Number.isFinite(candle.volume)) current.volume += candle.volume;
    else delete current.volume;
  }
  return out;
}

const candleTime = (candle) => candle.time;
const lastAtOrBefore = (candles, seconds) => lastCandle(candles, seconds, candleTime);

/** The one-minute candle holding the entry minute, or −1 (never a fallback). */
export function replayEntryIndex(candles, entryMs) {
  if (!candles.length || !Number.isFinite(entryMs)) return -1;
  const seconds = entryMs / 1000;
  if (seconds < candles[0].time || seconds >= candles[candles.length - 1].time + 60) return -1;
  const index = lastAtOrBefore(candles, seconds);
  return index >= 0 && seconds < candles[index].time + 60 ? index : -1;
}

/** The first view around candle `index`: 180 candles before it and a right margin of 5 to 35. */
export function replayViewRange(index) {
  const from = Math.max(0, index - 180);
  const margin = Math.min(35, Math.max(5, Math.ceil((index - from + 1) / 5)));
  return { from, to: index + margin };
}

// The same day and time n months later, the day cut to the month's length.
function monthsLater(seconds, n) {
  const date = new Date(seconds * 1000);
  const year = date.getUTCFullYear();
  const month = date.getUTCMonth() + n;
  const last = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  const day = Math.min(date.getUTCDate(), last);
  return Date.UTC(year, month, day, date.getUTCHours(), date.getUTCMinutes(), date.getUTCSeconds()) / 1000;
}

/** The replay's next candle after `cursor` for a step of `spec`: {index, gap} (gap: it lies after the target). */
export function nextReplayIndex(candles, cursor, spec) {
  const from = candles[cursor].time;
  const target = spec.kind === 'month' ? monthsLater(from, spec.n) : from + spec.minutes * 60;
  const index = Math.min(candles.length - 1, Math.max(cursor + 1, lastAtOrBefore(candles, target)));
  return { index, gap: candles[index].time > target };
}
