// The replay's source bars packed in one array against the candle objects they replace: for fixture days with
// gaps, closed hours, closure placeholders and a daylight-saving change, the bars read from the host's
// 48-byte records are exactly the usable candles, volume included, each read back by index as the
// engine and the one-minute timeline take it.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createReplayChart, isUsableDukascopyReplayCandle, usableBarsReader, usableReplayBars,
} from '../../../src/markets/index.js';
import { candleRecords, rowsOf } from '../fixtures.js';
import { fakeSeries } from './fake-chart.js';

const MIN = 60;

// Every minute of [fromDay, toDay) UTC, with the minutes `gap(t)` names left out and the ones
// `flat(t)` names stored as closure placeholders (one price, no volume).
function days(fromDay, toDay, { gap = () => false, flat = () => false } = {}) {
  const candles = [];
  let price = 1.1;
  for (let t = Date.parse(fromDay) / 1000; t < Date.parse(toDay) / 1000; t += MIN) {
    if (gap(t)) continue;
    if (flat(t)) {
      candles.push({ timestamp: t, open: price, high: price, low: price, close: price, volume: 0 });
      continue;
    }
    const open = price;
    price = Math.round((price + Math.sin(t / 3600) * 0.0003) * 1e5) / 1e5;
    candles.push({ timestamp: t, open, high: Math.max(open, price) + 0.0001, low: Math.min(open, price) - 0.0001, close: price, volume: (t % 7) * 0.5 });
  }
  return candles;
}

const hourOf = (t) => new Date(t * 1000).getUTCHours();
const weekday = (t) => new Date(t * 1000).getUTCDay();

// Fixture reads: [name, symbol, candles, minutes dropped].
const CASES = [
  ['EURUSD, a week with the weekend missing and a missing hour', 'EURUSD', days('2024-01-08', '2024-01-16', {
    gap: (t) => weekday(t) === 6 || weekday(t) === 0 || (weekday(t) === 3 && hourOf(t) === 9),
  }), 0],
  // Three days of an hour of placeholders.
  ['EURUSD over the March daylight-saving change, placeholders dropped', 'EURUSD', days('2024-03-08', '2024-03-12', {
    gap: (t) => weekday(t) === 6, flat: (t) => hourOf(t) === 4,
  }), 180],
  // Two daily breaks and the weekend, Friday 17:00 to Sunday 18:00 New York across the change
  // (3000 minutes), and four tradable hours of placeholders (240).
  ['XAUUSD with placeholders over the daily break and the weekend', 'XAUUSD', days('2024-03-07', '2024-03-12', {
    flat: (t) => hourOf(t) === 21 || hourOf(t) === 22 || weekday(t) === 6,
  }), 3240],
  // Two daily breaks and the weekend's stored part across the November change (2940), and one
  // tradable hour of placeholders (60).
  ['US30 under its feed code, with a missing day', 'USA30IDXUSD', days('2024-10-31', '2024-11-05', {
    gap: (t) => new Date(t * 1000).getUTCDate() === 1, flat: (t) => hourOf(t) === 21,
  }), 3000],
  ['no candles', 'EURUSD', [], 0],
];

test('packed source bars are the usable candles of fixture days with gaps, each read back by index', () => {
  for (const [name, symbol, candles, dropped] of CASES) {
    const bars = usableReplayBars(symbol, candleRecords(candles.map((c) => [c.timestamp, c.open, c.high, c.low, c.close, c.volume])));
    const usable = candles.filter((c) => isUsableDukascopyReplayCandle(symbol, c));
    assert.deepEqual(rowsOf(bars), usable.map((c) => [c.timestamp * 1000, c.open, c.high, c.low, c.close]), name);
    // The feed's volume goes with each candle (the chart's volume studies read it).
    const candlesOf = usable.map((c) => ({ time: c.timestamp, open: c.open, high: c.high, low: c.low, close: c.close, volume: c.volume }));
    assert.deepEqual(Array.from({ length: bars.length }, (_, i) => bars.candle(i)), candlesOf, `${name}: as the engine reads them`);
    const replay = createReplayChart({ symbol, bars, timeframe: '1m', series: fakeSeries() });
    replay.applySourceCursor(bars.length - 1);
    assert.deepEqual([...replay.timeline()], candlesOf, `${name}: the one-minute timeline`);
    assert.equal(candles.length - usable.length, dropped, `${name}: minutes dropped`);
  }
});

// Where a read's bytes are cut into pieces: the lengths of the pieces, for `size` bytes.
const CUTS = [
  ['one piece', (size) => [size]],
  ['a byte at a time', (size) => Array(size).fill(1)],
  ['pieces of 7 bytes', (size) => Array(Math.ceil(size / 7)).fill(7)],
  ['pieces of 65,541 bytes', (size) => Array(Math.ceil(size / 65_541)).fill(65_541)],
  // Lengths scattered over 0–612 bytes (an empty piece now and then), some records cut twice.
  ['pieces of scattered lengths, empty ones among them', (size) => {
    const pieces = [];
    for (let left = size, i = 0; left > 0; i += 1) {
      const piece = Math.min(left, (i * 7919) % 613);
      pieces.push(piece);
      left -= piece;
    }
    return pieces;
  }],
];

const recordBytes = (candles) => new Uint8Array(candleRecords(candles.map((c) => [c.timestamp, c.open, c.high, c.low, c.close, c.volume])).words.buffer);
const volumesOf = (bars) => Array.from({ length: bars.length }, (_, i) => bars.candle(i)).map((c) => c.volume);

test('source bars made as the bytes of a read arrive, cut anywhere, are the bars of the whole read', () => {
  for (const [name, symbol, candles] of CASES) {
    const whole = usableReplayBars(symbol, candleRecords(candles.map((c) => [c.timestamp, c.open, c.high, c.low, c.close, c.volume])));
    for (const [cut, lengths] of CUTS) {
      // The bytes land after the head of the reply as the bridge reads it: aligned to eight.
      const reply = new Uint8Array(8 + recordBytes(candles).byteLength);
      const bytes = reply.subarray(8);
      bytes.set(recordBytes(candles));
      const reader = usableBarsReader(symbol);
      let at = 0;
      for (const length of lengths(bytes.byteLength)) {
        at = Math.min(bytes.byteLength, at + length);
        reader.take(bytes.subarray(0, at));
      }
      const bars = reader.bars(bytes);
      assert.deepEqual(rowsOf(bars), rowsOf(whole), `${name}, ${cut}`);
      assert.deepEqual(volumesOf(bars), volumesOf(whole), `${name}, ${cut}: volumes`);
    }
  }
});

test('bytes of a read that are not aligned are read whole at the end; bytes that end inside a record give no bars', () => {
  const [, symbol, candles] = CASES[0];
  const whole = usableReplayBars(symbol, candleRecords(candles.map((c) => [c.timestamp, c.open, c.high, c.low, c.close, c.volume])));
  const reply = new Uint8Array(3 + recordBytes(candles).byteLength);
  const bytes = reply.subarray(3);
  bytes.set(recordBytes(candles));
  const reader = usableBarsReader(symbol);
  reader.take(bytes.subarray(0, 1000));
  assert.deepEqual(rowsOf(reader.bars(bytes)), rowsOf(whole), 'not aligned');
  assert.equal(usableBarsReader(symbol).bars(recordBytes(candles.slice(0, 10)).subarray(0, 475)), null, 'inside a record');
});
