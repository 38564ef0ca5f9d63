// Background downloads of a backtest profile against a slow feed fake: pausing and resuming from
// the details dialog of the journal banner, the pause, resume and data requests a backtest charts
// window sends through the shell (and the same events from a window that is not the app's own,
// which are ignored), and a day the feed answers 404 for, which becomes a closed day.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, pollUntil, startHost, waitForBridge } from './harness.mjs';
import { booted, seededDataDir } from './profile_fixtures.mjs';

const MISSING_DAY = '2022-03-10';
// While a test needs a download still running when it pauses it, every answer is held this long;
// once the pause is in, the rest of the download runs at the feed's own speed.
const HOLD_MS = 60;

let feed;
let host;
let browser;
let data;
let page;
const requests = [];

before(async () => {
  feed = await startFeedFake({
    lifeSeconds: 600, options: ['missing', 'EURUSD', MISSING_DAY], onRequest: (path) => requests.push(path),
  });
  data = await seededDataDir({});
  host = await startHost({ dataDir: data.xdg, env: feed.env });
  browser = await launchBrowser();
  page = await booted(await openAppPage(browser, host));
});
after(async () => {
  await browser?.close();
  await host?.stop();
  feed?.stop();
  await data?.remove();
});

// "/v1/candles/minute/EUR-USD/BID?from=<ms>" or ".../BID/2022/3/10" → "EURUSD/BID/2022-03-10"
function requestKey(path) {
  const byMs = /\/candles\/minute\/([A-Z0-9.-]+)\/([A-Z]+)\?from=(\d+)/.exec(path);
  if (byMs) return `${byMs[1].replace(/-/g, '')}/${byMs[2]}/${new Date(Number(byMs[3])).toISOString().slice(0, 10)}`;
  const byDate = /\/candles\/minute\/([A-Z0-9.-]+)\/([A-Z]+)\/(\d+)\/(\d+)\/(\d+)$/.exec(path);
  if (!byDate) return null;
  const day = new Date(Date.UTC(Number(byDate[3]), Number(byDate[4]) - 1, Number(byDate[5]))).toISOString().slice(0, 10);
  return `${byDate[1].replace(/-/g, '')}/${byDate[2]}/${day}`;
}

/** A set-up backtest profile stored and entered in the main window; its downloads start on entering. */
async function enterSetUpProfile(id, name, { symbols, startDate, endDate }) {
  await page.evaluate(async ({ id, name, symbols, startDate, endDate }) => {
    const { profiles, backtest } = window.qm;
    const backtestState = {
      version: 4, symbol: symbols[0], symbols, startDate, endDate, periodMode: 'custom',
      historyFrom: backtest.historyFromOf(startDate), startingBalance: 10000, balance: 10000, currency: 'USD',
      replayCursorTime: Date.parse(`${startDate}T05:00:00Z`) / 1000,
      profileSetup: { version: 1, costs: false, markets: Object.fromEntries(symbols.map((s) => [s, backtest.defaultMarketAssumptions()])) },
      dataPreparation: { status: 'ready', symbols: Object.fromEntries(symbols.map((s) => [s, 'ready'])), errors: {} },
    };
    await profiles.qmStore.setItem(`quillmark_profile_${id}`, JSON.stringify({ trades: [], backtest: backtestState }));
    profiles.profileState.profiles.push({ id, name, type: 'backtest', createdAt: '2026-01-01T00:00:00.000Z' });
    profiles.selectProfileAndEnter(id);
  }, { id, name, symbols, startDate, endDate });
}

const storedStatus = (id) => page.evaluate(async (pid) => {
  const text = await window.qm.profiles.qmStore.peekItem(`backtest_download_${pid}`);
  return text ? JSON.parse(text) : null;
}, id);

/** Waits until the stored status of `id` is in one of `phases`; answers that status. */
async function waitForPhase(id, phases, timeout = 120_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const status = await storedStatus(id);
    if (status && phases.includes(status.phase)) return status;
    if (Date.now() > deadline) throw new Error(`the status of ${id} stayed ${status?.phase}, not ${phases.join(' or ')}`);
    await page.waitForTimeout(50);
  }
}

const downloadIdle = () => page.waitForFunction(() => !window.qm.backtest.downloadBusy.running(), null, { timeout: 60_000 });

