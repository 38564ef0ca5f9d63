// Creating a backtest profile through the creator against the feed fake: the first window is
// fetched in short segments without asking for a day twice, the profile opens once its first
// market is ready, and a cancelled creation leaves nothing of the profile but the shared cache.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { closeAppPage, launchBrowser, openAppPage, startHost } from './harness.mjs';
import { booted, exists, seededDataDir } from './profile_fixtures.mjs';

let feed;
let host;
let browser;
let data;
// The first test's tab: the main window, left open on the profile it created so that its queue
// keeps that profile's downloads; the later tests' tabs are second tabs of the main page.
let mainPage;
const requests = [];

before(async () => {
  feed = await startFeedFake({ onRequest: (path) => requests.push(path) });
  data = await seededDataDir({});
  host = await startHost({ dataDir: data.xdg, env: feed.env });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  feed?.stop();
  await data?.remove();
});

// "/v1/candles/minute/XAUUSD/BID?from=<ms>" or ".../BID/2024/1/5" → {code, side, day}
function requestDay(path) {
  const byMs = /\/candles\/minute\/([A-Z0-9.-]+)\/([A-Z]+)\?from=(\d+)/.exec(path);
  if (byMs) return { code: byMs[1], side: byMs[2], day: new Date(Number(byMs[3])).toISOString().slice(0, 10) };
  const byDate = /\/candles\/minute\/([A-Z0-9.-]+)\/([A-Z]+)\/(\d+)\/(\d+)\/(\d+)$/.exec(path);
  if (!byDate) return null;
  const day = new Date(Date.UTC(Number(byDate[3]), Number(byDate[4]) - 1, Number(byDate[5]))).toISOString().slice(0, 10);
  return { code: byDate[1], side: byDate[2], day };
}

async function openCreator(page, name, start) {
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Backtesting")');
  await page.waitForSelector('#modal [data-action="randomBacktestStart"]');
  await page.fill('#bt-name', name);
  await page.fill('#bt-start', start);
  await page.dispatchEvent('#bt-start', 'change');
}

