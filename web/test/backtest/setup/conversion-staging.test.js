import test from 'node:test';
import assert from 'node:assert/strict';
import {
  extendedStatus, firstReadyMarket, marketsShort, nextRequest, olderProfileStaging, windowedStatusFor,
} from '../../../src/backtest/setup/queue-plan.js';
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

// Older profiles were made before the creator staged conversion markets: the markets the earlier
// creator prepared are held (a status of the older form, or none), the conversion markets are not.
test('an older profile stages the conversion markets its markets need when its session opens, keeping what it holds', () => {
  const older = (symbols, currency) => ({
    version: 4, symbol: symbols[0], symbols, currency, startDate: '2024-01-01', endDate: '2024-03-29',
    replayCursorTime: Date.UTC(2024, 1, 5, 14) / 1000, dataPreparation: { status: 'ready', symbols: {}, errors: {} },
  });
  const legacy = (symbols) => ({
    profileId: 'p1', startDate: '2024-01-01', endDate: '2024-03-29', phase: 'complete', symbols,
    markets: Object.fromEntries(symbols.map((s) => [s, { phase: 'complete', through: '2024-03-29' }])),
  });
  const cases = [
    // [what, markets, currency, stored status, staged conversions or null]
    ['a GBP account on EURJPY and XAUUSD', ['EURJPY', 'XAUUSD'], 'GBP', legacy(['EURJPY', 'XAUUSD']), { GBPJPY: ['EURJPY'], GBPUSD: ['XAUUSD'] }],
    ['a USD account on GER40 with no status', ['GER40'], 'USD', null, { EURUSD: ['GER40'] }],
    ['a USD account on XAUUSD needs none', ['XAUUSD'], 'USD', legacy(['XAUUSD']), null],
    ['a restore still under way waits', ['GER40'], 'USD', { ...legacy(['GER40']), phase: 'downloading', restoreWindow: { from: '2024-01-20', to: '2024-03-05' } }, null],
  ];
  for (const [what, markets, currency, stored, conversions] of cases) {
    const staged = olderProfileStaging('p1', older(markets, currency), stored, { latestDay: LATEST });
    if (conversions === null) {
      assert.equal(staged, null, what);
      continue;
    }
    assert.deepEqual(staged.conversions, conversions, what);
    assert.deepEqual(staged.symbols, [...markets, ...Object.keys(conversions)], what);
    assert.equal(staged.windowed, true, what);
    assert.equal(staged.endDate, '2024-03-29', what);
    assert.equal(staged.requestedEnd, '2024-03-29', `${what}: the window from the replay day`);
    for (const pair of Object.keys(conversions)) assert.ok(marketsShort(staged).includes(pair), `${what}: ${pair} is fetched`);
    if (stored) assert.deepEqual(staged.markets[markets[0]].ranges, [{ from: '2024-01-01', to: '2024-03-29' }], `${what}: held days kept`);
    assert.equal(olderProfileStaging('p1', older(markets, currency), staged, { latestDay: LATEST }), null, `${what}: staged once`);
  }
});