/** A page opened as the backtest charts window (its app starts as a secondary window). */
async function openChartsWindow() {
  const opened = browser.context.waitForEvent('page');
  await page.evaluate(() => window.quillmarkBridge.createWindow('backtest-charts', { query: '' }));
  const charts = await opened;
  assert.equal(await waitForBridge(charts), 'backtest-charts');
  return charts;
}

/**
 * Closes the charts window and waits until the host has forgotten it. The page tells the host as it
 * unloads, after the tab is already gone, and should that message be lost the host forgets the
 * window a few seconds after its event stream broke; until then the label is still taken.
 */
async function closeChartsWindow(charts) {
  await charts.close();
  await pollUntil(
    async () => !(await page.evaluate(() => window.quillmarkBridge.listWindows())).includes('backtest-charts'),
    'the host to forget the closed charts window',
  );
}

/** A data request the charts window sends; resolves with the main window's acknowledgement. */
const requestFromCharts = (charts, request) => charts.evaluate(async (payload) => {
  const bridge = window.quillmarkBridge;
  let stop = () => {};
  const answer = new Promise((resolve) => {
    bridge.listen('quillmark-backtest-request-ack', ({ payload: ack }) => {
      if (ack?.requestId === payload.requestId) resolve(ack);
    }).then((off) => {
      stop = off;
      return bridge.emit('quillmark-backtest-window-request', payload);
    });
  });
  const ack = await answer;
  stop();
  return ack;
}, request);

async function openDetails() {
  await page.click('.journal .bt-download-banner [data-action="showBacktestDownloadDetails"]');
  await page.waitForSelector('#modal h3:has-text("Historical market data")');
}

test('pause and resume from the details dialog of the journal banner: the download stops, then carries on to the window end', async () => {
  await feed.holdAnswers(HOLD_MS);
  await enterSetUpProfile('dialog_pr', 'Dialog pause', { symbols: ['XAUUSD', 'GBPUSD'], startDate: '2021-01-04', endDate: '2021-06-30' });
  await page.waitForSelector('.journal .bt-download-banner');
  await waitForPhase('dialog_pr', ['downloading']);
  await openDetails();
  await page.click('#modal [data-action="pauseBacktestDownload"]');
  await waitForPhase('dialog_pr', ['paused']);
  await downloadIdle();
  await feed.holdAnswers(0);
  const paused = await storedStatus('dialog_pr');
  assert.equal(paused.phase, 'paused');
  assert.notDeepEqual(paused.symbols.map((s) => paused.markets[s].through), [paused.requestedEnd, paused.requestedEnd], 'paused before the end');
  assert.match(await page.textContent('.journal .bt-download-banner'), /Paused/);

  const before = requests.length;
  await openDetails();
  await page.click('#modal [data-action="resumeBacktestDownload"]');
  await waitForPhase('dialog_pr', ['ready', 'complete']);
  const done = await storedStatus('dialog_pr');
  assert.equal(done.requestedEnd, '2021-03-04');
  for (const symbol of done.symbols) assert.deepEqual(done.markets[symbol].ranges, [{ from: '2020-12-21', to: '2021-03-04' }], symbol);
  assert.ok(requests.length > before, 'the resumed queue fetched the rest');
  assert.deepEqual(page.pageErrors, []);
});

