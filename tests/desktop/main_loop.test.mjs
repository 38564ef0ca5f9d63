// The main loop keeps running while the disk works: a large profile save and a year of candles
// run off the UI thread, and a 10 ms timer on the main loop keeps ticking meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { probeBinary, startDesktop } from './desktop-harness.mjs';

const DAY_MS = 86_400_000;
const YEAR_START = Date.UTC(2024, 0, 1);
const YEAR_END = Date.UTC(2025, 0, 1) - 1000;

// A year of weekday minutes of EURUSD bid in the shared cache: 48-byte records (seconds, open,
// high, low, close, volume), one file a day.
async function writeCandleYear(dataFolder) {
  const series = join(dataFolder, 'market_data', 'dukascopy', 'EURUSD', 'm1', 'bid', 'daily');
  let price = 1.08;
  let candles = 0;
  for (let ms = YEAR_START; ms < YEAR_END; ms += DAY_MS) {
    const day = new Date(ms);
    if (day.getUTCDay() === 0 || day.getUTCDay() === 6) continue;
    const records = Buffer.alloc(1440 * 48);
    for (let minute = 0; minute < 1440; minute += 1) {
      const open = price;
      price = Math.round((price + Math.sin(ms / DAY_MS + minute) * 0.0003) * 1e5) / 1e5;
      const at = minute * 48;
      records.writeBigInt64LE(BigInt(ms / 1000 + minute * 60), at);
      records.writeDoubleLE(open, at + 8);
      records.writeDoubleLE(Math.max(open, price) + 0.0001, at + 16);
      records.writeDoubleLE(Math.min(open, price) - 0.0001, at + 24);
      records.writeDoubleLE(price, at + 32);
      records.writeDoubleLE(12.5 + minute, at + 40);
    }
    const text = day.toISOString().slice(0, 10);
    const folder = join(series, text.slice(0, 4), text.slice(5, 7));
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, `${text}.bin`), records);
    candles += 1440;
  }
  return candles;
}

// Builds a profile of about 10 MB in the page, saves it, reads the year back, and answers what
// came back with the time each call took.
const pageWork = `
  const bridge = window.quillmarkBridge;
  const trades = [];
  let size = 0;
  for (let i = 0; size < 10 * 1024 * 1024; i += 1) {
    const trade = { id: 't' + i, pair: 'EURUSD', date: '2024-03-04', result: 'Win', rMultiple: '+1R',
      mainConf: 'Break of structure after the London open with a clean retest of the level ' + i,
      lessons: 'Wait for the close before entering.', charts: { executed: { img: null, note: '' } } };
    size += JSON.stringify(trade).length + 8;
    trades.push(trade);
  }
  let started = performance.now();
  await bridge.invoke('write_json', { key: 'profile_big', value: { trades }, expected: null });
  const saveMs = performance.now() - started;
  started = performance.now();
  const candles = await bridge.invoke('read_dukascopy_m1',
    { symbol: 'EURUSD', priceType: 'bid', fromMs: ${YEAR_START}, toMs: ${YEAR_END} });
  const readMs = performance.now() - started;
  started = performance.now();
  const records = await bridge.invoke('read_dukascopy_m1_bytes',
    { symbol: 'EURUSD', priceType: 'bid', fromMs: ${YEAR_START}, toMs: ${YEAR_END} });
  const bytesMs = performance.now() - started;
  // The bytes form holds the very candles of the JSON form, record by record.
  const view = new DataView(records.buffer, records.byteOffset, records.byteLength);
  const fields = ['open', 'high', 'low', 'close', 'volume'];
  const sameAsJson = records.byteOffset % 8 === 0 && records.byteLength === candles.length * 48
    && candles.every((candle, i) => Number(view.getBigInt64(i * 48, true)) === candle.timestamp
      && fields.every((field, f) => view.getFloat64(i * 48 + 8 * (f + 1), true) === candle[field]));
  return { trades: trades.length, saveMs, candles: candles.length, readMs, bytesMs, sameAsJson };`;

// The save goes to the shell in 1 MiB pieces and the year comes back as a stream that WebKit reads
// 8 KiB at a time, so neither is ever taken in whole on the main loop. The check is on the work
// the main thread itself did between two ticks (its CPU time), which a busy machine cannot
// inflate by scheduling it late; the wall-clock gaps are reported beside it.
test('a 10 MB profile save and a year of candles leave the main loop ticking', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const stored = await writeCandleYear(join(desktop.dataHome, 'com.quillmark.trading'));
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();

  // The same timer with nothing to do, for comparison.
  await host.control({ ticks: 'start' });
  await host.page('await new Promise((done) => setTimeout(done, 1000)); return true;');
  const idle = await host.control({ ticks: 'stop' });

  await host.control({ ticks: 'start' });
  const work = await host.page(pageWork);
  const busy = await host.control({ ticks: 'stop' });
  assert.equal(work.candles, stored);
  assert.ok(work.sameAsJson, 'the bytes form answers the candles of the JSON form');
  assert.ok(work.trades > 10_000);

  t.diagnostic(`while saving (${work.saveMs.toFixed(0)} ms) and reading ${work.candles} candles `
    + `(${work.readMs.toFixed(0)} ms as JSON, ${work.bytesMs.toFixed(0)} ms as bytes): largest gap between 10 ms ticks ${busy.largestGapMs.toFixed(1)} ms, `
    + `most main-thread work between two ticks ${busy.largestBusyMs.toFixed(1)} ms; idle: `
    + `${idle.largestGapMs.toFixed(1)} ms and ${idle.largestBusyMs.toFixed(1)} ms; long gaps `
    + `[at ms, gap ms, work ms]: ${JSON.stringify(busy.longGaps)}`);
  assert.ok(busy.ticks > 10, `ticks: ${busy.ticks}`);
  // One frame is 16.7 ms, which a quiet machine keeps to (about 10–14 ms of work at most between
  // two ticks, now and then once about 55 ms). Taken in whole on the main loop, the save and the
  // read held it for about 0.9 s and 4 s; the bound sits far below those. A loaded machine
  // (stress-ng on every CPU) now and then lets WebKit read several MB of the year's reply in a
  // row before the timer gets its turn, about 70 ms of user and 35 ms of system time: the bound
  // leaves room for that too.
  const frame = 1000 / 60;
  assert.ok(busy.largestBusyMs < 12 * frame,
    `the main thread worked ${busy.largestBusyMs} ms without a tick (save ${work.saveMs} ms, read ${work.readMs} ms)`);
});
