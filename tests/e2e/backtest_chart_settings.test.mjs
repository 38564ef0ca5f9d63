// The backtest chart's own settings in browser mode against the feed fake: a candle colour and the
// display time zone chosen in "Chart settings" are stored for the profile and shown again after a
// reload (the axis, crosshair and replay clock in the new zone); a custom interval is refused or
// added to the profile's timeframes and shown; the readout gives the candle under the crosshair;
// candles a background download appends to the shown market reach the engine's candle memory.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { installTestHooks, launchBrowser, openAppPage, pollUntil, startHost } from './harness.mjs';
import { rowsInsidePlot, shot } from './chart_rows.mjs';
import { booted, journalEntry, readJson, readyBacktestState, seededDataDir } from './profile_fixtures.mjs';

const START = '2024-01-02';
const END = '2024-01-31';
const backtest = readyBacktestState({ symbols: ['EURUSD', 'GBPUSD'], startDate: START, endDate: END });

let feed;
let host;
let browser;
let data;

before(async () => {
  feed = await startFeedFake();
  data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Settings', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [], backtest },
  });
  host = await startHost({ dataDir: data.xdg, env: feed.env });
  await host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
  // GBPUSD only half way: the rest arrives during the last test.
  await host.call('download_dukascopy_m1', { symbol: 'GBPUSD', fromDate: START, toDate: '2024-01-15', priceType: 'mid', profileId: 'p1' });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  feed?.stop();
  await data?.remove();
});

async function openWorkspace(page) {
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForSelector('.backtest-workspace .bt-chart-host canvas');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
}

// What the live chart shows: its body-up colour, background, and the texts its own axis and
// crosshair formatters give for 2024-01-02 14:30 UTC.
const chartLook = (page) => page.evaluate(() => {
  const { chart } = window.qm.backtest.backtestWorkspaceParts().surface;
  const t = Date.UTC(2024, 0, 2, 14, 30) / 1000;
  const options = chart.options();
  return {
    upColor: chart.panes()[0].getSeries()[0].options().upColor,
    axis: options.timeScale.tickMarkFormatter(t, 3),
    crosshair: options.localization.timeFormatter(t),
  };
});

const storedSettings = () => pollUntil(async () => {
  const ui = await readJson(join(data.app, 'data/quillmark_ui_settings_v1.json')).catch(() => null);
  const settings = ui?.replayChartSettingsByScope?.backtest_p1;
  return settings?.timezone === 'UTC:2' ? settings : null;
}, 'the chart settings in the shared settings document', { timeoutMs: 15_000 });

// The times (Unix seconds) the time axis marks as the start of a day, a month or a year, read from
// the library's own calls of the tick mark formatter on the next paint.
const dayMarks = async (page) => {
  await page.evaluate(() => {
    const { chart } = window.qm.backtest.backtestWorkspaceParts().surface;
    const format = chart.options().timeScale.tickMarkFormatter;
    window.dayMarksSeen = [];
    chart.applyOptions({
      timeScale: {
        tickMarkFormatter: (time, type) => {
          if (type <= 2) window.dayMarksSeen.push(time);
          return format(time, type);
        },
      },
    });
  });
  await page.waitForFunction(() => window.dayMarksSeen.length > 0);
  return page.evaluate(() => [...new Set(window.dayMarksSeen)]);
};