test('a charts window pauses, resumes and asks for data through the shell; another window is ignored', async () => {
  await feed.holdAnswers(HOLD_MS);
  await enterSetUpProfile('charts_pr', 'Charts pause', { symbols: ['USDCHF', 'AUDUSD'], startDate: '2020-06-01', endDate: '2020-12-31' });
  await waitForPhase('charts_pr', ['downloading']);
  const charts = await openChartsWindow();
  const emitFromCharts = (event, payload) => charts.evaluate(([e, p]) => window.quillmarkBridge.emit(e, p), [event, payload]);

  // A window that is not one of the app's own asks for a pause: the main window ignores it, and
  // a later request of the charts window is still taken.
  const intruder = host.agent('intruder');
  const emitFromIntruder = (event, payload) => intruder.request({ kind: 'shell', op: 'emit', event, payload, target: null });
  await emitFromIntruder('quillmark-backtest-download-pause', { profileId: 'charts_pr' });
  const taken = await requestFromCharts(charts, { profileId: 'charts_pr', requestedEnd: '2020-07-30', symbol: 'USDCHF', requestId: 'chart-request-0' });
  assert.equal(taken.accepted, true);
  assert.notEqual((await storedStatus('charts_pr')).phase, 'paused');

  await emitFromCharts('quillmark-backtest-download-pause', { profileId: 'charts_pr' });
  await waitForPhase('charts_pr', ['paused']);
  await downloadIdle();
  // Paused, a request is answered "not accepted"; the intruder's resume changes nothing.
  await emitFromIntruder('quillmark-backtest-download-resume', { profileId: 'charts_pr' });
  const refused = await requestFromCharts(charts, { profileId: 'charts_pr', requestedEnd: '2020-07-30', symbol: 'USDCHF', requestId: 'chart-request-p' });
  assert.deepEqual(refused, { requestId: 'chart-request-p', profileId: 'charts_pr', accepted: false, error: '' });
  assert.equal((await storedStatus('charts_pr')).phase, 'paused');
  await emitFromCharts('quillmark-backtest-download-resume', { profileId: 'charts_pr' });
  await waitForPhase('charts_pr', ['downloading', 'ready']);

  // The data request: acknowledged with its outcome; the end is raised and the market goes first.
  const ack = await requestFromCharts(charts, {
    profileId: 'charts_pr', requestedEnd: '2020-09-30', symbol: 'AUDUSD', requestId: 'chart-request-1',
  });
  assert.deepEqual(ack, { requestId: 'chart-request-1', profileId: 'charts_pr', accepted: true, error: '' });
  const asked = await storedStatus('charts_pr');
  assert.equal(asked.requestedEnd, '2020-09-30');
  assert.equal(asked.priority[0], 'AUDUSD');
  await feed.holdAnswers(0);
  await waitForPhase('charts_pr', ['ready', 'complete'], 120_000);
  const done = await storedStatus('charts_pr');
  for (const symbol of done.symbols) assert.deepEqual(done.markets[symbol].ranges, [{ from: '2020-05-18', to: '2020-09-30' }], symbol);
  await closeChartsWindow(charts);
});

test('a day the feed answers 404 for is asked once more, then read as a closed day named in the market\'s status, and the profile opens', async () => {
  await enterSetUpProfile('gap_pr', 'Gap', { symbols: ['EURUSD'], startDate: '2022-03-07', endDate: '2022-04-29' });
  const done = await waitForPhase('gap_pr', ['complete', 'ready']);
  await downloadIdle();
  const market = (await storedStatus('gap_pr')).markets.EURUSD;
  assert.equal(done.phase, 'complete');
  assert.deepEqual([market.error, market.through, market.noData], ['', '2022-04-29', [MISSING_DAY]]);
  const askedForGap = () => requests.map(requestKey).filter((key) => key?.startsWith('EURUSD/') && key.endsWith(MISSING_DAY)).length;
  const asked = askedForGap();
  assert.ok(asked > 0);

  await page.waitForFunction(() => /All 1 markets ready through 2022-04-29/.test(document.querySelector('.journal .bt-download-banner')?.textContent ?? ''));
  await openDetails();
  const details = await page.textContent('#modal');
  assert.equal(details.split(`no data published for ${MISSING_DAY}`).length, 2, details);
  await page.click('#modal [data-action="closeModal"]');

  // A chart request for the same profile finds nothing to fetch: the closed day is not asked for again.
  const charts = await openChartsWindow();
  const ack = await requestFromCharts(charts, { profileId: 'gap_pr', requestedEnd: '2022-04-29', symbol: 'EURUSD', requestId: 'gap-request' });
  assert.equal(ack.accepted, true);
  await closeChartsWindow(charts);
  await downloadIdle();
  assert.equal(askedForGap(), asked, 'the closed day is not requested again');
  assert.equal((await storedStatus('gap_pr')).phase, 'complete');
  assert.deepEqual(page.pageErrors, []);
});

// A backtest profile `id` made as the creator makes it from `form` (an automatic end), with `extra` members of its
// backtest state, added to the profile selector.
const addCreatedBacktestProfile = (id, form, extra = {}) => page.evaluate(async ([profileId, creatorForm, more]) => {
  const { profiles, backtest } = window.qm;
  const fields = backtest.createdBacktestFields({ ...creatorForm, periodMode: 'automatic' }, { latestDay: backtest.latestUsableDay(Date.now()) });
  await profiles.qmStore.setItem(`quillmark_profile_${profileId}`, JSON.stringify({ trades: [], backtest: { version: 4, ...fields, ...more } }));
  profiles.profileState.profiles.push({ id: profileId, name: creatorForm.name, type: 'backtest', createdAt: '2026-01-01T00:00:00.000Z' });
  profiles.renderProfileSelector();
}, [id, form, extra]);