test('a new automatic profile fetches its first window once and opens when the first market is ready', async () => {
  const page = await booted(await openAppPage(browser, host));
  mainPage = page;
  assert.equal(await page.evaluate(() => window.qm.app.isMainWindow()), true, 'the first tab is the main window');
  await page.evaluate(() => {
    window.openedCharts = [];
    window.segments = new Set();
    let latest = null;
    window.qm.app.bus.on('market:download-status', ({ status }) => {
      latest = structuredClone(status);
      for (const [symbol, m] of Object.entries(status.markets)) if (m.segmentFrom) window.segments.add(`${symbol}|${m.segmentFrom}|${m.segmentTo}`);
    });
    window.qm.app.bus.on('backtest:open-charts', (payload) => window.openedCharts.push({ ...payload, status: latest }));
  });
  await openCreator(page, 'Two markets', '2024-01-01');
  // Picked from the keyboard: the arrow reaches the result, Enter adds it, and the keyboard stays on
  // it in the dialog drawn anew (not on the page's body, where Escape would pass the draft's question).
  await page.focus('#bt-market-search');
  // The results are one Tab stop: Tab from a result reached by arrows leaves the list.
  await page.keyboard.type('eur');
  assert.ok(await page.locator('#modal .bt-market-result').count() > 2);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#bt-market-results') === null && document.getElementById('modal').contains(document.activeElement)), true);
  await page.fill('#bt-market-search', '');
  await page.focus('#bt-market-search');
  await page.keyboard.type('eurusd');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.symbol), 'EURUSD');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#bt-market-count'), '2 / 5 selected');
  assert.equal(await page.evaluate(() => document.activeElement.matches('#modal .bt-market-result.chosen[data-symbol="EURUSD"]')), true);
  await page.click('#bt-create');
  await page.waitForFunction(() => window.openedCharts.length === 1, null, { timeout: 60_000 });
  const opened = await page.evaluate(() => {
    const { profiles } = window.qm;
    const id = profiles.profileState.activeProfileId;
    const doc = JSON.parse(profiles.qmStore.getItem(`quillmark_profile_${id}`));
    return { id, charts: window.openedCharts[0], preparation: doc.backtest.dataPreparation.status, status: window.openedCharts[0].status };
  });
  assert.equal(opened.charts.profileId, opened.id);
  assert.equal(opened.charts.symbol, 'XAUUSD');
  assert.equal(opened.preparation, 'ready');
  assert.equal(opened.status.historyFrom, '2023-12-18');
  assert.equal(opened.status.requestedEnd, '2024-02-29');
  assert.deepEqual(opened.status.markets.XAUUSD.ranges, [{ from: '2023-12-18', to: '2024-02-29' }]);
  assert.notDeepEqual(opened.status.markets.EURUSD.ranges, [{ from: '2023-12-18', to: '2024-02-29' }], 'the second market is still downloading');

  // Let the second market finish, then read the whole log.
  // (waitForFunction does not wait for a promise, so the stored status is polled from here.)
  const phaseOf = () => page.evaluate(async (id) => JSON.parse(await window.qm.profiles.qmStore.peekItem(`backtest_download_${id}`)).phase, opened.id);
  for (const deadline = Date.now() + 60_000; !['ready', 'complete'].includes(await phaseOf());) {
    assert.ok(Date.now() < deadline, 'the second market finishes');
    await page.waitForTimeout(50);
  }
  const finished = await page.evaluate(async (id) => JSON.parse(await window.qm.profiles.qmStore.peekItem(`backtest_download_${id}`)), opened.id);
  for (const symbol of ['XAUUSD', 'EURUSD']) assert.deepEqual(finished.markets[symbol].ranges, [{ from: '2023-12-18', to: '2024-02-29' }], symbol);
  const asked = requests.map(requestDay).filter(Boolean);
  assert.ok(asked.length > 0);
  for (const { day } of asked) assert.ok(day >= '2023-12-18' && day <= '2024-02-29', day);
  // Every download call (one segment) spans at most seven days.
  const segments = await page.evaluate(() => [...window.segments].map((text) => text.split('|')));
  assert.ok(segments.length >= 2 * 11, `segments seen: ${segments.length}`);
  for (const [, from, to] of segments) assert.ok(Date.parse(to) - Date.parse(from) <= 6 * 86_400_000, `${from} – ${to}`);
  const keys = asked.map((r) => `${r.code}/${r.side}/${r.day}`);
  assert.equal(new Set(keys).size, keys.length, 'no day is asked for twice');
  assert.deepEqual(page.pageErrors, []);
});

