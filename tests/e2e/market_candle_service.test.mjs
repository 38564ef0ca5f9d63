// Downloads and the market update against the feed fake's JSON candle service: the real host in
// browser mode, commands through the harness, candles read back from the cache.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { startHost } from './harness.mjs';

let feed;
let host;

before(async () => {
  feed = await startFeedFake();
  host = await startHost({ env: feed.env });
});
after(async () => {
  await host?.stop();
  feed?.stop();
});

const DAY_MS = 86_400_000;

test('a download from the candle service is read back minute by minute', async () => {
  const summary = await host.call('download_dukascopy_m1', {
    symbol: 'EURUSD', fromDate: '2024-01-04', toDate: '2024-01-06', priceType: 'mid',
  });
  assert.equal(summary.symbol, 'EURUSD');
  assert.equal(summary.candleCount, 2 * 1440); // Saturday the 6th has no data
  assert.deepEqual(summary.missingDays, []);

  const from = Date.UTC(2024, 0, 4);
  const candles = await host.call('read_dukascopy_m1', {
    symbol: 'EURUSD', priceType: 'mid', fromMs: from, toMs: from + 2 * DAY_MS - 1,
  });
  assert.equal(candles.length, 2 * 1440);
  const [first] = candles;
  assert.equal(first.timestamp, from / 1000);
  assert.equal(first.open, (1.08765 + 1.08767) * 0.5);
  assert.equal(candles.at(-1).timestamp, (from + 2 * DAY_MS) / 1000 - 60);
});

test('the market update fetches the recent days, today included, from the candle service', async () => {
  // Nothing of GBPUSD is cached, so the update reaches back 30 days.
  const result = await host.call('update_dukascopy_market', { symbol: 'GBPUSD' });
  const today = new Date().toISOString().slice(0, 10);
  assert.equal(result.symbol, 'GBPUSD');
  assert.equal(result.requestedTo, today);
  assert.deepEqual(result.missingDays, []);
  const todayStart = Date.parse(`${today}T00:00:00Z`);
  assert.equal(result.latestTimestamp, todayStart / 1000 + 86_340);
});