test('a profile created from 2012-01-01 with an automatic end is renamed in the edit dialog; its saved market stays, its end cannot move back', async () => {
  await addCreatedBacktestProfile('long_run', { name: 'Long run', startDate: '2012-01-01', markets: ['XAUUSD'], startingBalance: '25000' });
  const openEdit = async () => {
    await page.click('.profile-card[data-profile-id="long_run"] [data-action="openRenameProfile"]');
    await page.waitForSelector('#modal h3:has-text("Edit Backtesting Profile")');
  };
  await openEdit();
  assert.equal(await page.textContent('#modal .bt-chip-saved'), 'XAUUSD · saved');
  assert.equal(await page.locator('#modal [data-action="removeBacktestMarket"]').count(), 0);
  assert.equal(await page.inputValue('#bt-end'), '2021-12-31');

  // The picker's results follow the arrow keys; Escape goes back to the search and keeps the dialog.
  await page.focus('#bt-market-search');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const focused = () => page.evaluate(() => {
    const results = [...document.querySelectorAll('#modal .bt-market-result')];
    return document.activeElement?.id === 'bt-market-search' ? 'search' : results.indexOf(document.activeElement);
  });
  assert.equal(await focused(), 1);
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 0);
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'search');
  assert.ok(await page.isVisible('#modal'));

  await page.fill('#bt-name', 'Long run renamed');
  await page.click('#bt-create');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Profile updated. Saved trades and replay progress were preserved.');
  const stored = await page.evaluate(() => ({
    name: window.qm.profiles.profileState.profiles.find((p) => p.id === 'long_run').name,
    backtest: JSON.parse(window.qm.profiles.qmStore.getItem('quillmark_profile_long_run')).backtest,
  }));
  assert.equal(stored.name, 'Long run renamed');
  assert.deepEqual([stored.backtest.endDate, stored.backtest.periodMode, stored.backtest.symbols], ['2021-12-31', 'automatic', ['XAUUSD']]);

  await openEdit();
  await page.click('#modal [data-action="setBacktestPeriod"][data-period="custom"]');
  await page.fill('#bt-end', '2021-06-30');
  await page.click('#bt-create');
  await page.waitForFunction(() => document.getElementById('bt-create-error')?.textContent
    === 'Choose an end date at or after the saved end, within ten years and no later than the latest completed day.');
  assert.equal(await page.isDisabled('#bt-create'), false, 'the button works again after a refusal');
  await page.click('#modal [data-action="closeModal"]');
  assert.deepEqual(page.pageErrors, []);
});

test('a yen account\'s edit and execution-assumptions dialogs name its balance and commission in JPY, not USD', async () => {
  await addCreatedBacktestProfile('yen_run', { name: 'Yen run', startDate: '2024-01-02', markets: ['USDJPY'], startingBalance: '1000000' }, { currency: 'JPY' });
  const labels = () => page.locator('#modal label.field-label').allTextContents();
  await page.click('.profile-card[data-profile-id="yen_run"] [data-action="openRenameProfile"]');
  await page.waitForSelector('#modal h3:has-text("Edit Backtesting Profile")');
  await page.click('#modal [data-action="showBacktestCreatorTab"][data-tab="more"]');
  const edit = await labels();
  assert.ok(edit.includes('Starting virtual balance (JPY)'), edit.join(' | '));
  assert.ok(edit.includes('Commission / lot or contract (JPY)'), edit.join(' | '));
  assert.ok(!edit.some((l) => l.includes('USD')), edit.join(' | '));
  await page.click('#modal [data-action="closeModal"]');
  await page.waitForSelector('#modal', { state: 'detached' });

  await page.evaluate(() => {
    const button = document.createElement('button');
    button.id = 'open-yen-assumptions';
    button.dataset.action = 'openBacktestProfileOptions';
    button.dataset.profileId = 'yen_run';
    document.getElementById('app').appendChild(button);
  });
  await page.click('#open-yen-assumptions');
  await page.waitForSelector('#modal h3:has-text("Execution assumptions")');
  assert.ok((await labels()).includes('Commission / lot or contract (JPY)'));
  await page.click('#modal [data-action="closeModal"]');
  assert.deepEqual(page.pageErrors, []);
});

