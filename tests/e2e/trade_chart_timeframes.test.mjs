// A journal trade's chart in browser mode against the feed fake (EURUSD minutes of 9–11 Jan 2024):
// day, week and month candles follow the instrument's calendar whatever timeframe was shown
// before, and the day studies read the same days on every timeframe.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage } from './harness.mjs';
import { booted } from './profile_fixtures.mjs';
import { openTradeChart, tradeChartFixture } from './trade_chart_fixture.mjs';

const chart = tradeChartFixture();

const iso = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 16);
// The New York trading day starts at 18:00 (23:00Z in January); the three days lie in one week.
const DAYS = ['2024-01-09T00:00', '2024-01-09T23:00', '2024-01-10T23:00', '2024-01-11T23:00'];
const CANDLES = { '1D': DAYS, '2D': [DAYS[0], DAYS[2]], '1W': [DAYS[0]], '1m': null };

async function show(page, timeframe) {
  if (['2D', '1M'].includes(timeframe)) {
    await page.fill('[data-chart-custom]', timeframe);
    await page.click('[data-action="chartApplyTimeframe"]');
  } else {
    await page.click(`[data-action="chartTimeframe"][data-timeframe="${timeframe}"]`);
  }
  await page.waitForFunction((tf) => window.qm.chartTools.referenceChartState().interval === tf, timeframe);
}

// The candles on screen and the minutes they were built from, each as [time, open, high, low, close].
const shown = (page) => page.evaluate(() => {
  const series = window.qm.chartTools.referenceChartProbe().chart.panes()[0].getSeries()[0];
  return series.data().map((c) => [c.time, c.open, c.high, c.low, c.close]);
});

// Candles each start at a trading day's first minute and hold every minute up to the next one.
function expectedFrom(minutes, starts) {
  const at = starts.map((s) => Date.parse(`${s}Z`) / 1000);
  return at.map((from, i) => {
    const inside = minutes.filter(([t]) => t >= from && (i + 1 === at.length || t < at[i + 1]));
    return [from, inside[0][1], Math.max(...inside.map((c) => c[2])), Math.min(...inside.map((c) => c[3])), inside.at(-1)[4]];
  });
}

const ORDERS = [
  ['1D', '1W', '2D', '1D'],
  ['2D', '1D'],
  ['1W', '1M', '1D'],
];

for (const order of ORDERS) {
  test(`timeframes shown in the order ${order.join(' → ')} each give their own candles`, async () => {
    const page = await booted(await openAppPage(chart.browser, chart.host));
    await page.setViewportSize({ width: 1000, height: 800 });
    await openTradeChart(page);
    const minutes = await shown(page);
    for (const timeframe of order) {
      await show(page, timeframe);
      const candles = await shown(page);
      const expected = timeframe === '1M' ? expectedFrom(minutes, [DAYS[0]]) : expectedFrom(minutes, CANDLES[timeframe]);
      assert.deepEqual(candles.map(([t]) => iso(t)), expected.map(([t]) => iso(t)), `${timeframe} after ${order.join(', ')}`);
      assert.deepEqual(candles, expected, `${timeframe}'s prices`);
    }
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });
}

test('after the week, Previous Daily OHLC shows the days it shows on one-minute candles', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.setViewportSize({ width: 1000, height: 800 });
  await openTradeChart(page);
  await show(page, '1W');
  await page.click('.chart-surface-bar [data-action="chartIndicators"]');
  await page.click('[data-indicator-picker] button:text-is("Add Previous Daily OHLC")');
  const items = async () => (await page.evaluate(() => window.qm.chartTools.indicatorPanelState())).ranges[0]?.items ?? [];
  const onWeek = await items();
  await show(page, '1m');
  const onMinutes = await items();
  // The last trading day shows the open, high, low and close of the day before it.
  assert.deepEqual(onMinutes.map((item) => iso(item.start)), Array(4).fill(DAYS[2]));
  assert.deepEqual(onWeek, onMinutes);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
