// Simulated trades in the journal, in browser mode against the feed fake: a position opened in the backtest
// workspace reaches its target while the replay steps, becomes a journal trade with its chart capture, ready
// OHLC evidence and a what-if outcome, shows in the journal after a reload with its locked summary, and
// deleting it there reverses the execution, as the workspace's Delete does for another; a simulated trade
// whose range has no candles gets "unavailable" evidence and keeps its fields and screenshot.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { installTestHooks, pollUntil, waitForBridge } from './harness.mjs';
import { booted, journalEntry, readJson, readyBacktestState, startSeeded } from './profile_fixtures.mjs';

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
// An execution of 2024-01-24, a day the cache does not hold.
const OUTSIDE = {
  id: 'pos_outside', orderId: null, symbol: 'EURUSD', side: 'sell', quantity: 1, initialQuantity: 1, contractSize: 100000, timeframe: '15m',
  executionCosts: { commission: 0, slippage: 0, spread: 0 }, entry: 1.09, sl: 1.095, initialSl: 1.095, tp: 1.08,
  openedAt: Date.UTC(2024, 0, 24, 14) / 1000, lastEvaluatedTime: Date.UTC(2024, 0, 24, 15) / 1000, closedAt: Date.UTC(2024, 0, 24, 15) / 1000,
  lastPrice: null, initialRisk: 500, balanceBeforeEntry: 100000, status: 'closed', openFee: 0, closeFees: 0, realizedGross: 1000,
  partialCloses: [{ quantity: 1, exit: 1.08, time: Date.UTC(2024, 0, 24, 15) / 1000, reason: 'take-profit', grossPnl: 1000, fee: 0 }],
  exit: 1.08, closeReason: 'take-profit', grossPnl: 1000, totalFees: 0, netPnl: 1000, rMultiple: 2, balanceAfter: 101000,
  ambiguous: false, ambiguityRule: '', journalTradeId: 'kept_outside', journalDetached: false,
};
const outsideTrade = {
  id: 'kept_outside', pair: 'EURUSD', date: '2024-01-24', day: 'Wednesday', result: 'Win', direction: 'Short', session: 'New York',
  rMultiple: '+2.00R', percentGain: '+1.00%', lessons: 'Waited for the retest.',
  charts: { executed: { img: PIXEL, note: 'Mine', aiInclude: true } },
  simulation: { source: 'simulated-backtest', executionId: 'pos_outside', profileId: 'p1', symbol: 'EURUSD', openedAt: OUTSIDE.openedAt, closedAt: OUTSIDE.closedAt, timeframe: '15m', session: 'New York' },
  backtestEvidence: { version: 1, status: 'preparing', requestedTimeframes: ['15m'], timeframes: [], uncertainties: [], error: '' },
};

// Pictures for a person to look at, only when QUILLMARK_SCREENSHOTS names a folder.
const shoot = (page, name) => (process.env.QUILLMARK_SCREENSHOTS ? page.screenshot({ path: join(process.env.QUILLMARK_SCREENSHOTS, name) }) : null);