test('execution assumptions of the active profile: checked, saved with hedging kept, and recorded in the ledger', async () => {
  await page.evaluate(() => window.qm.profiles.selectProfileAndEnter('gap_pr'));
  await page.evaluate(() => {
    const button = document.createElement('button');
    button.id = 'open-assumptions';
    button.dataset.action = 'openBacktestProfileOptions';
    document.getElementById('app').appendChild(button);
  });
  await page.click('#open-assumptions');
  await page.waitForSelector('#modal h3:has-text("Execution assumptions")');
  assert.equal(await page.isDisabled('#bt-hedging-EURUSD'), true);
  await page.fill('#bt-spread-EURUSD', '-1');
  await page.click('#bt-create');
  await page.waitForFunction(() => document.getElementById('bt-create-error')?.textContent === 'Check the costs and margin for EURUSD.');
  await page.fill('#bt-spread-EURUSD', '1.5');
  await page.check('#bt-costs');
  await page.selectOption('#bt-commissionMode-EURUSD', 'roundtrip');
  await page.fill('#bt-commission-EURUSD', '7');
  await page.click('#bt-create');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Execution assumptions saved.');
  // The toast follows the save, so the document on disk holds the new assumptions.
  const saved = await page.evaluate(async () => JSON.parse(await window.qm.profiles.qmStore.peekItem('quillmark_profile_gap_pr')).backtest);
  assert.equal(saved.profileSetup.costs, true);
  assert.deepEqual(
    ['spread', 'commission', 'commissionMode', 'hedging'].map((k) => saved.profileSetup.markets.EURUSD[k]),
    [1.5, 7, 'roundtrip', true],
  );
  assert.deepEqual(
    [saved.ledger.at(-1).type, saved.ledger.at(-1).detail],
    ['execution-assumptions-updated', 'Per-market costs and margin updated; hedging unchanged.'],
  );
  assert.deepEqual(page.pageErrors, []);
});

// The shared data of a market a backtest profile holds is deleted from a journal profile's Settings
// card; back on the backtest profile its status shows the market missing and its download starts
// again within the poll's few seconds, without a restart.
test('deleted shared data is fetched again when its backtest profile is entered again', async () => {
  await enterSetUpProfile('gold_del', 'Gold', { symbols: ['XAUUSD'], startDate: '2022-05-02', endDate: '2022-05-20' });
  await waitForPhase('gold_del', ['complete']);
  await downloadIdle();
  await page.evaluate(async () => {
    const { profiles } = window.qm;
    await profiles.qmStore.setItem('quillmark_profile_journal_del', JSON.stringify({ trades: [] }));
    profiles.profileState.profiles.push({ id: 'journal_del', name: 'Journal', type: 'journal', createdAt: '2026-01-01T00:00:00.000Z' });
    profiles.selectProfileAndEnter('journal_del');
  });
  await page.waitForFunction(() => window.qm.profiles.profileState.activeProfileId === 'journal_del');
  await page.evaluate(async () => {
    await window.qm.market.loadDukascopyCache();
    const box = document.createElement('div');
    box.id = 'card-host';
    document.getElementById('app').appendChild(box);
    window.qm.lib.setMarkup(box, window.qm.market.renderDukascopyCard());
  });
  const asked = requests.length;
  const row = page.locator('#card-host .market-cache-row', { hasText: 'XAUUSD' }).filter({ hasText: 'MID' });
  await row.locator('[data-action="confirmDeleteDukascopyCache"]').click();
  await page.click('#modal [data-action="deleteDukascopyCache"]');
  await page.waitForFunction(() => /Shared historical data deleted/.test(document.getElementById('toast')?.textContent ?? ''));
  await page.evaluate(() => {
    document.getElementById('card-host')?.remove();
    window.qm.profiles.selectProfileAndEnter('gold_del');
  });
  await page.waitForFunction(() => window.qm.profiles.profileState.activeProfileId === 'gold_del');
  await pollUntil(() => requests.slice(asked).some((path) => requestKey(path)?.startsWith('XAUUSD/')), 'XAUUSD fetched again', { timeoutMs: 15_000 });
  await waitForPhase('gold_del', ['complete']);
  await page.waitForFunction(() => /All 1 markets ready through 2022-05-20/.test(document.querySelector('.journal .bt-download-banner')?.textContent ?? ''));
  assert.deepEqual(page.pageErrors, []);
});
