// Fixed candle series for the study tests: a seeded random walk of one-minute candles with holes
// (a missing hour, a weekend), and helpers to build candles at New York wall-clock times.
import { newYorkTimeToUtc } from '../../../src/lib/index.js';

// A small deterministic generator, so every run sees the same series.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/**
 * `count` candles one minute apart from `start` (seconds), skipping the minutes in `holes`
 * ([from, to) pairs of seconds); prices walk from 1.1, volumes are whole numbers 1..100.
 */
export function walkSeries({ start = Date.UTC(2024, 2, 7, 20) / 1000, count = 600, holes = [], seed = 7 } = {}) {
  const next = generator(seed);
  const candles = [];
  let price = 1.1;
  for (let t = start; candles.length < count; t += 60) {
    if (holes.some(([from, to]) => t >= from && t < to)) continue;
    const open = price;
    const close = open + (next() - 0.5) * 0.002;
    const high = Math.max(open, close) + next() * 0.001;
    const low = Math.min(open, close) - next() * 0.001;
    candles.push({ time: t, open, high, low, close, volume: 1 + Math.floor(next() * 100) });
    price = close;
  }
  return candles;
}

/** The series most study tests use: 600 minutes with a missing hour and the walk's own gaps. */
export const fixedSeries = () => {
  const start = Date.UTC(2024, 2, 7, 20) / 1000;
  return walkSeries({ start, holes: [[start + 3600, start + 7200], [start + 5 * 3600, start + 5 * 3600 + 600]] });
};

/** Seconds of a New York wall-clock time. */
export const ny = (y, m, d, h = 0, min = 0) => newYorkTimeToUtc(y, m, d, h, min) / 1000;

/** A flat one-minute candle at a time with a price. */
export const minute = (time, price, volume = 1) => ({ time, open: price, high: price, low: price, close: price, volume });

/** One-minute candles from `from` to `to` (seconds, end excluded) at a price, or a price of the time. */
export function minutes(from, to, price) {
  const out = [];
  for (let t = from; t < to; t += 60) out.push(minute(t, typeof price === 'function' ? price(t) : price));
  return out;
}
