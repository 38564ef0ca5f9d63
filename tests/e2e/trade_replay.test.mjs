// The trade editor's historical replay and the windowed replay gate, in browser mode against the
// feed fake: a backtest profile's trade opens the inline replay from the shared cache, steps from
// its entry minute, switches timeframes; a saved simulated trade jumps to its exit; and in the
// workspace a step onto a day one market of the profile does not hold yet is refused.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { closeDroppingDraft, launchBrowser, openAppPage, pollUntil, startHost } from './harness.mjs';
import { booted, journalEntry, readJson, readyBacktestState, seededDataDir } from './profile_fixtures.mjs';

const feedFakeBinary = join(
  fileURLToPath(new URL('../..', import.meta.url)), 'build', 'default', 'tests', 'host', 'market_data', 'feed-fake',
);

const ENTRY = Date.UTC(2024, 0, 10, 14, 30) / 1000; // 09:30 New York
const OPENED = Date.UTC(2024, 0, 12, 15, 0) / 1000;
const CLOSED = OPENED + 2 * 3600;
const manual = {
  id: 't1', pair: 'EURUSD', date: '2024-01-10', day: 'Wednesday', result: 'Win', direction: 'Long',
  replay: { datasetId: '', entryAt: '2024-01-10T09:30', timeZone: 'America/New_York' },
};
const simulated = {
  id: 's1', pair: 'EURUSD', date: '2024-01-12', day: 'Friday', result: 'Win', direction: 'Long',
  simulation: {
    source: 'simulated-backtest', executionId: 'x1', symbol: 'EURUSD', nyDate: '2024-01-12', day: 'Friday', result: 'Win',
    direction: 'Long', openedAt: OPENED, closedAt: CLOSED, timeframe: '5m', profileId: 'p1',
  },
};
const backtest = readyBacktestState({
  symbols: ['EURUSD', 'US30'], startDate: '2024-01-02', endDate: '2024-03-29', playbackTimeframe: '1D',
  replayCursorTime: Date.UTC(2024, 0, 10, 20) / 1000,
});
// Downloaded in windows: EURUSD through 01-20, US30 through 01-10; paused, so nothing more arrives.
const status = {
  profileId: 'p1', windowed: true, automatic: false, sessionStart: '2024-01-02', startDate: '2024-01-02', historyFrom: '2024-01-02',
  endDate: '2024-03-29', requestedEnd: '2024-02-29', symbols: ['EURUSD', 'US30'], priority: ['EURUSD', 'US30'], phase: 'paused',
  currentSymbol: '', revision: 1, updatedAt: '2026-01-01T00:00:00.000Z',
  markets: {
    EURUSD: { phase: 'paused', through: '2024-01-20', ranges: [{ from: '2024-01-02', to: '2024-01-20' }], segmentFrom: '', segmentTo: '', error: '', detail: '' },
    US30: { phase: 'paused', through: '2024-01-10', ranges: [{ from: '2024-01-02', to: '2024-01-10' }], segmentFrom: '', segmentTo: '', error: '', detail: '' },
  },
};

let feed;
let host;
let browser;
let data;

before(async () => {
  const child = spawn(feedFakeBinary, ['serve', '0', '300'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`feed-fake exited (${code}) before listening`)));
  });
  feed = { child, origin };
  data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Windowed', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [manual, simulated], backtest },
    'data/backtest_download_p1.json': status,
  });
  host = await startHost({ dataDir: data.xdg, env: { QUILLMARK_FEED_URL: `${origin}/v1`, QUILLMARK_FEED_KIND: 'json' } });
  await host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2024-01-02', toDate: '2024-01-20', priceType: 'mid', profileId: 'p1' });
  await host.call('download_dukascopy_m1', { symbol: 'USA30IDXUSD', fromDate: '2024-01-02', toDate: '2024-01-10', priceType: 'mid', profileId: 'p1' });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  feed?.child.kill('SIGTERM');
  await data?.remove();
});

const inline = (page) => page.evaluate(() => window.qm.markets.inlineReplayState());

async function openEditor(page, id) {
  await page.waitForSelector(`.trade-card[data-trade-id="${id}"]`);
  await page.click(`.trade-card[data-trade-id="${id}"]`);
  await page.waitForSelector('.trade-replay-panel');
}

