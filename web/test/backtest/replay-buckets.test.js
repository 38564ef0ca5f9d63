import test from 'node:test';
import assert from 'node:assert/strict';
import { newYorkOffsetMinutes, newYorkDateTimeToUtc } from '../../src/lib/index.js';
import {
  aggregateReplayBars, aggregateReplayBarsToCursor, canBuildReplayTimeframe, replayAggregationSpec, replayBucketKey, replayInterval,
} from '../../src/markets/replay/index.js';
import { packedBars, rowsOf } from './fixtures.js';

const MIN = 60_000;
const HOUR = 60 * MIN;

test('New York offsets agree with the time-zone database across years', () => {
  const zone = new Intl.DateTimeFormat('en-US', { timeZone: 'America/New_York', timeZoneName: 'shortOffset' });
  for (let t = Date.UTC(2012, 0, 1); t < Date.UTC(2031, 0, 1); t += 7 * HOUR) {
    const name = zone.formatToParts(new Date(t)).find((p) => p.type === 'timeZoneName').value;
    assert.equal(newYorkOffsetMinutes(t), name === 'GMT-4' ? -240 : -300, new Date(t).toISOString());
  }
  assert.equal(newYorkDateTimeToUtc('2024-03-10', 3, 0), Date.UTC(2024, 2, 10, 7));
  assert.equal(newYorkDateTimeToUtc('2024-03-09', 18, 0), Date.UTC(2024, 2, 9, 23));
  assert.ok(Number.isNaN(newYorkDateTimeToUtc('2024-02-30')));
});

test('timeframe texts', () => {
  const cases = [['2d', '2D', 2880, 'day'], ['1H', '1h', 60, 'fixed'], ['45m', '45m', 45, 'fixed'], ['3M', '3M', 129600, 'month'], ['1w', '1W', 10080, 'week']];
  for (const [text, value, minutes, kind] of cases) assert.deepEqual([replayInterval(text).value, replayInterval(text).minutes, replayInterval(text).kind], [value, minutes, kind], text);
  for (const bad of ['0m', '5x', '', 'm', '1.5h']) assert.equal(replayInterval(bad), null, bad);
  assert.equal(canBuildReplayTimeframe('45m', '15m'), true);
  assert.equal(canBuildReplayTimeframe('20m', '15m'), false);
  assert.equal(canBuildReplayTimeframe('1D', '15m'), true);
});

// The first source minute of each bar a timeframe forms from minutes over [from, to).
function barStarts(symbol, timeframe, from, to) {
  const spec = replayAggregationSpec(timeframe, symbol);
  const bars = [];
  for (let t = from; t < to; t += MIN) bars.push([t, 1, 1, 1, 1]);
  return rowsOf(aggregateReplayBars(packedBars(bars), spec)).map((b) => new Date(b[0]).toISOString());
}