test('cancelling a creation removes the profile, its status, its data and Markdown but keeps the shared cache', async () => {
  const page = await booted(await openAppPage(browser, host));
  // The first test's profile may still be fetching in the main window, and the host takes one
  // download at a time.
  await mainPage.waitForFunction(() => !window.qm.app.store.get('marketData').running, null, { timeout: 120_000 });
  await openCreator(page, 'Cancelled', '2019-03-04');
  // A balance preset and Random start set their fields; the market search filters as it is typed.
  await page.click('#modal [data-action="setBacktestBalance"][data-balance="50000"]');
  assert.equal(await page.inputValue('#bt-balance'), '50000');
  assert.equal(await page.inputValue('#bt-name'), 'Cancelled', 'what was typed stays');
  await page.click('#modal [data-action="randomBacktestStart"]');
  assert.notEqual(await page.inputValue('#bt-start'), '2019-03-04');
  await page.fill('#bt-start', '2019-03-04');
  await page.dispatchEvent('#bt-start', 'change');
  await page.locator('#bt-market-search').pressSequentially('ger40');
  assert.deepEqual(await page.$$eval('#modal .bt-market-result', (rows) => rows.map((r) => r.dataset.symbol)), ['GER40']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bt-market-search');
  // Created and cancelled within one frame, long before the first window could be ready.
  const id = await page.evaluate(() => new Promise((resolve) => {
    document.getElementById('bt-create').click();
    const tick = () => {
      const cancel = document.querySelector('#modal [data-action="cancelBacktestPreparation"]');
      if (!cancel) {
        requestAnimationFrame(tick);
        return;
      }
      const profileId = window.qm.profiles.profileState.profiles.find((p) => p.name === 'Cancelled').id;
      cancel.click();
      document.querySelector('#modal [data-action="confirmCancelBacktestProfileCreation"]').click();
      resolve(profileId);
    };
    tick();
  }));
  await page.waitForSelector('.profile-selector');
  await page.waitForFunction((pid) => !window.qm.profiles.profileState.profiles.some((p) => p.id === pid), id);
  const gone = ['data/profiles', 'backtests', 'memory'].map((folder) => join(data.app, folder, folder === 'data/profiles' ? `${id}.json` : id));
  for (let i = 0; i < 50 && (await Promise.all(gone.map(exists))).some(Boolean); i += 1) await page.waitForTimeout(100);
  for (const path of gone) assert.equal(await exists(path), false, path);
  assert.equal(await page.evaluate((pid) => window.qm.profiles.qmStore.peekItem(`backtest_download_${pid}`).then((t) => t ?? null), id), null);
  const cache = await host.call('list_dukascopy_cache', {});
  assert.ok(cache.some((s) => s.symbol === 'XAUUSD'), 'the shared cache stays');
  await closeAppPage(page, host);
});

test('deleting a shared series names both dependent profiles and marks them partial', async () => {
  const page = await booted(await openAppPage(browser, host));
  // The main window (the first test's tab, on "Two markets") alone runs background downloads and
  // fetches the deleted market again; this tab is a second one and hears of it.
  assert.equal(await page.evaluate(() => window.qm.app.isMainWindow()), false, 'a second tab is a secondary page');
  assert.equal(await mainPage.evaluate(() => window.qm.app.isMainWindow()), true);
  await page.evaluate(async () => {
    const { profiles } = window.qm;
    const doc = { trades: [], backtest: { version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD'], dataPreparation: { status: 'ready', symbols: { XAUUSD: 'ready' }, errors: {} } } };
    await profiles.qmStore.setItem('quillmark_profile_gold_two', JSON.stringify(doc));
    profiles.profileState.profiles.push({ id: 'gold_two', name: 'Gold <two>', type: 'backtest', createdAt: 'x' });
    profiles.profileState.profiles.push({ id: 'journal_one', name: 'Journal', type: 'journal', createdAt: 'x' });
    await profiles.qmStore.setItem('quillmark_profile_journal_one', JSON.stringify({ trades: [] }));
    profiles.selectProfileAndEnter('journal_one');
  });
  // The profile made by the first test may still be fetching its window in the main window, and
  // the host takes one download at a time.
  await mainPage.waitForFunction(() => !window.qm.app.store.get('marketData').running, null, { timeout: 120_000 });
  await page.evaluate(async () => {
    await window.qm.market.loadDukascopyCache();
    const box = document.createElement('div');
    box.id = 'card-host';
    document.getElementById('app').appendChild(box);
    window.qm.lib.setMarkup(box, window.qm.market.renderDukascopyCard());
  });
  const twoMarkets = () => window.qm.profiles.profileState.profiles.find((p) => p.name === 'Two markets').id;
  // The main window's download service holds its own copy of the status; the deletion in this tab
  // must reach that copy.
  assert.equal(await mainPage.evaluate(`window.qm.backtest.downloadStatusOf((${twoMarkets})())?.windowed`), true);
  // Every toast text from here on: a later toast may replace one before it is looked at.
  await page.evaluate(() => {
    const toast = document.getElementById('toast');
    window.toastTexts = [];
    new MutationObserver(() => window.toastTexts.push(toast.textContent))
      .observe(toast, { childList: true, characterData: true, subtree: true });
  });
  const row = page.locator('#card-host .market-cache-row', { hasText: 'XAUUSD' }).filter({ hasText: 'MID' });
  await row.locator('[data-action="confirmDeleteDukascopyCache"]').click();
  const dialog = await page.innerText('#modal');
  assert.ok(dialog.includes('Delete shared historical data?'));
  assert.ok(dialog.includes('2 backtesting profiles will lose access to these candles:'));
  assert.ok(dialog.includes('Two markets') && dialog.includes('Gold <two>'));
  await page.click('#modal [data-action="deleteDukascopyCache"]');
  await page.waitForFunction(() => window.toastTexts.includes('Shared historical data deleted · 2 profiles need a redownload.'));
  const marks = await page.evaluate(() => ['gold_two', window.qm.profiles.profileState.profiles.find((p) => p.name === 'Two markets').id]
    .map((id) => JSON.parse(window.qm.profiles.qmStore.getItem(`quillmark_profile_${id}`)).backtest.dataPreparation));
  for (const prep of marks) {
    assert.equal(prep.status, 'partial');
    assert.equal(prep.symbols.XAUUSD, 'missing');
  }
  const held = await mainPage.evaluate(`window.qm.backtest.downloadStatusOf((${twoMarkets})())`);
  // The queue may already be fetching the market again, which clears the status's error.
  const deleted = 'Shared XAUUSD historical data was deleted. Download it again to restore this chart.';
  for (const prep of marks) assert.equal(prep.errors.XAUUSD, deleted);
  assert.ok(held.markets.XAUUSD.error === deleted || held.markets.XAUUSD.phase === 'downloading', JSON.stringify(held.markets.XAUUSD));
  assert.notEqual(held.phase, 'complete', 'the queue fetches the market again without a reload');

  // The bid series of the same market: backtests read only mid, so no profile is named or marked.
  // The host takes one download at a time, and the card refuses deletions while one runs, so the
  // bid series waits for the refetch to have brought the profile's download to its end.
  await mainPage.waitForFunction((id) => ['ready', 'complete'].includes(window.qm.backtest.downloadStatusOf(id)?.phase)
    && !window.qm.app.store.get('marketData').running, await page.evaluate(twoMarkets), { timeout: 120_000 });
  await page.evaluate(async () => {
    for (const id of ['gold_two', window.qm.profiles.profileState.profiles.find((p) => p.name === 'Two markets').id]) {
      const key = `quillmark_profile_${id}`;
      const doc = JSON.parse(window.qm.profiles.qmStore.getItem(key));
      doc.backtest.dataPreparation = { status: 'ready', symbols: { XAUUSD: 'ready' }, errors: {} };
      await window.qm.profiles.qmStore.setItem(key, JSON.stringify(doc));
    }
    await window.quillmarkBridge.invoke('download_dukascopy_m1', {
      symbol: window.qm.markets.feedCode('XAUUSD'), fromDate: '2024-01-02', toDate: '2024-01-03', priceType: 'bid', forceRedownload: false,
    });
    await window.qm.market.loadDukascopyCache();
    window.qm.lib.setMarkup(document.getElementById('card-host'), window.qm.market.renderDukascopyCard());
  });
  const bidRow = page.locator('#card-host .market-cache-row', { hasText: 'XAUUSD' }).filter({ hasText: 'BID' });
  await bidRow.locator('[data-action="confirmDeleteDukascopyCache"]').click();
  const bidDialog = await page.innerText('#modal');
  assert.ok(bidDialog.includes('No backtesting profile currently references this market.'), bidDialog);
  assert.ok(!bidDialog.includes('Gold <two>') && !bidDialog.includes('Two markets'), 'no dependent profile is named');
  await page.click('#modal [data-action="deleteDukascopyCache"]');
  await page.waitForFunction(() => window.toastTexts.includes('Shared historical data deleted.'));
  const untouched = await page.evaluate(() => ['gold_two', window.qm.profiles.profileState.profiles.find((p) => p.name === 'Two markets').id]
    .map((id) => JSON.parse(window.qm.profiles.qmStore.getItem(`quillmark_profile_${id}`)).backtest.dataPreparation.status));
  assert.deepEqual(untouched, ['ready', 'ready']);
  await closeAppPage(page, host);
});
