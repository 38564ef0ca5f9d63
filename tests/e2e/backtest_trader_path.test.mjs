// A trader's path through a backtest, from an empty data folder, against the feed fake: a profile
// on EURUSD and GER40 is created through the creator, a position opens on each, the replay steps
// on GER40 until the hidden EURUSD position reaches its target, and after a reload the Charts tab
// brings back the closed trade, the open one and the balance, with each market's own precision.
// A profile on markets quoted in yen and euros only trades on the rates of the conversion markets
// the creator staged, and pays its P&L in dollars; its hour steps pause at a close's minute, its
// ⚙ leads to the execution assumptions, badges at one price stand apart, a netting sell says what it
// did, and its charts window fills 1600 px.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { installTestHooks, waitForBridge } from './harness.mjs';
import { createBacktestProfile as createProfile } from './backtest_creator.mjs';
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

const rowTexts = (page, selector) => page.$$eval(selector, (rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent.trim())));

test('a new backtest on EURUSD and GER40: a hidden position reaches its target, and a reload brings everything back', async () => {
  let page = await seeded.open();
  await createProfile(page, 'Path', [['eurusd', 'EURUSD'], ['ger40', 'GER40']]);
  const starting = (await engineState(page)).balance;

  // EURUSD: a buy with a target a few pips away and a stop far below.
  await showMarket(page, 'EURUSD');
  const entry = await lastClose(page);
  await buy(page, { stop: (entry - 0.05).toFixed(5), target: (entry + 0.0006).toFixed(5) });
  // GER40: a buy with its stop and target far away, which stays open. The order bar forgot EURUSD's levels.
  await showMarket(page, 'GER40');
  assert.deepEqual([await page.inputValue('#bt-sl'), await page.inputValue('#bt-tp')], ['', ''], 'no EURUSD stop or target on GER40');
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
  // The chart's exit notice (kept after the next step ends the pause) tells no screenshot for a market not on screen.
  const notice = () => page.evaluate(() => document.getElementById('bt-exit-notice').textContent);
  assert.equal(await notice(), 'No exit screenshot: the market was not on screen');
  const closedNow = await engineState(page);
  assert.equal(closedNow.closedPositions.length, 1);
  const [closed] = closedNow.closedPositions;
  assert.equal(closed.symbol, 'EURUSD');
  assert.equal(closed.closeReason, 'take-profit');
  assert.ok(closed.netPnl > 0, 'a target above a buy earns');
  assert.equal(closedNow.positions.length, 1);
  assert.equal(closedNow.positions[0].symbol, 'GER40');
  assert.ok(Math.abs(closedNow.balance - (starting + closed.netPnl)) < 1e-6, 'the balance holds the closed trade');
  // Once the trade's evidence is done, the notice still says so, never that a screenshot was saved.
  await page.waitForFunction((id) => window.qm.profiles.profileState.trades.some((t) =>
    t.simulation?.executionId === id && t.backtestEvidence && t.backtestEvidence.status !== 'preparing'), closed.id, { timeout: 60_000 });
  assert.equal(await notice(), 'No exit screenshot: the market was not on screen');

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

// A buy at the shown market's last close: answers the toast when no position opened.
async function tryBuy(page, { stop, target }) {
  const open = await page.locator('.bt-position').count();
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  await page.fill('#bt-qty', '1');
  await page.fill('#bt-sl', String(stop));
  await page.fill('#bt-tp', String(target));
  await page.click('.bt-buy');
  await page.waitForFunction((n) => document.querySelectorAll('.bt-position').length === n + 1 || document.getElementById('toast').textContent, open);
  return (await page.locator('.bt-position').count()) === open + 1 ? null : page.textContent('#toast');
}

// The close of the staged pair's last one-minute bar at or before `seconds`, read from the candles the workspace holds.
const pairClose = (page, pair, seconds) => page.evaluate(({ pair, seconds }) => {
  const { backtestCandleMemory } = window.qm.backtest;
  const { lastBarAtOrBefore } = window.qm.markets;
  const bars = [...backtestCandleMemory].find(([key]) => key.split('|')[1] === pair)?.[1];
  const found = bars ? lastBarAtOrBefore(bars, seconds) : -1;
  return found < 0 ? null : bars.close(found);
}, { pair, seconds });

test('a JPY cross and a euro index trade on the conversion markets the creator staged, and pay in dollars', async () => {
  const page = await seeded.open();
  await createProfile(page, 'Crosses', [['eurjpy', 'EURJPY'], ['ger40', 'GER40']], { hedgingOff: ['GER40'] });
  const profileId = await page.evaluate(() => window.qm.profiles.profileState.activeProfileId);
  const status = await page.evaluate((id) => window.qm.backtest.downloadStatusOf(id), profileId);
  assert.deepEqual(Object.keys(status.conversions).sort(), ['EURUSD', 'USDJPY'], 'the creator staged both conversion markets');

  // A profile from the creator is set up per market: the ticket's ⚙ and the account dialog lead to
  // its execution assumptions, the costs and margin the engine charges, and log nothing by themselves.
  const ledgerBefore = (await engineState(page)).ledger.length;
  await page.click('#bt-trade');
  await page.click('[data-bt-ticket] [aria-label="Execution assumptions"]');
  await page.waitForSelector('#modal h3:has-text("Execution assumptions")');
  await page.click('#modal [data-action="closeModal"]');
  await page.click('[data-action="openBacktestAccountSettings"]');
  assert.equal(await page.locator('#modal #bt-leverage').count(), 0, 'no account leverage: it is per market');
  await page.click('#modal [data-action="saveBacktestAccountSettings"]');
  await page.click('[data-bt-ticket] [data-action="backtestTicketClose"]');
  assert.equal((await engineState(page)).ledger.length, ledgerBefore, 'nothing changed, nothing logged');

  await showMarket(page, 'GER40');
  const index = await lastClose(page);
  assert.equal(await tryBuy(page, { stop: (index * 0.5).toFixed(2), target: (index * 1.5).toFixed(2) }), null, 'GER40 opens on the EURUSD rate');
  await showMarket(page, 'EURJPY');
  const entry = await lastClose(page);
  assert.equal(await tryBuy(page, { stop: (entry - 5).toFixed(3), target: (entry + 0.06).toFixed(3) }), null, 'EURJPY opens on the USDJPY rate');

  await page.selectOption('#bt-playback-timeframe', '1h');
  for (let steps = 0; (await page.locator('.bt-closed').count()) === 0; steps += 1) {
    assert.ok(steps < 500, 'the EURJPY target is reached within 500 hours');
    const present = (await workspace(page)).present;
    await page.click('#bt-step');
    await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, present);
  }
  const after = await engineState(page);
  const [closed] = after.closedPositions;
  assert.equal(closed.symbol, 'EURJPY');
  assert.equal(closed.closeReason, 'take-profit');
  assert.equal((await workspace(page)).present, closed.closedAt, 'the hour step paused at the minute of the close');
  // One lot of 100,000 euros: the yen it made at the target, in dollars at USDJPY's close of that minute.
  const usdjpy = await pairClose(page, 'USDJPY', closed.closedAt);
  assert.ok(usdjpy > 0, 'USDJPY candles are held for the close');
  const dollars = ((closed.exit - closed.entry) * 100000) / usdjpy;
  assert.ok(Math.abs(closed.grossPnl - dollars) < 1e-6, `gross ${closed.grossPnl} against ${dollars}`);
  assert.deepEqual(after.positions.map((p) => p.symbol), ['GER40'], 'the euro index stays open');

  // Two buys at one price: their entry badges stand side by side, each one's × its own.
  const price = await lastClose(page);
  for (let i = 0; i < 2; i += 1) assert.equal(await tryBuy(page, { stop: (price - 5).toFixed(3), target: (price + 5).toFixed(3) }), null);
  await page.waitForFunction(() => document.querySelectorAll('.bt-line-entry:not([hidden])').length === 2);
  const boxes = await page.$$eval('.bt-line-entry', (els) => els.map((el) => el.getBoundingClientRect().toJSON()));
  assert.equal(boxes[0].top, boxes[1].top, 'both at the entry price');
  assert.ok(boxes[0].right <= boxes[1].left || boxes[1].right <= boxes[0].left, 'side by side, not stacked');
  const ids = await page.$$eval('.bt-line-entry [data-line-close]', (els) => els.map((el) => el.dataset.lineClose));
  for (const id of ids) {
    await page.click(`.bt-line-entry [data-line-close="${id}"]`);
    await page.waitForSelector('#modal [data-action="backtestPartialConfirm"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal', { state: 'detached' });
  }
  assert.equal(new Set(ids).size, 2);

  // GER40 nets (hedging off): a sell of half the open buy reduces it, and says so.
  await showMarket(page, 'GER40');
  const now = await lastClose(page);
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  await page.fill('#bt-qty', '0.5');
  await page.fill('#bt-sl', (now * 1.5).toFixed(2));
  await page.fill('#bt-tp', (now * 0.5).toFixed(2));
  await page.click('.bt-sell');
  await page.waitForFunction(() => document.getElementById('toast').textContent);
  assert.match(await page.textContent('#toast'), /^Buy position reduced by 0\.5 at [\d.]+\.$/);
  const netted = (await engineState(page)).positions.filter((p) => p.symbol === 'GER40');
  assert.deepEqual(netted.map((p) => [p.side, p.quantity]), [['buy', 0.5]]);
  assert.deepEqual(page.pageErrors, []);

  // The session in the charts window the desktop application opens, 1600 px wide: the workspace fills it.
  await page.evaluate(() => window.qm.backtest.flushBacktestSession());
  const opened = page.context().waitForEvent('page');
  await page.evaluate((id) => window.quillmarkBridge.createWindow('backtest-charts', { query: `backtest-charts=1&profileId=${encodeURIComponent(id)}` }), profileId);
  const charts = await opened;
  await charts.setViewportSize({ width: 1600, height: 900 });
  assert.equal(await waitForBridge(charts), 'backtest-charts');
  await installTestHooks(charts);
  await charts.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted, null, { timeout: 60_000 });
  const width = await charts.evaluate(() => document.getElementById('bt-chart-host').getBoundingClientRect().width);
  assert.ok(width > 1400, `the chart is ${width} px wide in a 1600-px window`);
  await charts.close();
  await page.close();
});
