import test from 'node:test';
import assert from 'node:assert/strict';
import {
  aggregateBars, intervalSpec, nextReplayIndex, normalizeBars, replayEntryIndex, replayViewRange,
} from '../../src/chart-tools/candles.js';

const T0 = Date.UTC(2024, 0, 10, 14, 30);

test('timeframe texts: counts 1 to 10,000 of m, h, D, W or M', () => {
  const cases = [
    ['5m', { value: '5m', minutes: 5, kind: 'fixed', n: 5 }],
    [' 008h ', { value: '8h', minutes: 480, kind: 'fixed', n: 8 }],
    ['1D', { value: '1D', minutes: 1440, kind: 'day', n: 1 }],
    ['2W', { value: '2W', minutes: 20160, kind: 'week', n: 2 }],
    ['3M', { value: '3M', minutes: 129600, kind: 'month', n: 3 }],
    ['10000m', { value: '10000m', minutes: 10000, kind: 'fixed', n: 10000 }],
    ['0m', null], ['10001m', null], ['5s', null], ['5', null], ['m', null], ['1d', null], ['1.5h', null], ['-1m', null], ['', null], [null, null],
  ];
  for (const [text, spec] of cases) assert.deepEqual(intervalSpec(text), spec, String(text));
});

test('raw candles: invalid rows dropped, the later of one second wins, sorted by time', () => {
  const cases = [
    ['all invalid', [[T0, 1, 0.9, 0.8, 1], [T0, Number.NaN, 1, 1, 1], [T0, 1, 1.2, 1.1, 1.05], 'row', [T0, 1, 1, 1]], []],
    ['high below open', [[T0, 1.2, 1.1, 1.0, 1.05]], []],
    ['low above close', [[T0, 1.2, 1.3, 1.15, 1.1]], []],
    ['same second: the later wins', [[T0 + 400, 1, 2, 0.5, 1.5, 7], [T0 + 900, 2, 3, 1, 2.5, -1]], [{ time: T0 / 1000, open: 2, high: 3, low: 1, close: 2.5 }]],
    ['sorted, volume kept when finite and not negative', [[T0 + 60_000, 1, 1, 1, 1, 3], [T0, 1, 1, 1, 1, Infinity]],
      [{ time: T0 / 1000, open: 1, high: 1, low: 1, close: 1 }, { time: T0 / 1000 + 60, open: 1, high: 1, low: 1, close: 1, volume: 3 }]],
  ];
  for (const [name, raw, expected] of cases) assert.deepEqual(normalizeBars(raw), expected, name);
});

const minute = (i, price = 1, volume = 1) => ({ time: T0 / 1000 + i * 60, open: price, high: price + 1, low: price - 1, close: price, volume });

test('aggregation: buckets by timeframe, months by calendar, volumes add while finite, the cutoff stops', () => {
  const bars = [minute(0, 10), minute(1, 11), minute(2, 12, Number.NaN), minute(3, 13), minute(5, 14)];
  const five = aggregateBars(bars.map((b, i) => (i === 2 ? { ...b, volume: undefined } : b)), intervalSpec('5m'));
  assert.deepEqual(five, [
    { time: bars[0].time, open: 10, high: 14, low: 9, close: 13 },
    { time: bars[4].time, open: 14, high: 15, low: 13, close: 14, volume: 1 },
  ]);
  assert.deepEqual(aggregateBars(bars.slice(0, 2), intervalSpec('5m')), [{ time: bars[0].time, open: 10, high: 12, low: 9, close: 11, volume: 2 }]);
  assert.equal(aggregateBars(bars, intervalSpec('1m'), bars[1].time).length, 2);
  const jan = { time: Date.UTC(2024, 0, 31) / 1000, open: 1, high: 1, low: 1, close: 1 };
  const feb = { time: Date.UTC(2024, 1, 1) / 1000, open: 2, high: 2, low: 2, close: 2 };
  assert.equal(aggregateBars([jan, feb], intervalSpec('1M')).length, 2);
  assert.equal(aggregateBars([jan, feb], intervalSpec('1M'), Infinity, () => 'one').length, 1, 'the host bucket wins');
});

test('the entry candle holds the entry minute, never a fallback; the first view has a margin of 5 to 35', () => {
  const bars = [minute(0), minute(1), minute(3)];
  const cases = [[T0, 0], [T0 + 59_000, 0], [T0 + 60_000, 1], [T0 + 150_000, -1], [T0 + 180_000, 2], [T0 + 239_000, 2], [T0 + 240_000, -1], [T0 - 1, -1]];
  for (const [entry, index] of cases) assert.equal(replayEntryIndex(bars, entry), index, `entry ${entry - T0}`);
  assert.deepEqual(replayViewRange(0), { from: 0, to: 5 });
  assert.deepEqual(replayViewRange(100), { from: 0, to: 121 });
  assert.deepEqual(replayViewRange(1000), { from: 820, to: 1035 });
});

test('replay steps: a fixed step, a gap, a month step from 31 January', () => {
  const bars = [minute(0), minute(1), minute(2), minute(10)];
  assert.deepEqual(nextReplayIndex(bars, 0, intervalSpec('2m')), { index: 2, gap: false });
  assert.deepEqual(nextReplayIndex(bars, 2, intervalSpec('5m')), { index: 3, gap: true });
  const at = (y, m, d) => ({ time: Date.UTC(y, m, d, 15, 0) / 1000, open: 1, high: 1, low: 1, close: 1 });
  const months = [at(2024, 0, 31), at(2024, 1, 28), at(2024, 1, 29), at(2024, 2, 1)];
  assert.deepEqual(nextReplayIndex(months, 0, intervalSpec('1M')), { index: 2, gap: false }, 'leap year: 29 February');
  const plain = [at(2023, 0, 31), at(2023, 1, 28), at(2023, 2, 1)];
  assert.deepEqual(nextReplayIndex(plain, 0, intervalSpec('1M')), { index: 1, gap: false });
});
