import test from 'node:test';
import assert from 'node:assert/strict';
import {
  cancellingProgress, marketUpdateText, progressPercent, progressText, stageName,
} from '../../src/market/progress-text.js';
import { friendlyMarketDataError } from '../../src/lib/index.js';
import { candlePreview, cacheRowLines, marketBytes } from '../../src/market/cache-list-text.js';
import { formatPrice } from '../../src/markets/price-format.js';

test('stage names; an unknown stage reads "Preparing"', () => {
  const cases = [
    ['checking_cache', 'Checking indexed cache'], ['downloading', 'Downloading'], ['retrying', 'Retrying temporary server error'],
    ['processing', 'Validating candles'], ['saving', 'Saving locally'], ['complete', 'Ready'], ['exploding', 'Preparing'],
    [undefined, 'Preparing'], ['toString', 'Preparing'],
  ];
  for (const [stage, name] of cases) assert.equal(stageName(stage), name, String(stage));
});

test('percentages: total 0 reads 0%, checking the cache reads 0%', () => {
  const cases = [
    [{ stage: 'downloading', completedDays: 0, totalDays: 0 }, 0],
    [{ stage: 'downloading', completedDays: 3, totalDays: 4 }, 75],
    [{ stage: 'checking_cache', completedDays: 3, totalDays: 4 }, 0],
    [{ stage: 'complete', completedDays: 1, totalDays: 0 }, 100],
    [null, 0],
  ];
  for (const [progress, expected] of cases) assert.equal(progressPercent(progress), expected, JSON.stringify(progress));
});

test('progress lines show counts of 0 as "0"', () => {
  assert.equal(progressText({ stage: 'downloading', completedDays: 0, totalDays: 0, candles: 0, currentDate: '2024-01-02' }),
    'Downloading · 0/0 days · 0 candles · 2024-01-02');
  assert.equal(progressText({ stage: 'saving', completedDays: 5, totalDays: 7, candles: 7200, currentDate: '2024-01-07' }),
    'Saving locally · 5/7 days · 7200 candles · 2024-01-07');
  const cases = [
    [{ stage: 'checking_cache', completedDays: 0, totalDays: 9 }, 'EURUSD · Checking cached data'],
    [{ stage: 'downloading', completedDays: 0, totalDays: 3, currentDate: '2024-01-02' }, 'EURUSD · Downloading missing/recent days · 0/3 days · 2024-01-02'],
    [{ stage: 'complete', completedDays: 3, totalDays: 3 }, 'EURUSD · Finishing update · 3/3 days'],
    [{ stage: 'other' }, 'EURUSD · Preparing · 0/0 days'],
  ];
  for (const [progress, expected] of cases) assert.equal(marketUpdateText('EURUSD', progress), expected);
  assert.equal(cancellingProgress({ stage: 'downloading', currentDate: '2024-01-02' }).currentDate, 'Cancelling…');
});

test('friendly errors name the market data server, never the feed', () => {
  const cases = [
    [new Error('Dukascopy returned 503'), 'Market data server returned 503'],
    ['DUKASCOPY and dukascopy', 'Market data server and Market data server'],
    [null, 'Historical data preparation failed.'],
    ['', 'Historical data preparation failed.'],
  ];
  for (const [error, expected] of cases) assert.equal(friendlyMarketDataError(error), expected);
});

test('cache rows: sizes, counts and candle previews', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048576, '1.00 MB'], [5 * 1048576 + 52429, '5.05 MB']];
  for (const [bytes, text] of cases) assert.equal(marketBytes(bytes), text);
  assert.deepEqual(cacheRowLines({ candleCount: 0, fromDate: '2024-01-01', toDate: '2024-01-31', storedBytes: 2048, durationMs: 1600 }),
    ['0 candles', '2024-01-01 to 2024-01-31 · 2.0 KB stored · 2s']);
  const previews = [
    ['EURUSD', { open: 1.1, high: 1.2, low: 1.1061100000000001, close: 1.15 }, 'O 1.10000 H 1.20000 L 1.10611 C 1.15000'],
    ['USDJPY', { open: 148.1, high: 148.25, low: 147.98999999999998, close: 148 }, 'O 148.100 H 148.250 L 147.990 C 148.000'],
    ['DEUIDXEUR', { open: 16700.5, high: 16710, low: 16699.300000000003, close: 16705 }, 'O 16700.50 H 16710.00 L 16699.30 C 16705.00'],
  ];
  for (const [symbol, prices, text] of previews) {
    assert.equal(candlePreview({ timestamp: 1704153600, ...prices }, (price) => formatPrice(price, symbol)), `2024-01-02T00:00:00Z · ${text}`, symbol);
  }
});
