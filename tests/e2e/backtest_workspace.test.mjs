// The backtest workspace in browser mode (the in-`main` view) against the feed fake: a profile on
// EURUSD and US30 opens, replays a month, places a market order through the engine and closes
// it, and the profile file holds the closed position and its ledger; a close while the store
// cannot write keeps the workspace open with "Session could not be saved".
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, refuseWritesIn, startHost } from './harness.mjs';
import { booted, journalEntry, readJson, readyBacktestState, seededDataDir } from './profile_fixtures.mjs';
import { contrast } from './contrast.mjs';

const START = '2024-01-02';
const END = '2024-02-29';
const backtest = readyBacktestState({ symbols: ['EURUSD', 'US30'], startDate: START, endDate: END });

let feed;
let host;
let browser;
let data;

before(async () => {
  feed = await startFeedFake();
  data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Two markets', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [], backtest },
  });
  host = await startHost({ dataDir: data.xdg, env: feed.env });
  for (const symbol of ['EURUSD', 'USA30IDXUSD']) {
    await host.call('download_dukascopy_m1', { symbol, fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
  }
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  feed?.stop();
  await data?.remove();
});

const workspace = (page) => page.evaluate(() => window.qm.backtest.backtestWorkspaceState());
const profileFile = () => join(data.app, 'data/profiles/p1.json');

async function waitForFile(check) {
  const until = Date.now() + 15_000;
  for (;;) {
    const doc = await readJson(profileFile()).catch(() => null);
    if (doc && check(doc)) return doc;
    if (Date.now() > until) throw new Error(`the profile file never matched: ${JSON.stringify(doc?.backtest ?? null).slice(0, 400)}`);
    await new Promise((resolve) => {
      setTimeout(resolve, 50);
    });
  }
}

// A value picked from the shared UI settings document once it is written.
async function waitForStored(pick) {
  const until = Date.now() + 15_000;
  for (;;) {
    const value = pick(await readJson(join(data.app, 'data/quillmark_ui_settings_v1.json')).catch(() => null));
    if (value !== undefined) return value;
    if (Date.now() > until) throw new Error('the shared settings were never written');
    await new Promise((resolve) => {
      setTimeout(resolve, 50);
    });
  }
}

async function openWorkspace(page) {
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForSelector('.backtest-workspace .bt-chart-host canvas');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
}

