import test from 'node:test';
import assert from 'node:assert/strict';
import {
  deletionDialog, deletionFailure, deletionToast, dukascopyDependentProfiles, markDeletedMarketData,
} from '../../src/market/cache-deletion.js';
import { createWindowedStatus } from '../../src/backtest/setup/download-status.js';

const profiles = () => [
  { id: 'a', name: 'Index A', backtest: { symbols: ['US500', 'XAUUSD'], dataPreparation: { status: 'ready', symbols: { US500: 'ready' }, errors: {} } } },
  { id: 'b', name: 'Index B', backtest: { symbol: 'SPX500' } },
  { id: 'c', name: 'Gold', backtest: { symbols: ['XAUUSD'] } },
  { id: 'j', name: 'Journal' },
];

test('dependent profiles map their markets to the deleted series by feed code; bid and ask never count', () => {
  const cases = [
    ['USA500IDXUSD', 'mid', ['a', 'b']],
    ['us500', 'mid', ['a', 'b']],
    ['XAUUSD', 'mid', ['a', 'c']],
    ['EURUSD', 'mid', []],
    ['USA500IDXUSD', 'bid', []],
    ['XAUUSD', 'ASK', []],
  ];
  for (const [symbol, priceType, ids] of cases) {
    assert.deepEqual(dukascopyDependentProfiles(profiles(), symbol, priceType).map((p) => p.id), ids, `${symbol} ${priceType}`);
  }
});

test('deleting a range two profiles use names both and marks both partial with the market missing', () => {
  const list = profiles();
  const dependents = dukascopyDependentProfiles(list, 'USA500IDXUSD', 'mid');
  const dialog = deletionDialog('US500', 'mid', dependents);
  assert.equal(dialog.title, 'Delete shared historical data?');
  assert.deepEqual(dialog.paragraphs.slice(0, 4), [
    'This permanently removes the shared US500 MID candle history from this PC.',
    '2 backtesting profiles will lose access to these candles:', 'Index A', 'Index B',
  ]);
  const status = createWindowedStatus({ profileId: 'a', historyFrom: '2023-12-18', endDate: '2024-06-30', requestedEnd: '2024-02-29', symbols: ['US500', 'XAUUSD'] });
  status.markets.US500.ranges = [{ from: '2023-12-18', to: '2024-02-29' }];
  status.markets.US500.through = '2024-02-29';
  status.phase = 'ready';
  assert.equal(markDeletedMarketData(list[0].backtest, 'USA500IDXUSD', status), 'US500');
  assert.equal(markDeletedMarketData(list[1].backtest, 'USA500IDXUSD'), 'SPX500');
  assert.deepEqual(list[0].backtest.dataPreparation, {
    status: 'partial', symbols: { US500: 'missing' },
    errors: { US500: 'Shared US500 historical data was deleted. Download it again to restore this chart.' },
  });
  assert.equal(list[1].backtest.dataPreparation.status, 'partial');
  assert.deepEqual(status.markets.US500.ranges, [], 'the download status no longer claims the deleted days');
  assert.equal(status.markets.US500.through, null);
  assert.equal(status.phase, 'queued');
  assert.equal(markDeletedMarketData(list[2].backtest, 'USA500IDXUSD'), null);
  assert.equal(list[2].backtest.dataPreparation, undefined);
});

test('dialog without dependents, toasts and failure', () => {
  assert.deepEqual(deletionDialog('EURUSD', 'bid', []).paragraphs, [
    'This permanently removes the shared EURUSD BID candle history from this PC.',
    'No backtesting profile currently references this market. Trades, screenshots and journal settings are unaffected.',
  ]);
  assert.equal(deletionDialog('XAUUSD', 'mid', [{ name: 'Gold' }]).paragraphs[1], '1 backtesting profile will lose access to these candles:');
  const cases = [[0, 'Shared historical data deleted.'], [1, 'Shared historical data deleted · 1 profile needs a redownload.'],
    [2, 'Shared historical data deleted · 2 profiles need a redownload.']];
  for (const [n, text] of cases) assert.equal(deletionToast(n), text);
  assert.equal(deletionFailure('Invalid market-data cache identifier.'), 'Could not delete historical data: Invalid market-data cache identifier.');
});
