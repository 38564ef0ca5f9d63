// The analytics page's formats, break-even threshold, Monte Carlo figures, calendar moves and empty page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  analyticsDateRangeLabel, analyticsDuration, analyticsFmt, analyticsIdealR, analyticsMoney, analyticsMoneyShort, analyticsPageData, getAnalyticsBreakEvenThreshold,
  monteCarlo, moveCalendarPosition, quantile, setAnalyticsBreakEvenThreshold,
} from '../../src/analytics/index.js';
import { signedOne } from '../../src/analytics/charts-markup.js';
import { TRADES } from './fixture.js';

test('figures are written with sign, two decimals, currency and whole minutes', () => {
  const cases = [
    [analyticsFmt(1.234, '%'), '+1.23%'], [analyticsFmt(-0.5, 'R'), '-0.50R'], [analyticsFmt(0, 'R'), '0.00R'],
    [analyticsFmt(3, 'h'), '3.00h'], [analyticsFmt(null, '%'), 'N/A'], [analyticsFmt(Number.NaN), 'N/A'],
    [analyticsFmt(-0.004, '%'), '0.00%'], [analyticsFmt(0.004, 'R'), '0.00R'], [analyticsFmt(-0.005001, '%'), '-0.01%'],
    [signedOne(-0.04, 'percent'), '0.0%'], [signedOne(0.04, 'percent'), '0.0%'], [signedOne(-0.06, 'percent'), '-0.1%'],
    [signedOne(12.34, 'money'), '+12.3'], [signedOne(null, 'percent'), 'N/A'],
    [analyticsMoney(-50, '', 'en-US'), '-50.00'], [analyticsMoney(10426.58, '', 'en-US'), '10,426.58'],
    [analyticsMoneyShort(-3210987.5, '', 'en-US'), '-3.21M'],
    [analyticsMoney(1234.5, 'EUR', 'en-US'), 'EUR 1,234.50'], [analyticsMoney(-2, undefined, 'en-US'), 'USD -2.00'], [analyticsMoney(-0.001, 'EUR', 'en-US'), 'EUR 0.00'],
    [analyticsMoney(50, 'EUR', 'en-US', { signed: true }), 'EUR +50.00'], [analyticsMoney(-50, 'EUR', 'en-US', { signed: true }), 'EUR -50.00'], [analyticsMoney(null), 'N/A'],
    [analyticsMoneyShort(-3210987.5, 'JPY', 'en-US'), 'JPY -3.21M'], [analyticsMoneyShort(45678, 'EUR', 'en-US', { signed: true }), 'EUR +45.7K'],
    [analyticsMoneyShort(-987654.32, 'JPY', 'en-US'), 'JPY -988K'], [analyticsMoneyShort(12.345, undefined, 'en-US'), 'USD 12.3'],
    [analyticsMoneyShort(-0.004, 'EUR', 'en-US', { signed: true }), 'EUR 0'], [analyticsMoneyShort(null), 'N/A'],
    [analyticsMoneyShort(-3210987.5, 'JPY', 'en-US', { digits: 2 }), 'JPY -3.2M'], [analyticsMoneyShort(-987654.32, 'JPY', 'en-US', { digits: 2 }), 'JPY -990K'],
    [analyticsDuration(90_061), '1d 1h 1m'], [analyticsDuration(3_600), '1h 0m'], [analyticsDuration(86_400 + 120), '1d 2m'],
    [analyticsDuration(29), '0m'], [analyticsDuration(null), 'N/A'],
    [analyticsDateRangeLabel('', ''), 'Date range'], [analyticsDateRangeLabel('2024-07-01', '2024-07-05'), 'Jul 1 – Jul 5'],
    [analyticsDateRangeLabel('', '2024-12-31'), 'Start – Dec 31'], [analyticsDateRangeLabel('2024-03-01', ''), 'Mar 1 – Today'],
  ];
  for (const [actual, expected] of cases) assert.equal(actual, expected);
});

test('the break-even threshold is kept per profile as text, defaults to 1 and stays within 0..100', () => {
  const settings = { version: 1, analyticsBreakEvenThresholdByProfile: { p1: '1.5', p2: 'junk', p3: '250' } };
  const cases = [['p1', 1.5], ['p2', 1], ['p3', 100], ['p4', 1], [null, 1]];
  for (const [profile, expected] of cases) assert.equal(getAnalyticsBreakEvenThreshold(settings, profile), expected, String(profile));
  const next = setAnalyticsBreakEvenThreshold(settings, 'p4', -3);
  assert.deepEqual(next.analyticsBreakEvenThresholdByProfile, { p1: '1.5', p2: 'junk', p3: '250', p4: '0' });
  assert.equal(settings.analyticsBreakEvenThresholdByProfile.p4, undefined); // the old settings are left as they were
  assert.equal(setAnalyticsBreakEvenThreshold(settings, 'p1', ''), settings);
  assert.equal(getAnalyticsBreakEvenThreshold(setAnalyticsBreakEvenThreshold({}, null, '0.25'), null), 0.25);
});

