import test from 'node:test';
import assert from 'node:assert/strict';
import { addDays, daysBetween, isDay, latestUsableDay } from '../../../src/backtest/setup/days.js';
import { backtestRangeCovered, mergeRanges, runsOfDays } from '../../../src/backtest/setup/ranges.js';
import { nextSegment, recentFirst, serviceOrder, SEGMENT_DAYS } from '../../../src/backtest/setup/segments.js';

test('day texts: only real days, arithmetic across months and leap days', () => {
  for (const [day, ok] of [['2024-02-29', true], ['2023-02-29', false], ['2024-1-01', false], ['', false], [null, false]]) {
    assert.equal(isDay(day), ok, String(day));
  }
  assert.equal(addDays('2024-01-01', 59), '2024-02-29');
  assert.equal(addDays('2024-02-29', 60), '2024-04-29');
  assert.equal(daysBetween('2024-02-15', '2024-02-29'), 14);
  assert.equal(latestUsableDay(Date.UTC(2024, 2, 1, 0, 0, 1)), '2024-02-29');
});

test('ranges merge when they touch or overlap and drop invalid entries', () => {
  const cases = [
    [[{ from: '2024-01-05', to: '2024-01-09' }, { from: '2024-01-01', to: '2024-01-04' }], [{ from: '2024-01-01', to: '2024-01-09' }]],
    [[{ from: '2024-01-01', to: '2024-01-03' }, { from: '2024-01-05', to: '2024-01-06' }], [{ from: '2024-01-01', to: '2024-01-03' }, { from: '2024-01-05', to: '2024-01-06' }]],
    [[{ from: '2024-01-01', to: '2024-01-10' }, { from: '2024-01-02', to: '2024-01-03' }], [{ from: '2024-01-01', to: '2024-01-10' }]],
    [[{ from: '2024-01-03', to: '2024-01-01' }, { from: 'x', to: '2024-01-02' }, null], []],
  ];
  for (const [input, expected] of cases) assert.deepEqual(mergeRanges(input), expected);
  assert.equal(backtestRangeCovered([{ from: '2024-01-01', to: '2024-01-09' }], '2024-01-02', '2024-01-09'), true);
  assert.equal(backtestRangeCovered([{ from: '2024-01-01', to: '2024-01-04' }, { from: '2024-01-05', to: '2024-01-09' }], '2024-01-02', '2024-01-09'), false);
  assert.deepEqual(runsOfDays(['2024-01-03', '2024-01-01', '2024-01-02', '2024-01-06']),
    [{ from: '2024-01-01', to: '2024-01-03' }, { from: '2024-01-06', to: '2024-01-06' }]);
});

test('the next segment starts after the held run, spans at most 7 days and stops before held days', () => {
  const H = '2023-12-18';
  const E = '2024-02-29';
  const cases = [
    ['nothing held', [], { from: H, to: '2023-12-24' }],
    ['run from the start held', [{ from: H, to: '2024-01-10' }], { from: '2024-01-11', to: '2024-01-17' }],
    ['a later run held', [{ from: '2023-12-21', to: '2024-01-31' }], { from: H, to: '2023-12-20' }],
    ['gap before a later run', [{ from: H, to: '2024-01-01' }, { from: '2024-01-04', to: E }], { from: '2024-01-02', to: '2024-01-03' }],
    ['near the end', [{ from: H, to: '2024-02-27' }], { from: '2024-02-28', to: E }],
    ['all held', [{ from: '2023-12-01', to: '2024-03-10' }], null],
  ];
  for (const [name, ranges, expected] of cases) assert.deepEqual(nextSegment(ranges, H, E), expected, name);
});

test('walking segments covers the window once, never more than 7 days a request', () => {
  const H = '2023-12-18';
  const E = '2024-02-29';
  let ranges = [{ from: '2024-01-20', to: '2024-01-22' }, { from: '2024-02-10', to: '2024-02-10' }];
  const requested = new Set(['2024-01-20', '2024-01-21', '2024-01-22', '2024-02-10']);
  for (let seg = nextSegment(ranges, H, E); seg; seg = nextSegment(ranges, H, E)) {
    assert.ok(daysBetween(seg.from, seg.to) + 1 <= SEGMENT_DAYS, `${seg.from}…${seg.to}`);
    for (let d = seg.from; d <= seg.to; d = addDays(d, 1)) {
      assert.ok(!requested.has(d), `${d} twice`);
      requested.add(d);
    }
    ranges = mergeRanges([...ranges, seg]);
  }
  assert.equal(requested.size, daysBetween(H, E) + 1);
});

test('recent-first order: up to two recent markets among the symbols, then the rest', () => {
  const cases = [
    [['XAUUSD', 'EURUSD', 'US30'], ['US30', 'GBPUSD', 'EURUSD', 'XAUUSD'], ['US30', 'EURUSD', 'XAUUSD']],
    [['XAUUSD', 'EURUSD'], [], ['XAUUSD', 'EURUSD']],
    [['XAUUSD', 'XAUUSD', 'EURUSD'], ['EURUSD'], ['EURUSD', 'XAUUSD']],
  ];
  for (const [symbols, recent, expected] of cases) assert.deepEqual(recentFirst(symbols, recent), expected);
  assert.deepEqual(serviceOrder({ symbols: ['A', 'B', 'C'], priority: ['C', 'X'] }, ['B']), ['C', 'B', 'A']);
});
