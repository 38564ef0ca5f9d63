// The reader of candle records as the host sends them in bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { CANDLE_RECORD_BYTES, readCandleRecords } from '../../src/lib/candle-records.js';

const FIELDS = ['open', 'high', 'low', 'close', 'volume'];

// Records laid out as the host lays them: little-endian 64-bit seconds, then five doubles.
function records(candles, { offset = 0 } = {}) {
  const buffer = new ArrayBuffer(offset + candles.length * CANDLE_RECORD_BYTES);
  const view = new DataView(buffer, offset);
  candles.forEach((candle, index) => {
    const at = index * CANDLE_RECORD_BYTES;
    view.setBigInt64(at, BigInt(candle.timestamp), true);
    FIELDS.forEach((field, f) => view.setFloat64(at + 8 * (f + 1), candle[field], true));
  });
  return new Uint8Array(buffer, offset);
}

const asObjects = (read) => Array.from({ length: read.length }, (_, i) => ({
  timestamp: read.time(i), open: read.open(i), high: read.high(i), low: read.low(i), close: read.close(i), volume: read.volume(i),
}));

test('records read back into the candles they were written from', () => {
  const candles = [
    { timestamp: 1704412800, open: 1.1 + 1 / 3, high: 1.5, low: 0.1 + 0.2, close: 1.2, volume: 12.5 },
    { timestamp: -86400, open: 0, high: -0, low: Number.MIN_VALUE, close: 1e300, volume: 0 },
    { timestamp: 2 ** 40 + 7, open: NaN, high: Infinity, low: -Infinity, close: 5e-324, volume: 3 },
    { timestamp: -(2 ** 45) - 1, open: 2, high: 2, low: 2, close: 2, volume: 0 },
  ];
  const table = [
    ['aligned, as the bridge answers', records(candles, { offset: 8 })],
    ['at an odd offset, copied first', records(candles, { offset: 3 })],
  ];
  for (const [name, bytes] of table) {
    const read = readCandleRecords(bytes);
    assert.equal(read.length, candles.length, name);
    assert.deepEqual(asObjects(read), candles, name);
  }
  assert.deepEqual(asObjects(readCandleRecords(new Uint8Array(0))), []);
});

test('bytes that are not whole records are refused', () => {
  for (const bytes of [new Uint8Array(47), new Uint8Array(49), new Uint8Array(96 + 8).subarray(1), null, [], 'text', new ArrayBuffer(48)]) {
    assert.equal(readCandleRecords(bytes), null, String(bytes?.length ?? bytes));
  }
});

// Random bytes of random lengths and offsets: every input is either refused or read as its
// record count of candles, never throwing.
test('random bytes are read or refused, never thrown on', () => {
  let seed = 0x5eed;
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed;
  };
  for (let round = 0; round < 2000; round += 1) {
    const offset = next() % 9;
    const length = next() % (round % 10 === 0 ? 4096 : 200);
    const bytes = new Uint8Array(offset + length).subarray(offset);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = next() & 0xff;
    const read = readCandleRecords(bytes);
    if (length % CANDLE_RECORD_BYTES !== 0) {
      assert.equal(read, null);
      continue;
    }
    assert.equal(read.length, length / CANDLE_RECORD_BYTES);
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    for (let i = 0; i < read.length; i += 1) {
      const seconds = view.getBigInt64(i * CANDLE_RECORD_BYTES, true);
      // Exact wherever a double can hold the seconds; beyond 2^53 the nearest double.
      assert.equal(read.time(i), Number(seconds));
      assert.ok(Object.is(read.close(i), view.getFloat64(i * CANDLE_RECORD_BYTES + 32, true)));
    }
  }
});