test('a close becomes a journal trade with ready evidence, shows after a reload, and its deletion reverses it', async () => {
  const backtest = readyBacktestState({
    symbols: ['EURUSD'], startDate: '2024-01-02', endDate: '2024-01-31', balance: 101000, closedPositions: [OUTSIDE],
    ledger: [],
  });
  const seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Simulated', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [outsideTrade], backtest },
  }, undefined, { feed: { options: ['walk'] } });
  await seeded.host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2024-01-02', toDate: '2024-01-12', priceType: 'mid', profileId: 'p1' });
  const file = join(seeded.app, 'data/profiles/p1.json');
  const stored = async () => readJson(file).catch(() => null);

  let page = await seeded.open();
  // The trade outside the cache: its evidence becomes "unavailable", its own fields and screenshot stay.
  const outside = await pollUntil(async () => (await stored())?.trades?.find((t) => t.id === 'kept_outside' && t.backtestEvidence.status !== 'preparing'), 'the outside evidence');
  assert.equal(outside.backtestEvidence.status, 'unavailable');
  assert.equal(outside.backtestEvidence.error, 'No local OHLC candles cover this execution. Redownload this profile market and regenerate evidence.');
  assert.equal(outside.lessons, 'Waited for the retest.');
  assert.match(outside.charts.executed.img, /^file:/, 'the screenshot is kept');

  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await page.selectOption('#bt-playback-timeframe', '1h');
  const entry = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await page.fill('#bt-qty', '1');
  await page.fill('#bt-sl', (entry - 0.05).toFixed(5));
  await page.fill('#bt-tp', (entry + 0.0004).toFixed(5));
  await page.click('.bt-buy');
  await page.waitForSelector('.bt-position');
  for (let steps = 0; (await page.locator('.bt-closed').count()) < 2; steps += 1) {
    assert.ok(steps < 200, 'the target is reached within 200 hours');
    const present = (await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present;
    await page.click('#bt-step');
    await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, present);
  }
  const closed = await page.evaluate(() => structuredClone(window.qm.backtest.backtestWorkspaceParts().engine.state.closedPositions.at(-1)));
  assert.equal(closed.closeReason, 'take-profit');
  const doc = await pollUntil(async () => {
    const d = await stored();
    const t = d?.trades?.find((x) => x.simulation?.executionId === closed.id);
    return t?.backtestEvidence?.status === 'ready' && d.backtest.closedPositions.at(-1)?.journalTradeId === t.id ? d : null;
  }, 'the journal trade with ready evidence', { timeoutMs: 30_000 });
  const trade = doc.trades.find((x) => x.simulation?.executionId === closed.id);
  assert.equal(trade.id, `btj_${closed.id}`);
  assert.ok(trade.backtestEvidence.timeframes.length >= 1);
  assert.deepEqual(trade.backtestEvidence.requestedTimeframes, ['15m', '1h', '4h', '1D']);
  assert.match(trade.charts.executed.img, /^file:/, 'the chart at the close was captured');
  assert.equal(trade.charts.executed.source, 'auto-backtest-capture');
  assert.match(await page.textContent(`.bt-closed[data-position-id="${closed.id}"]`), /Journaled/);
  // At 480 px the closed-trades rows scroll sideways within their table, and show it: a shade at the
  // edge with more beyond it (and a scrollbar drawn at all times, which headless Chromium hides).
  await page.setViewportSize({ width: 480, height: 600 });
  const cue = await page.evaluate(() => {
    const table = document.querySelector('#bt-closed-trades .bt-table');
    return { scrolls: table.scrollWidth > table.clientWidth, shade: getComputedStyle(table).backgroundImage };
  });
  assert.equal(cue.scrolls, true, 'the rows are wider than the window');
  assert.match(cue.shade, /radial-gradient/);
  await page.locator('#bt-closed-trades').scrollIntoViewIfNeeded();
  await shoot(page, 'simulated-closed-trades-480.png');
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.waitForFunction(() => document.getElementById('bt-status').textContent.includes('Paused at position close · Exit screenshot saved'));

  // The what-if scenario replays it over the cached candles up to the replay position.
  await page.evaluate(() => window.qm.backtest.flushBacktestSession());
  await page.click('.tabs [data-view="analytics"]');
  await page.fill('#an-rr-target', '0');
  await page.click('[data-action="calculateAnalyticsRrScenario"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Choose a target greater than 0R and no higher than 100R.');
  // From the keyboard: the page drawn anew keeps the keyboard on Calculate.
  await page.fill('#an-rr-target', '0.5');
  await page.focus('[data-action="calculateAnalyticsRrScenario"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#an-rr-summary');
  await page.waitForFunction(() => document.activeElement?.matches('.an-rr-scenario [data-action="calculateAnalyticsRrScenario"]'));
  // The replay stands just after the close: the trade has not reached the new target yet, and the other
  // one opens after the replay position.
  assert.match(await page.textContent('#an-rr-summary'), /^0 evaluated in current filters · 1 unresolved profile-wide · 1 missing or insufficient data profile-wide\./);
  assert.match(await page.textContent('.analytics-page'), /No completed trades match these filters\./);
  await page.setViewportSize({ width: 480, height: 600 });
  await shoot(page, 'simulated-what-if-480.png');
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.focus('[data-action="resetAnalyticsRrScenario"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('an-rr-summary'));
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'calculateAnalyticsRrScenario');

  // After a reload the journal lists it; its editor shows the locked summary and the evidence.
  await page.evaluate(() => window.qm.backtest.flushBacktestSession());
  await page.reload();
  await waitForBridge(page);
  page = await booted(await installTestHooks(page));
  await page.click('.tabs [data-view="journal"]');
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.click(`.trade-card[data-trade-id="${trade.id}"]`);
  await page.waitForSelector('.sim-summary');
  assert.match(await page.textContent('.sim-summary'), /Simulated backtest.*Execution fields are locked/s);
  // The execution's result and direction are shown, not offered as choices that a save would undo.
  assert.equal(await page.locator('.trade-editor [data-action="pickTradeField"][data-field="result"], .trade-editor [data-action="pickTradeField"][data-field="direction"]').count(), 0);
  assert.deepEqual(await page.$$eval('.trade-editor [data-execution-fact]', (els) => els.slice(0, 2).map((el) => el.textContent)), [trade.result, trade.direction]);
  assert.match(await page.textContent('[data-simulated-facts]'), /come from the simulated execution and cannot be edited/);
  // "Replay this trade" in a dark theme draws on the theme's card colour, not on white.
  await page.evaluate(() => window.qm.themes.setTheme('black'));
  await page.click('[data-action="openSavedTradeReplay"]');
  await page.waitForFunction(() => window.qm.markets.inlineReplayState() !== null, null, { timeout: 30_000 });
  const card = await page.evaluate(() => getComputedStyle(document.querySelector('.trade-replay-host')).getPropertyValue('--card').trim());
  assert.notEqual(card, '');
  assert.equal((await page.evaluate(() => window.qm.markets.inlineReplayState())).background, card);
  await page.evaluate(() => window.qm.themes.setTheme('white'));
  assert.equal(await page.textContent('#sim-evidence-status'), 'ready');
  await shoot(page, 'simulated-editor-1000.png');
  await page.locator('.slot[data-slot-id="executed"]').scrollIntoViewIfNeeded();
  await shoot(page, 'simulated-capture-1000.png');
  await page.setViewportSize({ width: 480, height: 600 });
  await page.locator('#sim-evidence-panel').scrollIntoViewIfNeeded();
  await shoot(page, 'simulated-editor-480.png');
  await page.setViewportSize({ width: 1000, height: 800 });
  // The evidence snapshot is drawn from the stored candles.
  await page.click('#sim-evidence-panel summary');
  await page.click('[data-action="openBacktestEvidenceSnapshot"]');
  await page.waitForFunction(() => document.querySelector('#image-viewer .iv-img')?.src.startsWith('data:image/jpeg'));
  await shoot(page, 'simulated-snapshot-1000.png');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('image-viewer'));
  await page.click('.trade-editor [data-action="cancelTradeEdit"]');

  // Deleting it in the journal reverses the execution.
  const balanceBefore = (await stored()).backtest.balance;
  await page.click(`[data-action="askDeleteTrade"][data-trade-id="${trade.id}"]`);
  await page.click('#modal [data-action="confirmTradeDeletion"]');
  const after = await pollUntil(async () => {
    const d = await stored();
    return d && !d.trades.some((t) => t.id === trade.id) ? d : null;
  }, 'the deletion in the file');
  assert.ok(!after.backtest.closedPositions.some((p) => p.id === closed.id));
  assert.ok(Math.abs(after.backtest.balance - (balanceBefore - closed.netPnl)) < 1e-6);
  assert.deepEqual(after.trades.map((t) => t.id), ['kept_outside'], 'only the other trade is left');

  // The workspace deletes the other one from its closed-trades list, with its journal entry.
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await page.click('.bt-closed[data-position-id="pos_outside"] [data-action="askDeleteClosedBacktestTrade"]');
  assert.match(await page.textContent('#modal'), /Delete this simulated trade\?.*USD 1,000\.00 in net P&L will be reversed/s);
  await page.click('#modal [data-action="confirmDeleteClosedBacktestTrade"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Simulated trade and linked journal entry deleted.');
  const empty = await pollUntil(async () => {
    const d = await stored();
    return d && !d.trades.length && !d.backtest.closedPositions.length ? d : null;
  }, 'the workspace deletion in the file');
  assert.ok(Math.abs(empty.backtest.balance - (after.backtest.balance - 1000)) < 1e-6);
  assert.equal(await page.textContent('#bt-closed-count'), '0');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