test('a profile on EURUSD and US30 replays a month, trades through the engine and saves it', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  assert.equal(await page.evaluate(() => window.qm.app.store.get('app').view), 'backtestCharts');
  const opened = await workspace(page);
  assert.equal(opened.symbol, 'EURUSD');
  assert.equal(opened.present, Date.UTC(2024, 0, 2, 5) / 1000, 'a new session starts at the New York start');

  // A month of replay, one day per step.
  await page.selectOption('#bt-playback-timeframe', '1D');
  let present = opened.present;
  while (present < opened.present + 31 * 86_400) {
    await page.click('#bt-step');
    const next = (await workspace(page)).present;
    assert.ok(next > present, 'every step moves the present forward');
    present = next;
  }
  const stepped = await workspace(page);
  assert.ok(stepped.window.end - stepped.window.start + 1 <= 620, 'the series holds a window, not the month');
  assert.match(await page.textContent('#bt-status'), /^Showing candle [\d,]+ of [\d,]+$/);

  // US30 replays from its feed code.
  await page.selectOption('#bt-symbol', 'US30');
  await page.waitForFunction(() => {
    const s = window.qm.backtest.backtestWorkspaceState();
    return s.mounted && s.symbol === 'US30';
  });
  // The cache holds the index under its feed code only, so candles here mean the read sent it.
  assert.match(await page.textContent('#bt-label'), /^15m · [1-9][\d,]* candles$/);
  await page.click('#bt-step');

  // A market order, then its close.
  const close = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await page.fill('#bt-qty', '2');
  await page.fill('#bt-sl', String(Math.round(close * 0.5)));
  await page.fill('#bt-tp', String(Math.round(close * 1.5)));
  await page.click('.bt-buy');
  await page.waitForSelector('.bt-position');
  await page.click('#bt-step');
  await page.click('.bt-position [data-action="backtestClosePosition"]');
  await page.waitForSelector('.bt-closed');

  const doc = await waitForFile((d) => d.backtest?.closedPositions?.length === 1);
  const [closed] = doc.backtest.closedPositions;
  assert.equal(closed.symbol, 'US30');
  assert.equal(closed.side, 'buy');
  assert.equal(closed.closeReason, 'manual');
  assert.equal(doc.backtest.positions.length, 0);
  assert.deepEqual(doc.backtest.ledger.map((e) => e.type), ['position-opened', 'position-closed']);
  assert.equal(doc.backtest.balance, 100000 + closed.netPnl);
  assert.equal(doc.backtest.symbol, 'US30');
  assert.ok(doc.backtest.replayCursorTime >= present, 'the present was saved');

  // Left and opened again, the workspace is a new one: the saved market and present, and nothing
  // of the last one's pause at the close.
  await page.waitForFunction(() => /Paused/.test(document.querySelector('#bt-status')?.textContent ?? ''));
  const left = await workspace(page);
  await page.evaluate(() => window.qm.app.runAction('closeBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.app.store.get('app').view === 'journal');
  assert.equal((await workspace(page)).mounted, false);
  await openWorkspace(page);
  const reopened = await workspace(page);
  assert.deepEqual([reopened.symbol, reopened.present], ['US30', left.present]);
  await page.waitForSelector('.bt-closed');
  assert.match(await page.textContent('#bt-status'), /^Showing candle [\d,]+ of [\d,]+$/);
  assert.equal(await page.textContent('#bt-play'), 'Play');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

// Where each control of `selector` lies against the window: whether it is fully inside it and
// whether the point at its centre is its own (nothing lies over it).
const inSight = (page, selector) => page.$$eval(selector, (elements) => elements.filter((el) => el.checkVisibility()).map((el) => {
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  const inside = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  return [el.getAttribute('aria-label') || el.textContent.trim() || el.dataset.ticketField, inside && el.contains(hit)];
}));

test('the buttons that place an order are in sight, uncovered, as the workspace opens and as the ticket opens', async () => {
  for (const [width, height, ticketControls] of [[1000, 800, 'all'], [480, 600, 'submit']]) {
    const page = await booted(await openAppPage(browser, host));
    await page.setViewportSize({ width, height });
    await openWorkspace(page);
    await page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }));
    const orderBar = await inSight(page, '.bt-trade .bt-buy, .bt-trade .bt-sell, #bt-trade');
    assert.deepEqual(orderBar, [['Buy market', true], ['Sell market', true], ['Trade', true]], `${width}×${height}`);

    await page.evaluate(() => document.getElementById('bt-trade').click());
    await page.waitForSelector('[data-bt-ticket]:not([hidden])');
    for (const type of ['market', 'limit']) {
      await page.evaluate((t) => document.querySelector(`[data-bt-ticket] [data-type="${t}"]`).click(), type);
      const selector = ticketControls === 'all' ? '[data-bt-ticket] :is(button, input, select)' : '[data-ticket-submit]';
      const hidden = (await inSight(page, selector)).filter(([, seen]) => !seen).map(([name]) => name);
      assert.deepEqual(hidden, [], `${width}×${height}, ${type}: ticket controls out of sight or covered`);
    }
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  }
});

test('the session settings keep one day available and store the skipped days for the profile', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  await page.click('.bt-goto-menu summary');
  await page.click('[data-action="openReplayJumpSettings"]');
  await page.click('#modal [data-page="skip"]');
  for (const day of [1, 2, 3, 4, 5, 6, 0]) await page.click(`#modal [data-skip-day="${day}"]`);
  assert.equal(await page.textContent('#modal #bt-settings-error'), 'Keep at least one day available.');
  assert.equal(await page.isChecked('#modal [data-skip-day="0"]'), false, 'the seventh day is undone');
  assert.equal(await page.textContent('#modal #bt-skip-summary'), '6 days skipped');
  await page.click('#modal [data-action="clearSkipDays"]');
  await page.click('#modal [data-skip-day="6"]');
  await page.click('#modal [data-skip-day="0"]');
  await page.click('#modal [data-action="saveReplayJumpSettings"]');
  await page.waitForSelector('#modal', { state: 'detached' });
  const stored = await waitForStored((ui) => ui?.replayChartSettingsByScope?.backtest_p1?.skipWeekdays);
  assert.deepEqual(stored, [0, 6]);
  await page.close();
});

