// The calculation of the standard studies with a result cache: a result is reused while the
// candles' revision is unchanged, SMA and EMA resume from the state they had before their last
// (provisional) candle when candles were appended, and everything else is computed afresh.
import { emaAlpha, newAverageState, runExponential, runSma } from './averages.js';
import { bollinger } from './bands.js';
import { indicatorOf } from './catalogue.js';
import { macd, rsi } from './oscillators.js';
import { fillSource, sourceValues } from './sources.js';
import { supertrend } from './trend.js';
import { atr } from './volatility.js';
import { hasVolume, sourceVolume, vwap } from './volume.js';

export const RESULT_LIMIT = 32;
export const VOLUME_UNAVAILABLE_TEXT = 'Suitable volume data is not available.';

const utcDay = (seconds) => Math.floor(seconds / 86_400);

// The walk of an average study, so a cached result can be resumed.
function averageWalk(kind, length) {
  if (kind === 'sma') return (values, out, from, to, state) => runSma(values, length, out, from, to, state);
  const alpha = emaAlpha(length);
  return (values, out, from, to, state) => runExponential(values, length, alpha, out, from, to, state);
}

const isAverage = (kind) => kind === 'sma' || kind === 'ema';

// Lines of every standard study but the averages, from scratch.
function computeLines(kind, o, candles, dayKey) {
  switch (kind) {
    case 'bb': return { lines: bollinger(sourceValues(candles, 'close'), o.length, o.mult) };
    case 'supertrend': return { lines: supertrend(candles, o.length, o.factor) };
    case 'rsi': return { lines: [rsi(sourceValues(candles, o.src), o.length)] };
    case 'macd': return { lines: macd(sourceValues(candles, 'close'), o.fastLength, o.slowLength, o.signalLength) };
    case 'atr': return { lines: [atr(candles, o.length)] };
    case 'vwap': return { lines: [vwap(candles, dayKey)] };
    case 'volume': {
      const { values, up } = sourceVolume(candles);
      return { lines: [values], up };
    }
    default: return { error: `${indicatorOf(kind)?.name ?? kind} calculation is unavailable.` };
  }
}

// An average computed from the first candle into buffers with room to grow.
function computeAverage(kind, o, candles) {
  const n = candles.length;
  const capacity = Math.max(16, n * 2);
  const source = new Float64Array(capacity);
  const out = new Float64Array(capacity);
  fillSource(candles, o.src, source);
  const walk = averageWalk(kind, o.len);
  const state = newAverageState();
  walk(source, out, 0, Math.max(0, n - 1), state);
  const settled = { ...state };
  walk(source, out, Math.max(0, n - 1), n, state);
  return { lines: [out.subarray(0, n)], average: { source, out, settled } };
}

const sameCandle = (a, b) =>
  !!a && !!b && a.time === b.time && a.open === b.open && a.high === b.high && a.low === b.low &&
  a.close === b.close && a.volume === b.volume;

const snapshot = (c) => (c ? { time: c.time, open: c.open, high: c.high, low: c.low, close: c.close, volume: c.volume } : null);

// Resumes a cached average over appended candles; null when the cache cannot be resumed.
function resumeAverage(cached, record, candles) {
  const length = record.options.len;
  const count = cached.count;
  const n = candles.length;
  if (!(length >= 1) || count < length + 1 || n < count) return null;
  if (candles[0].time !== cached.firstTime || !sameCandle(candles[count - 2], cached.settledCandle)) return null;
  let { source, out, settled } = cached.average;
  if (record.kind === 'ema' && !Number.isFinite(settled.value)) return null;
  if (n > source.length) {
    const grow = (buffer) => {
      const next = new Float64Array(n * 2);
      next.set(buffer.subarray(0, count));
      return next;
    };
    source = grow(source);
    out = grow(out);
  }
  fillSource(candles, record.options.src, source, count - 1);
  const walk = averageWalk(record.kind, length);
  const state = { ...settled };
  walk(source, out, count - 1, n - 1, state);
  const nextSettled = { ...state };
  walk(source, out, n - 1, n, state);
  return { lines: [out.subarray(0, n)], average: { source, out, settled: nextSettled } };
}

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
    const entry = indicatorOf(record.kind);
    if (!entry || entry.range) return { error: `${entry?.name ?? record.kind} calculation is unavailable.` };
    const key = resultKey(record, timeframe);
    const rev = revision ?? candleRevision(timeframe, candles);
    const cached = results.get(key);
    if (cached && cached.revision === rev) return { ...cached.result, how: 'cached' };
    if (entry.volume && !hasVolume(candles)) return { error: VOLUME_UNAVAILABLE_TEXT };
    let result = null;
    let how = 'incremental';
    if (isAverage(record.kind) && cached) result = resumeAverage(cached, record, candles);
    if (!result) {
      how = 'full';
      result = isAverage(record.kind) ? computeAverage(record.kind, record.options, candles) : computeLines(record.kind, record.options, candles, dayKey);
    }
    if (result.error) return result;
    results.delete(key);
    if (results.size >= RESULT_LIMIT) results.delete(results.keys().next().value);
    results.set(key, {
      revision: rev, result: { lines: result.lines, up: result.up }, average: result.average,
      count: candles.length, firstTime: candles[0]?.time, settledCandle: snapshot(candles[candles.length - 2]),
    });
    return { lines: result.lines, up: result.up, how };
  }

  return { calculate, get size() { return results.size; } };
}

/** The {time, value} points of a line between two candle indexes, finite values only. */
export function linePoints(values, candles, from = 0, to = candles.length) {
  const points = [];
  for (let i = Math.max(0, from); i < Math.min(to, candles.length); i += 1) {
    if (Number.isFinite(values[i])) points.push({ time: candles[i].time, value: values[i] });
  }
  return points;
}

/** `indicatorPlots`: a record's lines over the candles as arrays of {time, value}, or { error }. */
export function indicatorPlots(record, candles, context = {}) {
  const result = createIndicatorCalculator().calculate(record, candles, context);
  if (result.error) return result;
  return { lines: result.lines.map((values) => linePoints(values, candles)) };
}