test('ideal R needs ready evidence with a complete candle list and a positive risk', () => {
  const base = {
    direction: 'Long',
    simulation: { entry: 100, initialSl: 95, openedAt: 100, closedAt: 200, direction: 'Long' },
    backtestEvidence: { status: 'ready', timeframes: [{ candles: [{ t: 150, h: 107.5, l: 99 }], omittedCandles: 0 }] },
  };
  const variant = (patch) => structuredClone({ ...base, ...patch });
  const cases = [
    [base, 1.5],
    [variant({ backtestEvidence: { status: 'incomplete', timeframes: base.backtestEvidence.timeframes } }), null],
    [variant({ backtestEvidence: { status: 'ready', timeframes: [{ candles: [{ t: 150, h: 107.5 }], omittedCandles: 5, totalRelevantCandles: 6 }] } }), null],
    [variant({ simulation: { ...base.simulation, initialSl: null, finalSl: 90 } }), 0.75],
    [variant({ simulation: { ...base.simulation, initialSl: 100 } }), null],
    [variant({ simulation: { ...base.simulation, direction: 'Short', initialSl: 105 } }), 0.2],
    [variant({ backtestEvidence: { status: 'ready', timeframes: [{ candles: [{ t: 250, h: 107.5, l: 99 }] }] } }), null],
    [{ ...base, simulation: undefined }, null],
  ];
  cases.forEach(([trade, expected], i) => assert.equal(analyticsIdealR(trade), expected, `case ${i}`));
});

test('Monte Carlo: resampled balances, percentiles and the median drawdown', () => {
  assert.equal(quantile([1, 2, 3, 4, 5], 0.1), 1.4);
  assert.equal(monteCarlo([]), null);
  const always = (value) => () => value;
  const up = monteCarlo([10, -50], { simulations: 100, tradesPerSimulation: 2, startBalance: 1000, random: always(0) });
  assert.ok(Math.abs(up.median - 1210) < 1e-9 && up.minimum === up.maximum && up.medianMaxDrawdown === 0);
  const down = monteCarlo([10, -50], { simulations: 100, tradesPerSimulation: 2, startBalance: 1000, random: always(0.99) });
  assert.equal(down.median, 250);
  assert.equal(down.medianMaxDrawdown, 75);
  let i = 0;
  const alternating = () => [0, 0.99][i++ % 2];
  const mixed = monteCarlo([10, -50], { simulations: 100, tradesPerSimulation: 2, startBalance: 1000, random: alternating });
  assert.equal(mixed.median, 550);
  assert.ok(Math.abs(mixed.medianMaxDrawdown - 50) < 1e-9);
  // The deepest dip of a path, not its last one: -50 % then +20 % from 1,000 falls to 500 (50 %) and ends at 600,
  // still 40 % under the peak.
  const paths = [
    { returns: [-50, 20], picks: [0, 0.99], drawdown: 50, median: 600 },
    { returns: [20, -50, 10], picks: [0, 0.5, 0.99], drawdown: 50, median: 660 },
  ];
  for (const { returns, picks, drawdown, median } of paths) {
    let n = 0;
    const result = monteCarlo(returns, { simulations: 100, tradesPerSimulation: picks.length, startBalance: 1000, random: () => picks[n++ % picks.length] });
    assert.ok(Math.abs(result.median - median) < 1e-9, `final ${result.median}`);
    assert.ok(Math.abs(result.medianMaxDrawdown - drawdown) < 1e-9, `returns ${returns}: ${result.medianMaxDrawdown}`);
  }
  const clamped = monteCarlo([1], { simulations: 1, tradesPerSimulation: 5000 });
  assert.deepEqual([clamped.simulations, clamped.tradesPerSimulation], [100, 1000]);
});

test('calendar moves and the page with and without matching records', () => {
  assert.deepEqual(moveCalendarPosition({ year: 2024, month: 12 }, 'month', 1), { year: 2025, month: 1 });
  assert.deepEqual(moveCalendarPosition({ year: 2024, month: 1 }, 'month', -1), { year: 2023, month: 12 });
  assert.deepEqual(moveCalendarPosition({ year: 2024, month: 3 }, 'year', -2), { year: 2022, month: 3 });
  const empty = analyticsPageData(TRADES, { filters: { asset: 'GBPUSD' } });
  assert.equal(empty.empty, true);
  assert.deepEqual(empty.options.assets, ['EURUSD', 'NAS100', 'UNKNOWN', 'XAUUSD']);
  const page = analyticsPageData(TRADES, {
    threshold: 1.5, startingBalance: 5000, monthView: { gain: 'overall', balance: 'initial' },
    calendar: { metric: 'trades', balance: 'initial', mode: 'year', year: 2024, month: 2 },
  });
  assert.equal(page.records.length, 27);
  assert.equal(page.rr.couldHaveProfit, 0);
  assert.equal(page.series.points.at(-1).balance, 5350);
  assert.deepEqual(page.calendar.months.map((m) => m.value ?? 0), [0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 4, 0]);
  assert.equal(page.months.years[0].months[1], 5); // February 2024's 250 over the 5000 starting balance
});
