import test from 'node:test';
import assert from 'node:assert/strict';
import { chartPriceFormat, formatPrice, pricePrecision } from '../../src/markets/price-format.js';

test('each market shows its own number of decimals', () => {
  const cases = [
    ['EURUSD', 5], ['eur/usd', 5], ['USDJPY', 3], ['GBPJPY', 3], ['XRPUSD', 5], ['XAGUSD', 3],
    ['XAUUSD', 2], ['GER40', 2], ['US30', 2], ['BTCUSD', 2], ['', 2],
  ];
  for (const [symbol, decimals] of cases) assert.equal(pricePrecision(symbol), decimals, symbol);
});

test('prices are written at that precision, without binary noise', () => {
  const cases = [
    [1.09654, 'EURUSD', '1.09654'], [1.0985800000000001, 'EURUSD', '1.09858'], [151.2346, 'USDJPY', '151.235'],
    [16754.3, 'GER40', '16754.30'], [null, 'EURUSD', '—'], [Number.NaN, 'EURUSD', '—'], ['', 'EURUSD', '—'],
  ];
  for (const [price, symbol, text] of cases) assert.equal(formatPrice(price, symbol), text, `${price} ${symbol}`);
  assert.deepEqual(chartPriceFormat('EURUSD'), { type: 'price', precision: 5, minMove: 1e-5 });
});

test('the conversion pairs of a profile\'s markets, each once, as the market writes them', async () => {
  const { conversionPairs } = await import('../../src/markets/markets.js');
  const cases = [
    [['EURUSD', 'GER40'], 'USD', ['EURUSD']],
    [['GER40', 'FRA40', 'UK100', 'JPN225', 'AUS200', 'SUI20'], 'USD', ['EURUSD', 'GBPUSD', 'USDJPY', 'AUDUSD', 'USDCHF']],
    [['US30', 'XAUUSD', 'BTCUSD'], 'USD', []],
    [['GER40'], 'EUR', []],
    [['US30', 'EURGBP'], 'EUR', ['EURUSD', 'EURGBP']],
  ];
  for (const [symbols, account, pairs] of cases) assert.deepEqual(conversionPairs(symbols, account), pairs, symbols.join());
});