test('bucket boundaries in New York and UTC time', () => {
  const cases = [
    ['forex daily bars start at 18:00 New York in winter', 'EURUSD', '1D', Date.UTC(2024, 0, 8, 20), Date.UTC(2024, 0, 10, 1), ['2024-01-08T20:00:00.000Z', '2024-01-08T23:00:00.000Z', '2024-01-09T23:00:00.000Z']],
    ['forex daily bars start at 18:00 New York on both sides of the 2024-03-10 change', 'EURUSD', '1D', Date.UTC(2024, 2, 8, 22), Date.UTC(2024, 2, 12, 0), [
      '2024-03-08T22:00:00.000Z', '2024-03-08T23:00:00.000Z', '2024-03-09T23:00:00.000Z', '2024-03-10T22:00:00.000Z', '2024-03-11T22:00:00.000Z']],
    ['metals daily bars follow the same 18:00 rule', 'XAUUSD', '1D', Date.UTC(2024, 2, 10, 21), Date.UTC(2024, 2, 10, 23), ['2024-03-10T21:00:00.000Z', '2024-03-10T22:00:00.000Z']],
    ['crypto daily bars at UTC midnight across the change', 'BTCUSD', '1D', Date.UTC(2024, 2, 9, 22), Date.UTC(2024, 2, 11, 2), ['2024-03-09T22:00:00.000Z', '2024-03-10T00:00:00.000Z', '2024-03-11T00:00:00.000Z']],
    ['4h bars align to UTC, not New York, across the change', 'EURUSD', '4h', Date.UTC(2024, 2, 10, 1), Date.UTC(2024, 2, 10, 13), ['2024-03-10T01:00:00.000Z', '2024-03-10T04:00:00.000Z', '2024-03-10T08:00:00.000Z', '2024-03-10T12:00:00.000Z']],
    ['weekly bars start on the New York Monday', 'EURUSD', '1W', Date.UTC(2024, 2, 10, 22), Date.UTC(2024, 2, 11, 6), ['2024-03-10T22:00:00.000Z', '2024-03-11T04:00:00.000Z']],
    ['monthly bars follow the New York calendar', 'EURUSD', '1M', Date.UTC(2024, 2, 1, 3), Date.UTC(2024, 2, 1, 6), ['2024-03-01T03:00:00.000Z', '2024-03-01T05:00:00.000Z']],
  ];
  for (const [name, symbol, tf, from, to, expected] of cases) assert.deepEqual(barStarts(symbol, tf, from, to), expected, name);
});

test('a bar holds the first open, the extremes, the last close and the summed volume', () => {
  const spec = replayAggregationSpec('5m', 'EURUSD');
  const t = Date.UTC(2024, 0, 8, 15);
  const bars = packedBars([[t, 10, 12, 9, 11, 3], [t + MIN, 11, 15, 10, 14, 4.5], [t + 2 * MIN, 14, 14, 7, 8, 0], [t + 5 * MIN, 8, 9, 8, 9, 2]]);
  const folded = aggregateReplayBars(bars, spec);
  assert.deepEqual(rowsOf(folded), [[t, 10, 15, 7, 8], [t + 5 * MIN, 8, 9, 8, 9]]);
  assert.deepEqual([folded.candle(0).volume, folded.candle(1).volume], [7.5, 2]);
  // Bars without volume stay without.
  assert.equal('volume' in aggregateReplayBars(packedBars([[t, 1, 1, 1, 1]]), spec).candle(0), false);
  assert.equal(aggregateReplayBars(bars, replayAggregationSpec('1m', 'EURUSD')), bars);
  assert.equal(replayBucketKey(t, spec), `f${Math.floor(t / (5 * MIN))}`);
});

function randomWalk(count, start) {
  let price = 100;
  let seed = 7;
  const next = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) - 0.5;
  const bars = [];
  for (let i = 0; i < count; i += 1) {
    const open = price;
    price += next();
    bars.push([start + i * MIN, open, Math.max(open, price) + 0.1, Math.min(open, price) - 0.1, price]);
  }
  return bars;
}

test('the aggregation revealed up to cursor k after moving back and forth equals the bulk aggregation of bars 0..k', () => {
  const rows = randomWalk(4 * 1440, Date.UTC(2024, 2, 8, 12));
  const bars = packedBars(rows);
  const moves = [10, 500, 499, 2000, 30, 3000, 3001, 1439, 5759];
  for (const tf of ['1m', '5m', '1h', '4h', '1D']) {
    const spec = replayAggregationSpec(tf, 'EURUSD');
    const copies = [];
    for (const k of moves) {
      const revealed = aggregateReplayBarsToCursor(bars, spec, k);
      copies.push(rowsOf(revealed));
      assert.deepEqual(rowsOf(revealed), rowsOf(aggregateReplayBars(packedBars(rows.slice(0, k + 1)), spec)), `${tf} at ${k}`);
    }
    assert.notDeepEqual(copies[1], copies[2], `${tf}: one bar back changes the forming bar`);
  }
});