test('chart settings and the time zone are stored for the profile and applied again after a reload', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  assert.deepEqual(await chartLook(page), { upColor: '#26a69a', axis: '09:30', crosshair: "Tue 02 Jan '24 09:30" });
  assert.match(await page.textContent('#bt-clock'), / UTC-5$/);

  await page.click('#bt-chart-settings');
  await page.fill('#modal input[data-setting="bodyUp"]', '#1e40af');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().surface.chart.panes()[0].getSeries()[0].options().upColor === '#1e40af');
  await page.click('#modal [data-tab="canvas"]');
  await page.selectOption('#modal #bt-timezone', 'UTC:2');
  assert.match(await page.textContent('#bt-clock'), / UTC\+2$/, 'the zone previews at once');
  // Escape drops the draft: the chart shows the stored settings again.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal', { state: 'detached' });
  assert.deepEqual(await chartLook(page), { upColor: '#26a69a', axis: '09:30', crosshair: "Tue 02 Jan '24 09:30" });
  assert.match(await page.textContent('#bt-clock'), / UTC-5$/);

  await page.click('#bt-clock');
  assert.equal(await page.isVisible('#modal #bt-timezone'), true, 'the clock opens the time zone settings');
  await page.selectOption('#modal #bt-timezone', 'UTC:2');
  await page.click('#modal [data-tab="symbol"]');
  await page.fill('#modal input[data-setting="bodyUp"]', '#1e40af');
  await page.click('#modal [data-action="saveReplayChartSettings"]');
  await page.waitForSelector('#modal', { state: 'detached' });
  const stored = await storedSettings();
  assert.equal(stored.bodyUp, '#1e40af');
  assert.equal(stored.asianJump, '20:00', 'stored over the defaults');

  await page.reload();
  await booted(await installTestHooks(page));
  await openWorkspace(page);
  assert.deepEqual(await chartLook(page), { upColor: '#1e40af', axis: '16:30', crosshair: "Tue 02 Jan '24 16:30" });
  assert.match(await page.textContent('#bt-clock'), /^\d\d:\d\d:\d\d UTC\+2$/);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a custom interval is checked, added to the profile and shown; the readout follows the crosshair', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  await page.click('#bt-custom-interval');
  await page.selectOption('#modal #bt-interval-unit', 'range');
  await page.click('#modal [data-action="addCustomReplayTimeframe"]');
  assert.equal(await page.textContent('#modal #bt-interval-error'),
    'Range candles need tick-by-tick source data and are unavailable for Dukascopy M1 history.');
  await page.selectOption('#modal #bt-interval-unit', 'h');
  await page.fill('#modal #bt-interval-number', '4');
  await page.click('#modal [data-action="addCustomReplayTimeframe"]');
  assert.equal(await page.textContent('#modal #bt-interval-error'), 'This interval already exists.');
  await page.selectOption('#modal #bt-interval-unit', 'm');
  await page.fill('#modal #bt-interval-number', '90');
  await page.click('#modal [data-action="addCustomReplayTimeframe"]');
  await page.waitForSelector('#modal', { state: 'detached' });
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().timeframe === '90m');
  assert.equal(await page.inputValue('#bt-timeframe'), '90m');
  assert.match(await page.textContent('#bt-label'), /^90m · /);
  const doc = await pollUntil(async () => {
    const file = await readJson(join(data.app, 'data/profiles/p1.json')).catch(() => null);
    return file?.backtest?.customTimeframes?.includes('90m') ? file : null;
  }, 'the custom interval in the profile file', { timeoutMs: 15_000 });
  assert.deepEqual(doc.backtest.customTimeframes, ['90m']);

  // Another timeframe and back through the select, as the trader would.
  await page.selectOption('#bt-timeframe', '1h');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().timeframe === '1h');
  await page.selectOption('#bt-timeframe', '90m');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().timeframe === '90m');

  assert.equal(await page.textContent('#bt-readout'), 'Move the crosshair for precise chart time and OHLC · scroll to zoom · drag to pan');
  // Over the candle at the present.
  const box = await page.locator('#bt-chart-host').boundingBox();
  const x = await page.evaluate(() => {
    const { replay, surface } = window.qm.backtest.backtestWorkspaceParts();
    return surface.chart.timeScale().logicalToCoordinate(replay.chart.replayCursor - replay.chart.window.start);
  });
  await page.mouse.move(box.x + x, box.y + box.height / 2);
  // EURUSD prices carry five decimals.
  await page.waitForFunction(() => /^O \d+\.\d{5} H \d+\.\d{5} L \d+\.\d{5} C \d+\.\d{5}$/.test(document.getElementById('bt-readout').textContent));

  // Indicator rows float over their panes, inside the plot at the smallest window size too; the
  // right-click menu's Settings is the shared chart settings window, the chart style control beside it.
  await page.click('[data-bt-indicators-trigger]');
  await page.click('[data-action="chartIndicatorAdd"][data-kind="sma"]');
  await page.click('[data-action="chartIndicatorAdd"][data-kind="rsi"]');
  await page.click('[data-bt-indicators-trigger]');
  assert.equal(await page.isVisible('[data-bt-chart-style-slot] [data-chart-style-toggle]'), true);
  for (const size of [{ width: 1000, height: 800 }, { width: 480, height: 600 }]) {
    await page.setViewportSize(size);
    await page.locator('#bt-chart-host').scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('#bt-chart-host [data-indicator-row]:not([hidden])').length === 2);
    await rowsInsidePlot(page, '#bt-chart-host');
    await shot(page, 'backtest-indicator-rows');
    const plot = await page.locator('#bt-chart-host').boundingBox();
    await page.mouse.click(plot.x + plot.width * 0.5, plot.y + plot.height * 0.3, { button: 'right' });
    await page.click('[data-menu-item="chart-settings"]');
    await page.waitForSelector('[data-frame-window="chart-settings"]');
    await shot(page, 'backtest-chart-settings');
    // The window's zone previews on the replay clock; Escape puts the profile's zone back.
    await page.selectOption('[data-appearance="timezone"]', 'UTC:3');
    assert.match(await page.textContent('#bt-clock'), / UTC\+3$/);
    await page.keyboard.press('Escape');
    assert.match(await page.textContent('#bt-clock'), / UTC\+2$/);
    await page.waitForSelector('[data-frame-window="chart-settings"]', { state: 'detached' });
  }
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('candles appended to the shown market by a download broadcast are in the engine\'s candle memory', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  await page.selectOption('#bt-symbol', 'GBPUSD');
  // The broadcast below is for the market on show: its chart has loaded, no load is on its way.
  await page.waitForFunction(() => {
    const s = window.qm.backtest.backtestWorkspaceState();
    return s.mounted && !s.loading && s.symbol === 'GBPUSD' && window.qm.backtest.backtestWorkspaceParts().replay.chart.symbol === 'GBPUSD';
  });
  // The newest GBPUSD bar the engine's memory holds, in ms.
  const remembered = () => page.evaluate(() => {
    let last = 0;
    for (const [key, bars] of window.qm.backtest.backtestCandleMemory) {
      if (key.startsWith('p1|GBPUSD|')) last = Math.max(last, bars.timeMs(bars.length - 1));
    }
    return last;
  });
  assert.ok(await remembered() < Date.UTC(2024, 0, 16), 'only the first half is loaded');
  await host.call('download_dukascopy_m1', { symbol: 'GBPUSD', fromDate: '2024-01-16', toDate: END, priceType: 'mid', profileId: 'p1' });
  await page.evaluate((end) => window.qm.app.bus.emit('host:quillmark-backtest-download-status', {
    payload: {
      profileId: 'p1', completedSymbol: 'GBPUSD',
      status: { historyFrom: '2024-01-02', markets: { GBPUSD: { ranges: [{ from: '2024-01-02', to: end }] } } },
    },
  }), END);
  await pollUntil(async () => (await remembered()) > Date.UTC(2024, 0, 29), 'the appended candles in the memory');
  // The chart takes the appended bars once they are read; the memory holds what it replays.
  const shown = () => page.evaluate(() => {
    const { bars } = window.qm.backtest.backtestWorkspaceParts().replay;
    return bars.timeMs(bars.length - 1);
  });
  await pollUntil(async () => (await remembered()) === (await shown()), 'the chart replaying the remembered bars');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

// The zone stored by the first test is UTC+2: the axis marks each day at UTC+2 midnight; choosing
// New York in the settings marks the bars already on show at New York's midnight at once.
test('a change of the time zone moves the day marks of the bars on show at once', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  await page.selectOption('#bt-timeframe', '1h');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().timeframe === '1h');
  for (let day = 0; day < 3; day += 1) {
    const present = await page.evaluate(() => window.qm.backtest.backtestWorkspaceState().present);
    await page.click('.bt-quick-jump[data-kind="day"]');
    await page.waitForFunction((before) => window.qm.backtest.backtestWorkspaceState().present > before, present);
  }
  const utcPlusTwo = await dayMarks(page);
  assert.ok(utcPlusTwo.every((t) => (t + 2 * 3600) % 86400 === 0), `day marks at UTC+2 midnight: ${utcPlusTwo}`);
  await page.click('#bt-clock');
  await page.selectOption('#modal #bt-timezone', 'America/New_York');
  await page.click('#modal [data-action="saveReplayChartSettings"]');
  await page.waitForSelector('#modal', { state: 'detached' });
  const newYork = await dayMarks(page);
  assert.ok(newYork.every((t) => (t - 5 * 3600) % 86400 === 0), `day marks at New York midnight: ${newYork}`);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
