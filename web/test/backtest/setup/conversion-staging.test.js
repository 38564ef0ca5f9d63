import test from 'node:test';
import assert from 'node:assert/strict';
import { extendedStatus, firstReadyMarket, nextRequest, windowedStatusFor } from '../../../src/backtest/setup/queue-plan.js';
import { conversionError, createdBacktestFields, creationError, editError } from '../../../src/backtest/setup/profile-setup.js';
import { downloadDetailsLines, stagedDownloadName } from '../../../src/backtest/setup/status-text.js';

const LATEST = '2026-12-13';
const form = (markets, overrides = {}) => ({
  name: 'Indices', startDate: '2024-01-01', endDate: '2024-06-30', periodMode: 'custom', markets, assumptions: {}, ...overrides,
});
const statusOf = (markets) => windowedStatusFor('p1', createdBacktestFields(form(markets), { latestDay: LATEST }), { latestDay: LATEST });

test('the set-up stages the conversion pair of a market quoted in another currency, right after that market', () => {
  const cases = [
    [['GER40'], ['GER40', 'EURUSD'], ['GER40', 'EURUSD'], { EURUSD: ['GER40'] }],
    [['XAUUSD', 'GER40', 'FRA40'], ['XAUUSD', 'GER40', 'FRA40', 'EURUSD'], ['XAUUSD', 'GER40', 'EURUSD', 'FRA40'], { EURUSD: ['GER40', 'FRA40'] }],
    [['EURUSD', 'GER40'], ['EURUSD', 'GER40'], ['EURUSD', 'GER40'], {}],
    [['JPN225', 'UK100'], ['JPN225', 'UK100', 'USDJPY', 'GBPUSD'], ['JPN225', 'USDJPY', 'UK100', 'GBPUSD'], { USDJPY: ['JPN225'], GBPUSD: ['UK100'] }],
    [['US30', 'XAUUSD'], ['US30', 'XAUUSD'], ['US30', 'XAUUSD'], {}],
  ];
  for (const [markets, symbols, priority, conversions] of cases) {
    const status = statusOf(markets);
    assert.deepEqual(status.symbols, symbols, markets.join());
    assert.deepEqual(status.priority, priority, markets.join());
    assert.deepEqual(status.conversions, conversions, markets.join());
    assert.deepEqual(Object.keys(status.markets), symbols, markets.join());
  }
});

test('a conversion pair downloads like a market but never becomes the shown market, and is named as such', () => {
  const status = statusOf(['GER40']);
  assert.equal(nextRequest(status).symbol, 'GER40');
  status.markets.EURUSD.ranges = [{ from: status.historyFrom, to: status.requestedEnd }];
  assert.equal(firstReadyMarket(status), null, 'the pair alone opens no chart');
  status.markets.GER40.ranges = [{ from: status.historyFrom, to: status.requestedEnd }];
  assert.equal(firstReadyMarket(status), 'GER40');
  assert.equal(stagedDownloadName(status, 'EURUSD'), 'EURUSD (conversion rate for GER40)');
  assert.equal(stagedDownloadName(status, 'GER40'), 'GER40');
  assert.match(downloadDetailsLines(status).lines[1].text, /^EURUSD \(conversion rate for GER40\) · /);
});

test('an edit that adds a market quoted in another currency stages its pair too', () => {
  const status = statusOf(['XAUUSD']);
  extendedStatus(status, { automatic: false, endDate: '2024-06-30', symbols: ['XAUUSD', 'SUI20'], currency: 'USD' });
  assert.deepEqual(status.symbols, ['XAUUSD', 'SUI20', 'USDCHF']);
  assert.deepEqual(status.conversions, { USDCHF: ['SUI20'] });
  assert.ok(status.markets.USDCHF);
});

test('the set-up refuses a market whose results no exchange rate can convert, and only then', () => {
  const refusal = 'HK50 is quoted in USD, and no exchange rate from USD to PHP is available to convert its results. Choose another market.';
  const cases = [
    [['GER40', 'FRA40', 'UK100', 'JPN225', 'AUS200'], 'USD', ''],
    [['SUI20'], 'USD', ''],
    [['GER40', 'EURJPY'], 'USD', ''],
    [['GER40'], 'EUR', ''],
    [['HK50'], 'PHP', refusal],
    [['GER40'], 'PHP', 'GER40 is quoted in EUR, and no exchange rate from EUR to PHP is available to convert its results. Choose another market.'],
  ];
  for (const [markets, account, want] of cases) {
    assert.equal(conversionError(markets, account), want, `${markets.join()} in ${account}`);
    assert.equal(creationError(form(markets, { currency: account }), { latestDay: LATEST }), want, `${markets.join()} in ${account}`);
  }
  const saved = { ...createdBacktestFields(form(['XAUUSD']), { latestDay: LATEST }), currency: 'PHP' };
  assert.equal(editError(saved, { name: 'Indices', periodMode: 'custom', endDate: '2024-06-30', markets: ['XAUUSD'] }, { latestDay: LATEST }),
    'XAUUSD is quoted in USD, and no exchange rate from USD to PHP is available to convert its results. Choose another market.');
});