test('the Charts tab opens a window-wide workspace in the theme, whose keys work after a toolbar click', async () => {
  const page = await booted(await openAppPage(browser, host));
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.evaluate(() => window.qm.themes.setTheme('black'));
  await page.click('.tabs [data-view="charts"]');
  await page.waitForSelector('.backtest-workspace .bt-chart-host canvas');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);

  const look = await page.evaluate(() => {
    document.body.style.transition = 'none';
    const card = getComputedStyle(document.querySelector('.bt-chart-card'));
    return {
      width: document.getElementById('bt-chart-host').getBoundingClientRect().width,
      readout: getComputedStyle(document.getElementById('bt-readout')).color,
      card: card.backgroundColor,
      frame: card.borderTopStyle,
      themeCard: card.getPropertyValue('--card').trim(),
      chart: window.qm.backtest.backtestWorkspaceParts().surface.chart.options().layout.background.color,
    };
  });
  assert.ok(look.width > 1400, `the chart uses the window's width: ${look.width}`);
  assert.ok(contrast(look.readout, look.card) >= 4.5, `readout ${look.readout} on ${look.card}`);
  assert.equal(look.frame, 'solid', 'the chart sits in a card frame');
  assert.equal(look.chart, look.themeCard, 'the chart takes the theme background');

  // Z after a click on a toolbar button (the focus stays on it) still jumps.
  await page.click('#bt-step');
  const before = (await workspace(page)).present;
  await page.keyboard.press('z');
  await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, before);
  // The chart follows a theme switch.
  await page.evaluate(() => window.qm.themes.setTheme('white'));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().surface.chart.options().layout.background.color
    === getComputedStyle(document.querySelector('.bt-chart-card')).getPropertyValue('--card').trim());
  // The order bar's Buy and Sell words stay readable on their buttons in a dark and a light theme.
  for (const theme of ['black', 'white']) {
    await page.evaluate((t) => window.qm.themes.setTheme(t), theme);
    const words = await page.$$eval('.bt-trade .bt-buy, .bt-trade .bt-sell', (buttons) => buttons.map((b) => {
      const style = getComputedStyle(b);
      return [b.textContent, style.color, style.backgroundColor];
    }));
    assert.equal(words.length, 2);
    for (const [word, ink, paper] of words) assert.ok(contrast(ink, paper) >= 4.5, `${theme}: "${word}" ${ink} on ${paper}`);
  }
  // The head above the cards lies on the page's background: a custom theme with a dark card on a
  // white page keeps the profile's name and the save state readable there.
  await page.evaluate(() => {
    window.qm.app.store.update('app', { customColors: { bg: '#ffffff', panel: '#1d4ed8', ac: '#facc15' } });
    window.qm.themes.setTheme('custom');
  });
  const head = await page.evaluate(() => ['.bt-ws-name', '.bt-ws-sub', '#bt-save-status']
    .map((selector) => [selector, getComputedStyle(document.querySelector(selector)).color, getComputedStyle(document.body).backgroundColor]));
  for (const [selector, ink, paper] of head) assert.ok(contrast(ink, paper) >= 4.5, `custom: ${selector} ${ink} on ${paper}`);
  await page.evaluate(() => window.qm.themes.setTheme('white'));
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('closing while the profile cannot be written keeps the workspace open', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openWorkspace(page);
  const allowWrites = await refuseWritesIn(join(data.app, 'data/profiles'));
  try {
    // A step taken now is work the close must write: what opening the workspace wrote may already be
    // on disk, and a close with nothing to write rightly closes.
    const before = (await workspace(page)).present;
    await page.click('#bt-step');
    await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, before);
    await page.click('.bt-ws-head [data-action="closeBacktestCharts"]');
    await page.waitForSelector('#modal .modal-title:has-text("Session could not be saved")');
    assert.match(await page.textContent('#modal .bt-close-failed'), /^Your session is still open\. /);
    assert.equal(await page.evaluate(() => window.qm.app.store.get('app').view), 'backtestCharts');
    assert.ok((await workspace(page)).mounted);
  } finally {
    await allowWrites();
  }
  await page.click('#modal [data-action="closeBacktestCharts"]');
  await page.waitForFunction(() => window.qm.app.store.get('app').view === 'journal');
});

test('the chart is made while its candles are read, hidden until they come, and goes when the read fails', async () => {
  const page = await openAppPage(browser, host);
  const seen = await page.evaluate(async () => {
    const { readWithSurface } = window.qm.markets;
    const frame = () => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    });
    const plot = document.createElement('div');
    plot.style.cssText = 'position:relative;width:800px;height:400px';
    plot.textContent = 'Loading';
    document.body.append(plot);
    let finish;
    const reading = readWithSurface(plot, () => new Promise((resolve) => {
      finish = resolve;
    }), {});
    await frame();
    const chart = plot.querySelector('.tv-lightweight-charts');
    const box = (element) => element.getBoundingClientRect();
    const whileRead = {
      visibility: getComputedStyle(chart).visibility, text: plot.firstChild.nodeValue,
      covers: box(chart).top === box(plot).top && box(chart).height === box(plot).height,
      painted: [...chart.querySelectorAll('canvas')].some((canvas) => canvas.width > 0),
    };
    finish(['bar']);
    const { bars, surface } = await reading;
    const afterRead = { bars, visibility: getComputedStyle(chart).visibility, same: surface.chart.chartElement() === chart, position: chart.style.position };
    surface.remove();
    const failed = await readWithSurface(plot, () => Promise.reject(new Error('no candles')), {}).then(() => 'read', (error) => error.message);
    return { whileRead, afterRead, failed, charts: plot.querySelectorAll('.tv-lightweight-charts').length };
  });
  assert.deepEqual(seen, {
    whileRead: { visibility: 'hidden', text: 'Loading', covers: true, painted: true },
    afterRead: { bars: ['bar'], visibility: 'visible', same: true, position: '' },
    failed: 'no candles',
    charts: 0,
  });
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