// A GER40 trade in a USD account needs EURUSD's rate. Its entry stands far above every price of the
// cache, so the what-if stops it at the first candle after the entry: a resolved outcome, priced
// only with a rate. Asked for on Analytics before the chart was ever opened, the rate comes from
// the cache as the chart would read it.
test('the what-if asked for on Analytics at a fresh start prices an index trade at the cached conversion rate', async () => {
  const openedAt = Date.UTC(2024, 0, 3, 14) / 1000;
  const closedAt = openedAt + 3600;
  const position = {
    id: 'pos_ger', orderId: null, symbol: 'GER40', side: 'buy', quantity: 1, initialQuantity: 1, contractSize: 1, timeframe: '15m',
    executionCosts: { commission: 0, slippage: 0, spread: 0 }, entry: 1e7, sl: 1e7 - 1, initialSl: 1e7 - 1, tp: 1e7 + 2,
    openedAt, lastEvaluatedTime: closedAt, closedAt, lastPrice: null, initialRisk: 1.1, balanceBeforeEntry: 100000, status: 'closed',
    openFee: 0, closeFees: 0, realizedGross: -1.1, partialCloses: [{ quantity: 1, exit: 1e7 - 1, time: closedAt, reason: 'stop-loss', grossPnl: -1.1, fee: 0 }],
    exit: 1e7 - 1, closeReason: 'stop-loss', grossPnl: -1.1, totalFees: 0, netPnl: -1.1, rMultiple: -1, balanceAfter: 99998.9,
    ambiguous: false, ambiguityRule: '', journalTradeId: 'ger_trade', journalDetached: false,
  };
  const trade = {
    id: 'ger_trade', pair: 'GER40', date: '2024-01-03', day: 'Wednesday', result: 'Loss', direction: 'Long', session: 'New York',
    rMultiple: '-1.00R', percentGain: '-0.00%',
    simulation: {
      source: 'simulated-backtest', executionId: 'pos_ger', profileId: 'p1', symbol: 'GER40', direction: 'Long', openedAt, closedAt,
      entry: 1e7, exit: 1e7 - 1, initialSl: 1e7 - 1, tp: 1e7 + 2, quantity: 1, initialRisk: 1.1, netPnl: -1.1, rMultiple: -1,
      executionCosts: { commission: 0, slippage: 0, spread: 0 }, balanceBeforeEntry: 100000, timeframe: '15m', session: 'New York',
    },
  };
  const backtest = readyBacktestState({
    symbols: ['GER40', 'EURUSD'], startDate: '2024-01-02', endDate: '2024-01-12', balance: 99998.9, closedPositions: [position],
    replayCursorTime: Date.UTC(2024, 0, 5, 15) / 1000,
  });
  const seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Index', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [trade], backtest },
  }, undefined, { feed: { options: ['walk'] } });
  for (const symbol of ['DEUIDXEUR', 'EURUSD']) {
    await seeded.host.call('download_dukascopy_m1', { symbol, fromDate: '2024-01-02', toDate: '2024-01-12', priceType: 'mid', profileId: 'p1' });
  }
  const page = await seeded.open();
  await page.click('.tabs [data-view="analytics"]');
  await page.fill('#an-rr-target', '2');
  await page.click('[data-action="calculateAnalyticsRrScenario"]');
  await page.waitForSelector('#an-rr-summary');
  assert.match(await page.textContent('#an-rr-summary'), /^1 evaluated in current filters · 0 unresolved profile-wide · 0 missing or insufficient data profile-wide\./);
  assert.deepEqual(page.pageErrors, []);
});
