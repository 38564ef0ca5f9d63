import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  aiTradeLabel, dailyTradeNumber, dateRangeProblem, INVALID_RANGE_MESSAGE, parseWallClock, zonedTimeToUtc,
} from '../../src/lib/dates.js';

test('zonedTimeToUtc finds the instant of a wall clock in a zone', () => {
  const cases = [
    ['2024-07-01T09:30', 'America/New_York', Date.UTC(2024, 6, 1, 13, 30)],
    ['2024-01-15 09:30', 'America/New_York', Date.UTC(2024, 0, 15, 14, 30)],
    ['2024/7/1 9:30:15.5', 'America/New_York', Date.UTC(2024, 6, 1, 13, 30, 15, 500)],
    ['2024.12.31 23:59:59.123', 'Asia/Tokyo', Date.UTC(2024, 11, 31, 14, 59, 59, 123)],
    ['2024-11-03T12:00', 'UTC', Date.UTC(2024, 10, 3, 12)],
    ['2024-03-31T03:30', 'Europe/London', Date.UTC(2024, 2, 31, 2, 30)],
  ];
  for (const [text, zone, expected] of cases) assert.equal(zonedTimeToUtc(text, zone), expected, `${text} ${zone}`);
});

test('a skipped wall time still maps to one finite instant; bad input gives NaN', () => {
  const skipped = zonedTimeToUtc('2024-03-10 02:30', 'America/New_York');
  assert.ok(Number.isFinite(skipped));
  assert.ok([Date.UTC(2024, 2, 10, 6, 30), Date.UTC(2024, 2, 10, 7, 30)].includes(skipped));
  for (const [text, zone] of [['not a time', 'UTC'], ['2024-13-01 10:00', 'UTC'], ['2024-02-30 10:00', 'UTC'], ['2024-01-01 25:00', 'UTC'], ['2024-01-01 10:00', 'Nowhere/City']]) {
    assert.ok(Number.isNaN(zonedTimeToUtc(text, zone)), `${text} ${zone}`);
  }
  assert.deepEqual(parseWallClock(' 2024-7-1T9:05 '), { year: 2024, month: 7, day: 1, hour: 9, minute: 5, second: 0, millisecond: 0 });
});

test('daily trade numbers and AI labels', () => {
  const trades = [
    { id: 'a', date: '2024-07-01', pair: 'EURUSD', direction: 'Long' },
    { id: 'b', date: '2024-07-02' },
    { id: 'c', date: '2024-07-01', pair: 'XAUUSD' },
  ];
  assert.equal(dailyTradeNumber(trades[2], trades), 2);
  assert.equal(dailyTradeNumber({ id: 'zz', date: '2024-07-09' }, trades), 1);
  assert.equal(aiTradeLabel(trades[0], trades), 'July 1, 2024 — Trade #1 (EURUSD Long)');
  assert.equal(aiTradeLabel(trades[1], trades), 'July 2, 2024 — Trade #1');
});

test('a date range chosen in a dialog: open ends are fine, a reversed or unreal one is refused', () => {
  const cases = [
    ['', '', ''], ['2024-10-01', '', ''], ['', '2024-11-30', ''], ['2024-10-01', '2024-11-30', ''], ['2024-10-01', '2024-10-01', ''],
    ['2024-11-30', '2024-10-01', INVALID_RANGE_MESSAGE], ['2024-02-30', '', INVALID_RANGE_MESSAGE], ['', '2024-13-01', INVALID_RANGE_MESSAGE],
    ['10/01/2024', '', INVALID_RANGE_MESSAGE],
  ];
  for (const [from, to, problem] of cases) assert.equal(dateRangeProblem(from, to), problem, `${from} – ${to}`);
});
