// A yen cross whose conversion market's candles stop days before the replay, against the feed
// fake: while USDJPY's last close is recent (the same day, or across a weekend) a EURJPY order
// opens on its rate; more than five days past its last candle the order is refused as lacking
// conversion data instead of being priced silently at the days-old rate.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { pollUntil } from './harness.mjs';
import { journalEntry, readyBacktestState, startSeeded } from './profile_fixtures.mjs';

const START = '2024-01-02';
const END = '2024-01-31';
const RATES_END = '2024-01-09';
const REFUSED = 'Local currency conversion data is unavailable. Position was not opened.';

let seeded;
before(async () => {
  seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Yen cross', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [], backtest: readyBacktestState({ symbol: 'EURJPY', symbols: ['EURJPY', 'USDJPY'], startDate: START, endDate: END }) },
  }, undefined, { feed: { options: ['walk'] } });
  await seeded.host.call('download_dukascopy_m1', { symbol: 'EURJPY', fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
  await seeded.host.call('download_dukascopy_m1', { symbol: 'USDJPY', fromDate: START, toDate: RATES_END, priceType: 'mid', profileId: 'p1' });
});

const positions = (page) => page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions.length);

async function buy(page) {
  const close = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  await page.fill('#bt-qty', '0.1');
  await page.fill('#bt-sl', (close - 1).toFixed(3));
  await page.fill('#bt-tp', (close + 1).toFixed(3));
  await page.click('.bt-buy');
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
  return page.textContent('#toast');
}

async function nextDay(page) {
  const before = await page.evaluate(() => window.qm.backtest.backtestWorkspaceState().present);
  await page.click('.bt-quick-jump[data-kind="day"]');
  await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, before);
}

test('an order is priced on the conversion market\'s last close, and refused when that close is days old', async () => {
  const page = await seeded.open();
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted && window.qm.backtest.backtestWorkspaceState().symbol === 'EURJPY');
  await nextDay(page);
  // USDJPY's candles of that day are in memory once the other markets are read.
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.backtestConversionRate('EURJPY', 160) > 0);
  assert.match(await buy(page), /^Buy market position opened at /);
  assert.equal(await positions(page), 1);

  // More than five days past USDJPY's last candle the rate is stale: nothing opens, and the trader is told why.
  const stale = Date.parse(`${RATES_END}T23:59:00Z`) / 1000 + 5 * 86400;
  const present = () => page.evaluate(() => window.qm.backtest.backtestWorkspaceState().present);
  while (await present() <= stale) await nextDay(page);
  assert.equal(await buy(page), REFUSED);
  assert.equal(await positions(page), 1);
  assert.deepEqual(page.pageErrors, []);
});

// A GBP account made by the earlier creator (no per-market set-up, its market prepared and a
// status of the older form) holding EURJPY: its session stages GBPJPY, the conversion market it
// lacks, and once that is held a EURJPY order opens on its rate.
test('an older profile stages the conversion market it lacks when its session opens, and then trades', async () => {
  const older = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('g1', 'Pound cross', 'backtest')], activeProfileId: 'g1' },
    'data/profiles/g1.json': { trades: [], backtest: readyBacktestState({ symbol: 'EURJPY', symbols: ['EURJPY'], startDate: START, endDate: END, currency: 'GBP' }) },
  }, undefined, { feed: { options: ['walk'] } });
  await older.host.call('download_dukascopy_m1', { symbol: 'EURJPY', fromDate: START, toDate: END, priceType: 'mid', profileId: 'g1' });
  const page = await older.open();
  const gbpjpy = () => page.evaluate(async () => {
    const text = await window.qm.profiles.qmStore.peekItem('backtest_download_g1');
    return text ? JSON.parse(text).markets?.GBPJPY?.through ?? null : null;
  });
  await pollUntil(async () => ((await gbpjpy()) ?? '') >= END, 'GBPJPY staged and held through the session end', { timeoutMs: 120_000 });
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted && window.qm.backtest.backtestWorkspaceState().symbol === 'EURJPY');
  await nextDay(page);
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.backtestConversionRate('EURJPY', 160) > 0);
  assert.match(await buy(page), /^Buy market position opened at /);
  assert.equal(await positions(page), 1);
  assert.deepEqual(page.pageErrors, []);
});
