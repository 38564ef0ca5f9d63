// The calculation of the standard studies with a result cache. Every study is a walk over the
// candles that carries a small state: a result is reused while the candles' revision is
// unchanged, and when candles were appended (or the last one changed) the walk resumes from the
// state it had before the last, provisional candle, giving exactly what a walk from the first
// candle gives. Anything else calculates from the first candle.
import { emaWalk, smaWalk } from './averages.js';
import { bollingerWalk } from './bands.js';
import { indicatorOf } from './catalogue.js';
import { macdWalk, rsiWalk } from './oscillators.js';
import { linePoints } from './line-data.js';
import { fillSource } from './sources.js';
import { supertrendWalk } from './trend.js';
import { atrWalk } from './volatility.js';
import { hasVolume, volumeWalk, vwapWalk } from './volume.js';

export const RESULT_LIMIT = 32;
export const VOLUME_UNAVAILABLE_TEXT = 'Suitable volume data is not available.';

const WALKS = {
  sma: smaWalk, ema: emaWalk, bb: bollingerWalk, supertrend: supertrendWalk, rsi: rsiWalk, macd: macdWalk,
  atr: atrWalk, vwap: vwapWalk, volume: volumeWalk,
};

const utcDay = (seconds) => Math.floor(seconds / 86_400);

// Buffers of a walk with room for `capacity` candles, the first `keep` entries copied from `old`.
function buffers(walk, capacity, old, keep) {
  const grow = (Type, buffer) => {
    const next = new Type(capacity);
    if (buffer) next.set(buffer.subarray(0, keep));
    return next;
  };
  return {
    src: walk.source ? grow(Float64Array, old?.src) : null,
    lines: Array.from({ length: walk.lines }, (_, j) => grow(Float64Array, old?.lines[j])),
    up: walk.directions ? grow(Uint8Array, old?.up) : null,
  };
}

// A copy of a walk's state: a small tree of plain objects holding numbers, booleans, strings and
// null (copied every replay step, where structuredClone costs more than the walk itself).
function copyState(state) {
  const copy = {};
  for (const [key, value] of Object.entries(state)) copy[key] = value !== null && typeof value === 'object' ? copyState(value) : value;
  return copy;
}

// Walks candles from..n-1 from a state; answers the state before the last candle (the settled one).
function walkFrom(walk, record, candles, buf, from, state, context) {
  const n = candles.length;
  if (buf.src) fillSource(candles, walk.source(record.options), buf.src, from);
  const last = Math.max(from, n - 1);
  walk.walk(candles, record.options, buf, from, last, state, context);
  const settled = copyState(state);
  walk.walk(candles, record.options, buf, last, n, state, context);
  return settled;
}

const sameCandle = (a, b) =>
  !!a && !!b && a.time === b.time && a.open === b.open && a.high === b.high && a.low === b.low &&
  a.close === b.close && a.volume === b.volume;

const snapshot = (c) => (c ? { time: c.time, open: c.open, high: c.high, low: c.low, close: c.close, volume: c.volume } : null);

// Whether a cached walk can resume over these candles: nothing before its last candle changed.
const resumable = (cached, candles) =>
  cached.count >= 2 && candles.length >= cached.count && candles[0].time === cached.firstTime &&
  sameCandle(candles[cached.count - 2], cached.settledCandle);

/** The revision of candles in reference mode: timeframe, count, first and last time, the last candle. */
export function candleRevision(timeframe, candles) {
  const first = candles[0];
  const last = candles[candles.length - 1];
  return [timeframe, candles.length, first?.time, last?.time, last?.open, last?.high, last?.low, last?.close, last?.volume].join('|');
}

/** The cache key of a record's result: kind, timeframe and options. */
export const resultKey = (record, timeframe) => `${record.kind}:${timeframe}:${JSON.stringify(record.options)}`;

/**
 * A calculator of the standard studies with its own cache of at most 32 results. `calculate`
 * answers { lines (Float64Arrays aligned with the candles), up (volume directions), how } or
 * { error }; `how` is "cached", "incremental" or "full". The context gives the `timeframe`, the
 * host's `revision` text (attached mode; otherwise one is made from the candles) and the `dayKey`
 * of a time at which VWAP restarts (UTC days without one).
 */
export function createIndicatorCalculator() {
  const results = new Map();

  function calculate(record, candles, { timeframe = '', revision, dayKey = utcDay } = {}) {
    const walk = WALKS[record.kind];
    if (!walk) return { error: `${indicatorOf(record.kind)?.name ?? record.kind} calculation is unavailable.` };
    const key = resultKey(record, timeframe);
    const rev = revision ?? candleRevision(timeframe, candles);
    const cached = results.get(key);
    const n = candles.length;
    if (cached && cached.revision === rev) return { ...cached.result, how: 'cached' };
    if (indicatorOf(record.kind).volume && !hasVolume(candles)) return { error: VOLUME_UNAVAILABLE_TEXT };
    let buf;
    let settled;
    let how;
    if (cached && resumable(cached, candles)) {
      how = 'incremental';
      const from = cached.count - 1;
      buf = n > cached.capacity ? buffers(walk, n * 2, cached.buf, from) : cached.buf;
      settled = walkFrom(walk, record, candles, buf, from, copyState(cached.settled), { dayKey });
    } else {
      how = 'full';
      buf = buffers(walk, n + 256);
      settled = walkFrom(walk, record, candles, buf, 0, walk.start(), { dayKey });
    }
    const result = { lines: buf.lines.map((line) => line.subarray(0, n)), up: buf.up?.subarray(0, n) };
    results.delete(key);
    if (results.size >= RESULT_LIMIT) results.delete(results.keys().next().value);
    results.set(key, {
      revision: rev, result, buf, capacity: buf.lines[0].length, settled,
      count: n, firstTime: candles[0]?.time, settledCandle: snapshot(candles[n - 2]),
    });
    return { ...result, how };
  }

  return { calculate, get size() { return results.size; } };
}

/** `indicatorPlots`: a record's lines over the candles as arrays of {time, value}, or { error }. */
export function indicatorPlots(record, candles, context = {}) {
  const result = createIndicatorCalculator().calculate(record, candles, context);
  if (result.error) return result;
  return { lines: result.lines.map((values) => linePoints(values, candles)) };
}
