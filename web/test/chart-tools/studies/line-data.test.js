// Chart points of study lines and when a series only needs its tail updated.
import test from 'node:test';
import assert from 'node:assert/strict';
import { BREAK_COLOUR, lineChange, linePoints } from '../../../src/chart-tools/studies/index.js';

const candles = [10, 20, 30, 40, 50].map((time) => ({ time }));
const pts = (...times) => times.map((time) => ({ time, value: time / 10 }));

test('points hold the values between two indexes from the first finite one, a gap where one is missing, with direction colours for histograms', () => {
  // Supertrend's up line ends where the trend turns: the chart must break it there, not join it
  // (its last point before the break in the break colour).
  assert.deepEqual(linePoints([NaN, 2, 3, Infinity, 5], candles, 0, 5), [...pts(20), { time: 30, value: 3, color: BREAK_COLOUR }, { time: 40 }, ...pts(50)]);
  assert.deepEqual(linePoints([1, 2], candles.slice(0, 2), 0, 2, [1, 0], ['#0f0', '#f00']),
    [{ time: 10, value: 1, color: '#0f0' }, { time: 20, value: 2, color: '#f00' }]);
});

test('a series is updated from its old last point only when the new points extend it by fewer than 8', () => {
  const old = pts(10, 20, 30);
  const cases = [
    ['one appended', pts(10, 20, 30, 40), { tail: pts(30, 40) }],
    ['the last one changed', [...pts(10, 20), { time: 30, value: 9 }], { tail: [{ time: 30, value: 9 }] }],
    ['seven appended', pts(10, 20, 30, 31, 32, 33, 34, 35, 36, 37), { tail: pts(30, 31, 32, 33, 34, 35, 36, 37) }],
    ['eight appended', pts(10, 20, 30, 31, 32, 33, 34, 35, 36, 37, 38), { points: pts(10, 20, 30, 31, 32, 33, 34, 35, 36, 37, 38) }],
    ['another first time', pts(20, 30, 40), { points: pts(20, 30, 40) }],
    ['the old last time moved', pts(10, 20, 35, 40), { points: pts(10, 20, 35, 40) }],
    ['fewer points', pts(10, 20), { points: pts(10, 20) }],
  ];
  for (const [name, points, expected] of cases) assert.deepEqual(lineChange(old, points), expected, name);
  assert.deepEqual(lineChange(undefined, pts(10)), { points: pts(10) });
});
