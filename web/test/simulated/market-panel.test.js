// The market update of a journal trade: the date it sends and the status it shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marketUpdateMessage, marketUpdateTradeDate } from '../../src/simulated/index.js';

test('the trade date sent is the UTC date of the New York entry', () => {
  const rows = [
    ['2024-07-10T21:00', '2024-07-10', '2024-07-11'], // 21:00 New York in summer is 01:00 UTC the next day
    ['2024-01-10T18:59', '2024-01-10', '2024-01-10'],
    ['2024-01-10T19:00', '2024-01-10', '2024-01-11'],
    ['', '2024-03-05', '2024-03-05'],
    ['', '', null],
  ];
  for (const [entry, date, sent] of rows) assert.equal(marketUpdateTradeDate(entry, date), sent, `${entry} ${date}`);
});

test('the status after an update', () => {
  const latest = Date.UTC(2024, 0, 19, 21, 59) / 1000;
  assert.equal(marketUpdateMessage('EURUSD', { latestTimestamp: latest, missingDays: [] }), 'EURUSD updated · Latest available candle: 01/19/2024 16:59 NY.');
  assert.equal(marketUpdateMessage('EURUSD', { latestTimestamp: latest, missingDays: ['2024-01-20'] }),
    'EURUSD updated · Latest available candle: 01/19/2024 16:59 NY. Some requested dates are not published or have no candles yet.');
  assert.equal(marketUpdateMessage('US30', { latestTimestamp: null }), 'US30: no historical candles are available yet. Try again later.');
});