test('a backtest trade opens the inline replay from the cache, steps from its entry and switches timeframes', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openEditor(page, 't1');
  assert.equal(await page.inputValue('#trade-replay-entry'), '2024-01-10T09:30');
  // The feed has no weekend days: the series ends on Friday the 19th.
  await page.waitForFunction(() => document.querySelector('#trade-replay-status')?.textContent === '2024-01-02 → 2024-01-19');

  // The index is cached under its feed code only; an unknown pair cannot replay.
  await page.fill('#trade-pair', 'us30');
  assert.equal(await page.textContent('#trade-replay-status'), '2024-01-02 → 2024-01-10');
  await page.fill('#trade-pair', 'NOPE');
  assert.equal(await page.textContent('#trade-replay-status'), 'Choose a supported symbol in the trade pair field to use replay.');
  assert.ok(await page.isDisabled('#trade-replay-open'));
  await page.fill('#trade-pair', 'EURUSD');

  await page.click('#trade-replay-open');
  await page.waitForSelector('.inline-replay .inline-replay-chart canvas');
  await page.waitForFunction(() => window.qm.markets.inlineReplayState()?.visible);
  const opened = await inline(page);
  assert.equal(opened.symbol, 'EURUSD');
  assert.equal(opened.timeframe, '1m');
  assert.equal(opened.running, false);
  assert.match(await page.textContent('.inline-replay-head'), /EURUSD interactive replay/);
  assert.match(await page.textContent('#ir-label'), /^1m · [1-9][\d,]* candles$/);
  assert.ok(opened.window.end - opened.window.start + 1 <= 620, 'the series holds a window');

  await page.click('#ir-step');
  assert.equal((await inline(page)).present, ENTRY, 'the first step starts at the entry minute');
  await page.click('#ir-step');
  assert.equal((await inline(page)).present, ENTRY + 60);
  assert.match(await page.textContent('#ir-status'), /^Showing candle [\d,]+ of [\d,]+$/);

  // 15m keeps the present; "Same as chart" then steps 15 minutes.
  await page.click('.inline-replay [data-action="inlineReplayTimeframe"][data-timeframe="15m"]');
  const switched = await inline(page);
  assert.equal(switched.timeframe, '15m');
  assert.equal(switched.present, ENTRY + 60);
  await page.click('#ir-step');
  assert.equal((await inline(page)).present, ENTRY + 60 + 15 * 60);

  await page.fill('#ir-custom', '5x');
  await page.click('[data-action="applyInlineReplayTimeframe"]');
  assert.equal(await page.textContent('#ir-error'), 'Use a format like 8h, 90m, 2D, 2W, or 3M.');
  await page.fill('#ir-custom', '2h');
  await page.click('[data-action="applyInlineReplayTimeframe"]');
  assert.equal((await inline(page)).timeframe, '2h');
  assert.match(await page.textContent('#ir-label'), /^2h · /);

  // A redraw of the editor (a picked field) keeps the replay where it was.
  await page.click('[data-action="pickTradeField"][data-field="result"][data-value="Loss"]');
  await page.waitForSelector('.trade-replay-host .inline-replay canvas');
  assert.equal((await inline(page)).timeframe, '2h');

  await page.click('[data-action="showAllInlineReplay"]');
  assert.equal((await inline(page)).running, false);
  await page.click('[data-action="closeInlineReplay"]');
  assert.equal(await inline(page), null);

  // The entry time is stored in New York time and the draft written at once; a new date keeps its clock time.
  await page.fill('#trade-replay-entry', '2024-01-11T08:15');
  const draftFile = join(data.app, 'data/trade_draft.json');
  const entryOf = async () => (await readJson(draftFile).catch(() => null))?.trade?.replay;
  assert.deepEqual(await pollUntil(async () => ((await entryOf())?.entryAt === '2024-01-11T08:15' ? entryOf() : null), 'the entry time in the draft'),
    { datasetId: '', entryAt: '2024-01-11T08:15', timeZone: 'America/New_York' });
  await page.fill('#trade-date', '2024-01-12');
  await page.waitForFunction(() => document.getElementById('trade-replay-entry')?.value === '2024-01-12T08:15');
  await pollUntil(async () => (await entryOf())?.entryAt === '2024-01-12T08:15', 'the new date in the draft');
  assert.deepEqual(page.pageErrors, []);
  // The edit left a draft; the next pages would be offered it.
  await closeDroppingDraft(page, host);
});

test('a saved simulated trade replays on its timeframe and jumps to its exit', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openEditor(page, 's1');
  await page.click('[data-action="openSavedTradeReplay"]');
  await page.waitForFunction(() => window.qm.markets.inlineReplayState()?.running);
  const opened = await inline(page);
  assert.equal(opened.timeframe, '5m');
  assert.equal(opened.present, OPENED);
  assert.match(await page.textContent('.inline-replay'), /Review only · original execution screenshot preserved/);
  await page.click('[data-action="jumpInlineReplayToExit"]');
  assert.equal((await inline(page)).present, CLOSED);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('in the workspace a step onto a day one market does not hold yet is refused', async () => {
  const page = await booted(await openAppPage(browser, host));
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  const before = (await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present;
  assert.equal(before, Date.UTC(2024, 0, 10, 20) / 1000);
  await page.click('#bt-step');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent
    === 'Replay paused while selected markets prepare this date. Open Download details for progress.');
  assert.equal((await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present, before, 'the present stayed');

  // The next day is one US30 lacks: the jump asks for it, and the paused downloads take no request.
  await page.click('.bt-quick-jump[data-kind="day"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent
    === 'Candles for the next session are not available yet. Check Download details; replay has stayed at the current time.');
  assert.equal((await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present, before, 'the jump did not move');

  // With one-minute steps the replay still moves within the held days.
  await page.selectOption('#bt-playback-timeframe', '1m');
  await page.click('#bt-step');
  assert.equal((await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present, before + 60);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
