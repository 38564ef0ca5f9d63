import test from 'node:test';
import assert from 'node:assert/strict';
import { aggregateBars, intervalSpec } from '../../src/chart-tools/candles.js';
import { createTimeIndex, translatePoints } from '../../src/chart-tools/engine/index.js';

// Friday 2024-01-05 21:57 … 21:59 UTC, then Sunday 2024-01-07 22:00 … 22:02 (one-minute bars).
const FRIDAY = Date.UTC(2024, 0, 5, 21, 57) / 1000;
const SUNDAY = Date.UTC(2024, 0, 7, 22, 0) / 1000;
const times = [FRIDAY, FRIDAY + 60, FRIDAY + 120, SUNDAY, SUNDAY + 60, SUNDAY + 120];
const index = createTimeIndex(times, 60);

test('a time maps to its bar position: on a bar, between bars, across the weekend, before and after the bars', () => {
  const gap = SUNDAY - (FRIDAY + 120);
  const cases = [
    ['on the first bar', FRIDAY, 0],
    ['on a bar after the weekend', SUNDAY + 60, 4],
    ['half-way between two bars', FRIDAY + 30, 0.5],
    ['a quarter into the weekend gap', FRIDAY + 120 + gap / 4, 2.25],
    ['30 bars after the last bar', SUNDAY + 120 + 30 * 60, 35],
    ['a fraction after the last bar', SUNDAY + 150, 5.5],
    ['two bars before the first', FRIDAY - 120, -2],
  ];
  for (const [name, time, logical] of cases) {
    assert.equal(index.toLogical(time), logical, name);
    assert.equal(index.toTime(logical), time, `${name}, back to its time`);
  }
});

test('a future time beyond a weekend keeps its time and moves to its real slot when the bars arrive', () => {
  const future = SUNDAY + 120 + 10 * 60;
  const before = createTimeIndex(times.slice(0, 3), 60);
  assert.equal(before.toLogical(future), 2 + (future - (FRIDAY + 120)) / 60, 'extrapolated by the nominal interval');
  const grown = createTimeIndex([...times, ...Array.from({ length: 20 }, (_, i) => SUNDAY + 180 + i * 60)], 60);
  assert.equal(grown.toLogical(future), 15, 'its own bar once it exists');
});

test('anchors stay unchanged across 1m → 5m → 1m, and their bar positions follow each timeframe', () => {
  const start = Date.UTC(2024, 0, 10, 14, 0) / 1000;
  const minutes = Array.from({ length: 60 }, (_, i) => ({ time: start + i * 60, open: 1, high: 1, low: 1, close: 1 }));
  const anchor = { time: start + 23 * 60, price: 1.1 }; // 3 minutes into the fifth 5m bar
  const oneMinute = createTimeIndex(minutes.map((c) => c.time), 60);
  const fiveMinute = createTimeIndex(aggregateBars(minutes, intervalSpec('5m')).map((c) => c.time), 300);
  assert.equal(oneMinute.toLogical(anchor.time), 23);
  assert.ok(Math.abs(fiveMinute.toLogical(anchor.time) - 4.6) < 1e-12);
  // A move of no bars leaves the time exactly as it was, whatever the index.
  const points = [anchor];
  for (const idx of [oneMinute, fiveMinute, oneMinute]) assert.deepEqual(translatePoints(points, 0, 0, idx), points);
  assert.deepEqual(points, [{ time: start + 23 * 60, price: 1.1 }]);
  // A one-bar move on 5m lands on the same minute of the next 5m bar.
  assert.equal(translatePoints(points, 1, 0, fiveMinute)[0].time, anchor.time + 300);
});
