// A journal trade's chart in browser mode against the feed fake (EURUSD minutes of 9–11 Jan 2024):
// day, week and month candles follow the instrument's calendar whatever timeframe was shown
// before, the day studies read the same days on every timeframe, Supertrend's lines are not
// joined across the other trend, and an undone removal puts a study's pane back where it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage, pollUntil } from './harness.mjs';
import { booted } from './profile_fixtures.mjs';
import { openTradeChart, tradeChartFixture } from './trade_chart_fixture.mjs';

// Prices that walk, so Supertrend turns both ways.
const chart = tradeChartFixture({ feed: { options: ['walk'] } });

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

test('Supertrend\'s lines break where their trend ends instead of joining across the other trend', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.setViewportSize({ width: 1000, height: 800 });
  await openTradeChart(page);
  await page.click('.chart-surface-bar [data-action="chartIndicators"]');
  await page.click('[data-indicator-picker] button:text-is("Add Supertrend")');
  await page.click('[data-indicator-picker] [data-action="chartIndicators"]');
  // The series hold the candles from a little left of the view on.
  await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.timeScale().setVisibleLogicalRange({ from: 200, to: 500 }));
  await page.waitForFunction(() => {
    const study = window.qm.chartTools.indicatorPanelState().studies[0];
    return study?.from <= 200 && study.points.every((n) => n > 0);
  });
  // Columns in the middle of each long stretch where a line has no value (the other trend's), with
  // the candles hidden: the line's own colour must not show there.
  const crossings = await page.evaluate(() => {
    const { chart } = window.qm.chartTools.referenceChartProbe();
    const [candles, ...lines] = chart.panes()[0].getSeries();
    candles.applyOptions({ visible: false });
    const canvas = chart.takeScreenshot();
    const ratio = canvas.width / document.querySelector('[data-chart-plot]').clientWidth;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const height = chart.panes()[0].getHeight();
    return lines.map((line) => {
      const [r, g, b] = line.options().color.match(/[0-9a-f]{2}/gi).map((h) => Number.parseInt(h, 16));
      // The chart hands back only the points with values: a break is a jump over candles.
      const times = candles.data().map((c) => c.time);
      const index = new Map(times.map((t, i) => [t, i]));
      const at = line.data().map((point) => index.get(point.time));
      const seen = at.slice(1).flatMap((i, k) => (i - at[k] >= 12 ? [Math.round((i + at[k]) / 2)] : []));
      let columns = 0;
      let coloured = 0;
      for (const middle of seen) {
        const x = chart.timeScale().timeToCoordinate(times[middle]);
        if (x === null || x < 0 || x * ratio >= canvas.width) continue;
        columns += 1;
        const px = Math.round(x * ratio);
        for (let y = 0; y < height * ratio; y += 1) {
          const i = (y * canvas.width + px) * 4;
          if (Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) < 60) coloured += 1;
        }
      }
      return { columns, coloured };
    });
  });
  assert.equal(crossings.length, 2);
  for (const [i, { columns, coloured }] of crossings.entries()) {
    assert.ok(columns > 0, `line ${i} has long breaks in view`);
    assert.equal(coloured, 0, `line ${i} is not drawn across its breaks`);
  }
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('an undone removal puts a study back in its own pane where it was', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.evaluate(() => localStorage.removeItem('quillmark.newTradeChart.v1'));
  await page.setViewportSize({ width: 1000, height: 800 });
  await openTradeChart(page);
  await page.click('.chart-surface-bar [data-action="chartIndicators"]');
  for (const name of ['RSI', 'ATR', 'MACD']) await page.click(`[data-indicator-picker] button:text-is("Add ${name}")`);
  await page.click('[data-indicator-picker] [data-action="chartIndicators"]');
  // Each study's kind by its pane, from the top.
  const panes = () => page.evaluate(() => {
    const s = window.qm.chartTools.indicatorPanelState();
    return s.studies.map((study) => [study.pane, s.records.find((r) => r.id === study.id).kind]).sort((a, b) => a[0] - b[0]).map(([, kind]) => kind);
  });
  assert.deepEqual(await panes(), ['rsi', 'atr', 'macd']);
  for (const kind of ['rsi', 'atr', 'macd']) {
    const id = await page.evaluate((k) => window.qm.chartTools.indicatorPanelState().records.find((r) => r.kind === k).id, kind);
    await page.click(`[data-action="chartIndicatorRemove"][data-id="${id}"]`);
    await page.waitForFunction(() => window.qm.chartTools.indicatorPanelState().studies.length === 2);
    await page.click('.chart-surface [data-action="chartToolUndo"]');
    await page.waitForFunction(() => window.qm.chartTools.indicatorPanelState().studies.length === 3);
    assert.deepEqual(await panes(), ['rsi', 'atr', 'macd'], `after ${kind} came back`);
  }
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('with eight indicators the price pane keeps the larger share and every indicator row can be reached', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.evaluate(() => localStorage.removeItem('quillmark.newTradeChart.v1'));
  await page.setViewportSize({ width: 1000, height: 800 });
  await openTradeChart(page);
  await page.click('.chart-surface-bar [data-action="chartIndicators"]');
  const names = ['RSI', 'MACD', 'Bollinger Bands', 'ATR', 'EMA', 'VWAP (source volume)', 'Supertrend', 'Source volume'];
  for (const name of names) await page.click(`[data-indicator-picker] button:text-is("Add ${name}")`);
  await page.click('[data-indicator-picker] [data-action="chartIndicators"]');
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    await page.setViewportSize({ width, height });
    await page.locator('[data-chart-plot]').scrollIntoViewIfNeeded();
    const look = await pollUntil(async () => {
      const seen = await page.evaluate(() => {
        const panes = window.qm.chartTools.referenceChartProbe().chart.panes().map((p) => p.getHeight());
        // Each row's settings button: shown, and the element at its middle is the button itself.
        const buttons = [...document.querySelectorAll('[data-indicator-values]')].map((row) => row.closest('[data-indicator-row]')?.querySelector('[data-action="chartIndicatorSettings"]'));
        const reachable = buttons.map((b) => {
          if (!b?.checkVisibility()) return false;
          b.scrollIntoView({ block: 'nearest' });
          const r = b.getBoundingClientRect();
          return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('button') === b;
        });
        return { panes, reachable };
      });
      const settled = seen.panes.length === 5 && seen.reachable.length === 8;
      return settled && seen.reachable.every(Boolean) && seen.panes.slice(1).every((h) => h < seen.panes[0]) ? seen : null;
    }, `every row reachable and the price pane tallest at ${width}×${height}`).catch(async (error) => {
      error.message += ` ${JSON.stringify(await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.panes().map((p) => p.getHeight())))}`;
      throw error;
    });
    const total = look.panes.reduce((a, b) => a + b, 0);
    assert.ok(look.panes[0] >= total / 2 - 1, `${width}×${height}: the price pane holds half the height or more (${look.panes})`);
    if (process.env.QUILLMARK_SCREENSHOTS) await page.screenshot({ path: `${process.env.QUILLMARK_SCREENSHOTS}/eight-indicators-${width}.png` });
  }
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
