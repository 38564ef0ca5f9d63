// A trader's path through a backtest, from an empty data folder, against the feed fake: a profile
// on EURUSD and GER40 is created through the creator, a position opens on each, the replay steps
// on GER40 until the hidden EURUSD position reaches its target, and after a reload the Charts tab
// brings back the closed trade, the open one and the balance, with each market's own precision.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { installTestHooks, waitForBridge } from './harness.mjs';
import { booted, startSeeded } from './profile_fixtures.mjs';

let seeded;
before(async () => {
  seeded = await startSeeded({}, undefined, { feed: { options: ['walk'] } });
});

const workspace = (page) => page.evaluate(() => window.qm.backtest.backtestWorkspaceState());
const engineState = (page) => page.evaluate(() => structuredClone(window.qm.backtest.backtestWorkspaceParts().engine.state));
const lastClose = (page) => page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);

async function showMarket(page, symbol) {
  await page.selectOption('#bt-symbol', symbol);
  await page.waitForFunction((s) => {
    const state = window.qm.backtest.backtestWorkspaceState();
    return state.mounted && !state.loading && state.symbol === s;
  }, symbol);
}

async function buy(page, { stop, target }) {
  const open = await page.locator('.bt-position').count();
  await page.fill('#bt-qty', '1');
  await page.fill('#bt-sl', String(stop));
  await page.fill('#bt-tp', String(target));
  await page.click('.bt-buy');
  await page.waitForFunction((n) => document.querySelectorAll('.bt-position').length === n + 1, open);
}

async function addMarket(page, query, symbol) {
  await page.fill('#bt-market-search', '');
  await page.locator('#bt-market-search').pressSequentially(query);
  await page.click(`#modal .bt-market-result[data-symbol="${symbol}"]`);
}

const rowTexts = (page, selector) => page.$$eval(selector, (rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent.trim())));

test('a new backtest on EURUSD and GER40: a hidden position reaches its target, and a reload brings everything back', async () => {
  let page = await seeded.open();
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Backtesting")');
  await page.waitForSelector('#modal [data-action="randomBacktestStart"]');
  await page.fill('#bt-name', 'Path');
  await page.fill('#bt-start', '2024-01-08');
  await page.dispatchEvent('#bt-start', 'change');
  while (await page.locator('#modal [data-action="removeBacktestMarket"]').count()) {
    await page.click('#modal [data-action="removeBacktestMarket"] >> nth=0');
  }
  await addMarket(page, 'eurusd', 'EURUSD');
  await addMarket(page, 'ger40', 'GER40');
  assert.equal(await page.textContent('#bt-market-count'), '2 / 5 selected');
  await page.click('#bt-create');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted, null, { timeout: 90_000 });
  await page.waitForFunction(() => !window.qm.app.store.get('marketData').running, null, { timeout: 120_000 });
  const starting = (await engineState(page)).balance;

  // EURUSD: a buy with a target a few pips away and a stop far below.
  await showMarket(page, 'EURUSD');
  const entry = await lastClose(page);
  await buy(page, { stop: (entry - 0.05).toFixed(5), target: (entry + 0.0006).toFixed(5) });
  // GER40: a buy with its stop and target far away, which stays open.
  await showMarket(page, 'GER40');
  const index = await lastClose(page);
  await buy(page, { stop: (index * 0.5).toFixed(2), target: (index * 1.5).toFixed(2) });

  // Steps on GER40 only: the EURUSD position is brought up to each new present while hidden.
  await page.selectOption('#bt-playback-timeframe', '1h');
  for (let steps = 0; (await page.locator('.bt-closed').count()) === 0; steps += 1) {
    assert.ok(steps < 500, 'the EURUSD target is reached within 500 hours');
    const present = (await workspace(page)).present;
    await page.click('#bt-step');
    await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, present);
  }
  assert.equal((await workspace(page)).symbol, 'GER40', 'the target was reached while EURUSD was hidden');
  const closedNow = await engineState(page);
  assert.equal(closedNow.closedPositions.length, 1);
  const [closed] = closedNow.closedPositions;
  assert.equal(closed.symbol, 'EURUSD');
  assert.equal(closed.closeReason, 'take-profit');
  assert.ok(closed.netPnl > 0, 'a target above a buy earns');
  assert.equal(closedNow.positions.length, 1);
  assert.equal(closedNow.positions[0].symbol, 'GER40');
  assert.ok(Math.abs(closedNow.balance - (starting + closed.netPnl)) < 1e-6, 'the balance holds the closed trade');

  await showMarket(page, 'EURUSD');
  await page.evaluate(() => window.qm.backtest.flushBacktestSession());
  await page.reload();
  await waitForBridge(page);
  page = await booted(await installTestHooks(page));
  await page.click('.tabs [data-view="charts"]');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted, null, { timeout: 60_000 });
  assert.equal((await workspace(page)).symbol, 'EURUSD', 'the market shown last comes back');

  const reloaded = await engineState(page);
  assert.deepEqual(reloaded.closedPositions.map((p) => [p.symbol, p.closeReason, p.netPnl]), [['EURUSD', 'take-profit', closed.netPnl]]);
  assert.deepEqual(reloaded.positions.map((p) => p.symbol), ['GER40']);
  assert.equal(reloaded.balance, closedNow.balance);
  // Prices read in each market's precision: five decimals for EURUSD, two for GER40.
  const [closedRow] = await rowTexts(page, '.bt-closed');
  assert.equal(closedRow[0], 'EURUSD');
  for (const price of closedRow.slice(3, 5)) assert.match(price, /^\d\.\d{5}$/, `EURUSD ${price}`);
  const [openRow] = await rowTexts(page, '.bt-position');
  assert.equal(openRow[0], 'GER40');
  assert.match(openRow[3], /^[\d,]+\.\d{2}$/, `GER40 ${openRow[3]}`);
  assert.match(await page.textContent('#bt-account'), new RegExp(`^Balance ${closedNow.balance.toFixed(2)} `));
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
