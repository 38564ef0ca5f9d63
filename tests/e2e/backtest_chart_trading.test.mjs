// The backtest chart with the shared chart tools and the order ticket, in the in-`main` view
// against the feed fake: a profile with an older free drawing and an older indicator opens and
// both are in the tools store; the trader draws a line, places a limit order sized by risk from
// the ticket, edits it from the pending orders (the same order moves), steps until it fills, drags the stop, closes half and then the rest from the
// position line, and after a reload the drawings and the balanced ledger are still there; a
// market change under an open ticket refuses its next submit. A long position drawing's quick
// toolbar fills the ticket with Limit and opens a position with Market. A Fibonacci retracement's
// own settings window changes its options and resets them to the replay chart's.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { pickTool } from './chart_rail.mjs';
import { shot } from './chart_rows.mjs';
import { installTestHooks, waitForBridge } from './harness.mjs';
import { booted, journalEntry, readJson, readyBacktestState, startSeeded } from './profile_fixtures.mjs';

const START = '2024-01-02';
const END = '2024-01-12';
const OLDER_LINE = { type: 'hline', p1: { time: Date.UTC(2024, 0, 2, 15) / 1000, price: 37000 }, color: '#ff0000', width: 2 };

let seeded;
before(async () => {
  seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Chart trading', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: [],
      backtest: readyBacktestState({
        symbols: ['US30', 'EURUSD'], startDate: START, endDate: END,
        drawingsBySymbol: { US30: [OLDER_LINE] }, indicatorsBySymbol: { US30: [{ id: 'sma', options: { len: 14 }, style: { lineWidth: 3 } }] },
      }),
    },
  }, undefined, { feed: { options: ['walk'] } });
  for (const symbol of ['USA30IDXUSD', 'EURUSD']) {
    await seeded.host.call('download_dukascopy_m1', { symbol, fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
  }
});

const profileFile = () => join(seeded.app, 'data/profiles/p1.json');
async function waitForFile(check, what) {
  const until = Date.now() + 15_000;
  for (;;) {
    const doc = await readJson(profileFile()).catch(() => null);
    if (doc && check(doc.backtest ?? {})) return doc.backtest;
    if (Date.now() > until) throw new Error(`the profile file never held ${what}`);
    await new Promise((resolve) => {
      setTimeout(resolve, 50);
    });
  }
}

async function openWorkspace(page) {
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await page.waitForSelector('[data-bt-tool-rail] .chart-rail-button');
}

// Pictures for a person to look at, only when QUILLMARK_SCREENSHOTS names a folder.
// Each picture at both window sizes, ending at the size the test runs at.
const shootAtSizes = async (page, name, scrollTo) => {
  if (!process.env.QUILLMARK_SCREENSHOTS) return;
  for (const [width, height] of [[480, 600], [1000, 800]]) {
    await page.setViewportSize({ width, height });
    if (scrollTo) await page.locator(scrollTo).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(process.env.QUILLMARK_SCREENSHOTS, `${name}-${width}.png`) });
  }
};
// The visible controls outside the order ticket that its box overlaps, by their names.
const controlsUnderTicket = (page) => page.evaluate(() => {
  const ticket = document.querySelector('[data-bt-ticket]').getBoundingClientRect();
  const names = [];
  for (const el of document.querySelectorAll('button, select, input, summary, a[href]')) {
    if (el.closest('[data-bt-ticket]') || !el.checkVisibility()) continue;
    const r = el.getBoundingClientRect();
    const overlaps = r.width && r.height && r.left < ticket.right && r.right > ticket.left && r.top < ticket.bottom && r.bottom > ticket.top;
    if (overlaps) names.push(el.getAttribute('title') || el.textContent.trim() || el.id);
  }
  return names;
});
const tools = (page) => page.evaluate(() => window.qm.backtest.chartTrading().chartState.chartTools.controller.state());
const engineState = (page) => page.evaluate(() => structuredClone(window.qm.backtest.backtestWorkspaceParts().engine.state));

test('draw on the replay chart, trade from the ticket and the position lines, and reload', async () => {
  let page = await seeded.open();
  await page.setViewportSize({ width: 1000, height: 800 });
  await openWorkspace(page);

  // The older line and indicator moved into the tools store; the chart's own list kept nothing.
  let stored = await waitForFile((bt) => bt.chartTools?.bySymbol?.US30, 'the tools store');
  assert.deepEqual(stored.chartTools.bySymbol.US30.drawings.map((d) => [d.kind, d.points[0].price, d.style.color]), [['horizontal-line', 37000, '#ff0000']]);
  assert.deepEqual(stored.chartTools.bySymbol.US30.indicators.map((i) => [i.kind, i.options.len, i.width]), [['sma', 14, 3]]);
  assert.deepEqual(stored.drawingsBySymbol.US30, []);
  // The attached tools draw the migrated study themselves.
  await page.waitForFunction(() => window.qm.backtest.chartTrading().chartState.chartTools.indicators()?.state().studies.length === 1);

  // A trend line drawn by press, drag and release.
  await pickTool(page, 'trend-line');
  const box = await page.locator('#bt-chart-host').boundingBox();
  await page.mouse.move(box.x + 120, box.y + 120);
  await page.mouse.down();
  await page.mouse.move(box.x + 260, box.y + 200, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => window.qm.backtest.chartTrading().chartState.chartTools.controller.state().drawings === 2);
  assert.equal((await tools(page)).tool, null, 'the tool ends after one drawing');

  // A Fibonacci retracement by one click; its own window turns it round and extends it, then
  // Reset defaults gives the replay factory options back. Cancel and Delete leave the chart as it was.
  await pickTool(page, 'fib-retracement');
  await page.mouse.click(box.x + 400, box.y + 300);
  await page.click('[data-quickbar] [data-quick-settings]');
  await page.waitForSelector('[data-drawing-settings="fib-retracement"] .chart-frame');
  assert.equal(await page.textContent('[data-drawing-settings] .chart-frame-title'), 'Fibonacci retracement');
  await page.check('[data-drawing-settings] [data-setting="fibReverse"]');
  await page.check('[data-drawing-settings] [data-setting="extendLeft"]');
  const fibStyle = () => page.evaluate(() => {
    const c = window.qm.backtest.chartTrading().chartState.chartTools.controller;
    const { style } = c.snapshot().drawings.find((d) => d.id === c.state().selected[0]);
    return [style.fibReverse, style.extendLeft];
  });
  assert.deepEqual(await fibStyle(), [true, true]);
  const scrolled = await page.evaluate(() => window.scrollY);
  if (process.env.CHART_SURFACE_SCREENSHOTS) {
    for (const [width, height] of [[480, 600], [1000, 800]]) {
      await page.setViewportSize({ width, height });
      await page.locator('#bt-chart-host').scrollIntoViewIfNeeded();
      await page.evaluate(() => {
        window.dispatchEvent(new Event('resize'));
        document.querySelector('[data-drawing-settings] .chart-frame-body').scrollTo(0, 0);
      });
      await shot(page, 'replay-fib-settings');
    }
  }
  await page.click('[data-drawing-settings] [data-action="chartTemplateMenu"]');
  await page.click('[data-drawing-settings] [data-action="chartTemplateReset"]');
  assert.deepEqual(await fibStyle(), [false, false]);
  await page.click('[data-drawing-settings] [data-action="chartSettingsWindowCancel"]');
  await shot(page, 'replay-fib');
  await page.click('[data-quickbar] [data-quick-delete]');
  await page.waitForFunction(() => window.qm.backtest.chartTrading().chartState.chartTools.controller.state().drawings === 2);
  // The page scrolls back to where it was for the clicks that follow.
  await page.evaluate((y) => window.scrollTo(0, y), scrolled);

  // A long position placed by one click gets the quick toolbar with Market and Limit; Limit fills the
  // ticket from the drawing as a buy limit. The drawing is deleted from the toolbar again.
  await pickTool(page, 'long-position');
  await page.mouse.click(box.x + 200, box.y + 160);
  await page.waitForSelector('[data-quickbar] [data-quick-order="market"][title="Place simulated market order"]');
  const drawn = await page.evaluate(() => {
    const c = window.qm.backtest.chartTrading().chartState.chartTools.controller;
    return c.snapshot().drawings.find((d) => d.id === c.state().selected[0]);
  });
  await shootAtSizes(page, 'backtest-quick-toolbar', '#bt-chart-host');
  await page.click('[data-quickbar] [data-quick-order="limit"]');
  await page.waitForSelector('[data-bt-ticket]:not([hidden])');
  assert.equal(await page.textContent('[data-ticket-submit]'), 'Buy US30 Limit');
  assert.equal(Number(await page.inputValue('[data-ticket-field="entry"]')), Number(drawn.points[0].price.toFixed(2)));
  await page.click('[data-action="backtestTicketClose"]');
  await page.click('[data-quickbar] [data-quick-delete]');
  await page.waitForFunction(() => window.qm.backtest.chartTrading().chartState.chartTools.controller.state().drawings === 2);

  // A buy limit just under the price, sized by a risk of 100 with a stop 0.10 below: quantity 1000.
  const close = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  const entry = Math.floor(close * 100) / 100 - 0.01;
  // From the keyboard: Enter on Trade opens the ticket with the keyboard in its sizing field;
  // Escape closes it and gives the keyboard back to Trade.
  await page.focus('#bt-trade');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-bt-ticket]:not([hidden])');
  assert.equal(await page.evaluate(() => document.activeElement.matches('[data-bt-ticket] [data-ticket-field]')), true);
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-bt-ticket]', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bt-trade');
  // The × button gives the keyboard back as Escape does, not to a control of the hidden ticket.
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-bt-ticket]:not([hidden])');
  await page.click('[data-bt-ticket] [data-action="backtestTicketClose"]');
  await page.waitForSelector('[data-bt-ticket]', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bt-trade');
  await page.click('#bt-trade');
  await page.click('[data-bt-ticket] [data-type="limit"]');
  await page.fill('[data-ticket-field="entry"]', entry.toFixed(2));
  await page.fill('[data-ticket-field="sl"]', (entry - 0.1).toFixed(2));
  await page.fill('[data-ticket-field="tp"]', (entry + 0.3).toFixed(2));
  await page.fill('[data-ticket-field="risk"]', '100');
  assert.equal(await page.inputValue('[data-ticket-field="quantity"]'), '1000');
  assert.match(await page.textContent('[data-ticket-hint]'), /^Actual risk USD 100\.00 · \+0\.0%$/);
  assert.equal(await page.textContent('[data-ticket-sum="rr"]'), '3.00');
  assert.equal(await page.textContent('[data-ticket-submit]'), 'Buy US30 Limit');
  // The open ticket covers no control of the page (the replay controls above the chart, the
  // download button among them, and the tool rail beside it) at either window size.
  for (const [width, height] of [[480, 600], [1000, 800]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }));
    assert.deepEqual(await controlsUnderTicket(page), [], `${width}×${height}`);
  }
  // A dialog opened over the open ticket is on top: its backdrop covers the ticket too.
  await page.setViewportSize({ width: 480, height: 600 });
  await page.locator('#bt-chart-host').scrollIntoViewIfNeeded();
  await page.click('.bt-goto-menu summary');
  await page.click('[data-action="openReplayJumpSettings"]');
  const onTop = await page.evaluate(() => {
    const r = document.querySelector('[data-bt-ticket]').getBoundingClientRect();
    return document.getElementById('modal').contains(document.elementFromPoint(r.left + r.width / 2, r.top + 20));
  });
  assert.equal(onTop, true, 'the dialog lies over the ticket');
  // The "Go to" menu folds away behind the dialog chosen from it; Escape gives the keyboard back
  // to the menu's button.
  assert.equal(await page.evaluate(() => document.querySelector('.bt-goto-menu').open), false);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.matches('.bt-goto-menu > summary')), true);
  await page.setViewportSize({ width: 1000, height: 800 });
  await shootAtSizes(page, 'backtest-ticket');
  await page.click('[data-ticket-submit]');
  await page.waitForSelector('[data-bt-ticket]', { state: 'hidden' });
  // "Edit" on the pending order loads it into the ticket; placing it again moves that order.
  const [placed] = (await engineState(page)).orders;
  await page.click(`[data-action="backtestEditOrder"][data-order-id="${placed.id}"]`);
  await page.waitForSelector('[data-bt-ticket]:not([hidden])');
  await page.fill('[data-ticket-field="entry"]', (entry - 0.01).toFixed(2));
  await page.click('[data-ticket-submit]');
  await page.waitForSelector('[data-bt-ticket]', { state: 'hidden' });
  const edited = (await engineState(page)).orders;
  assert.deepEqual(edited.map((o) => [o.id, o.status, o.quantity, o.entry]), [[placed.id, 'pending', 1000, Number((entry - 0.01).toFixed(2))]]);
  // The price axis shows the order, its stop and its target.
  await page.evaluate((e) => window.qm.backtest.backtestWorkspaceParts().surface.chart.priceScale('right')
    .setVisibleRange({ from: e - 0.2, to: e + 0.4 }), entry);
  await page.waitForSelector('.bt-line-order');

  // Steps until the order fills.
  await page.selectOption('#bt-playback-timeframe', '15m');
  for (let steps = 0; !(await page.locator('.bt-line-entry').count()); steps += 1) {
    assert.ok(steps < 300, 'the limit fills within 300 steps');
    await page.click('#bt-step');
  }
  const [position] = (await engineState(page)).positions;
  assert.equal(position.quantity, 1000);
  const executionDrawings = () => page.evaluate(() => window.qm.profiles.profileState.backtestState.drawingsBySymbol.US30);
  assert.deepEqual((await executionDrawings()).map((d) => [d.type, d.executionPositionId, d.stopPrice]), [['long', position.id, position.sl]]);

  // The stop line dragged half way up to the bid moves the stop up.
  await page.evaluate((p) => window.qm.backtest.backtestWorkspaceParts().surface.chart.priceScale('right')
    .setVisibleRange({ from: p.sl - 0.05, to: p.tp + 0.05 }), position);
  await page.waitForSelector('.bt-line-sl:not([hidden])');
  await page.locator('.bt-line-sl [data-line-level]').scrollIntoViewIfNeeded();
  const level = await page.locator('.bt-line-sl [data-line-level]').boundingBox();
  const targetY = await page.evaluate((sl) => {
    const { series } = window.qm.backtest.chartTrading().chartState;
    const bid = window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close;
    return series.priceToCoordinate(sl + (bid - sl) / 2) + document.getElementById('bt-chart-host').getBoundingClientRect().top;
  }, position.sl);
  await page.mouse.move(level.x + level.width / 2, level.y + level.height / 2);
  await page.mouse.down();
  await page.mouse.move(level.x + level.width / 2, targetY, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction((sl) => window.qm.backtest.backtestWorkspaceParts().engine.state.positions[0]?.sl > sl, position.sl);

  // The Manage dialog saves a new target through the level check.
  await page.click('.bt-position [data-action="backtestManagePosition"]');
  await page.fill('#bt-manage-tp', (position.tp + 0.1).toFixed(2));
  await shootAtSizes(page, 'backtest-manage');
  await page.click('#modal [data-action="backtestManageSave"]');
  await page.waitForFunction((tp) => window.qm.backtest.backtestWorkspaceParts().engine.state.positions[0]?.tp > tp, position.tp);
  await shootAtSizes(page, 'backtest-position-lines', '#bt-chart-host');

  // The entry line's × opens the close dialog; dismissed with Escape, the replay keys work at once
  // (a one-minute step stays far from the stop and the target).
  await page.selectOption('#bt-playback-timeframe', '1m');
  await page.click('.bt-line-entry [data-line-close]');
  await page.waitForSelector('#modal [data-action="backtestPartialConfirm"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal', { state: 'detached' });
  const beforeKey = (await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present;
  await page.keyboard.press('s');
  await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, beforeKey, { timeout: 10_000 });

  // Half, then the rest, from the entry line's ×.
  await page.click('.bt-line-entry [data-line-close]');
  await page.click('#modal [data-percent="50"]');
  await page.click('#modal [data-action="backtestPartialConfirm"]');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions[0]?.quantity === 500);
  await page.click('.bt-line-entry [data-line-close]');
  assert.equal(await page.textContent('#modal [data-action="backtestPartialConfirm"]'), 'Close full position');
  await page.click('#modal [data-action="backtestPartialConfirm"]');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions.length === 0);

  stored = await waitForFile((bt) => bt.closedPositions?.length === 1 && bt.chartTools.bySymbol.US30.drawings.length === 2
    && bt.drawingsBySymbol.US30.length === 0, 'the closed position without its execution drawing');
  const [closed] = stored.closedPositions;
  const types = stored.ledger.map((e) => e.type);
  for (const type of ['order-placed', 'position-opened', 'position-modified', 'position-partially-closed', 'position-closed']) assert.ok(types.includes(type), type);
  assert.ok(Math.abs(stored.balance - (100000 + closed.netPnl)) < 1e-6, 'the balance holds the closed trade');
  await shootAtSizes(page, 'backtest-panels', '#bt-panels');

  await page.evaluate(() => window.qm.backtest.flushBacktestSession());
  await page.reload();
  await waitForBridge(page);
  page = await booted(await installTestHooks(page));
  await openWorkspace(page);
  assert.equal((await tools(page)).drawings, 2, 'both drawings are back');

  // A market change while the ticket is open: the next submit is refused and places nothing.
  await page.click('#bt-trade');
  await page.selectOption('#bt-symbol', 'EURUSD');
  await page.waitForFunction(() => {
    const s = window.qm.backtest.backtestWorkspaceState();
    return s.mounted && !s.loading && s.symbol === 'EURUSD';
  });
  await page.click('[data-ticket-submit]');
  assert.equal(await page.textContent('[data-ticket-message]'), 'The market or profile changed. Review this order before placing it.');
  assert.equal((await engineState(page)).positions.length, 0);

  // Market from the quick toolbar of a long position drawn at the current close opens a position.
  await page.click('[data-bt-ticket] [data-action="backtestTicketClose"]');
  await pickTool(page, 'long-position');
  const at = await page.evaluate(() => {
    const { series } = window.qm.backtest.chartTrading().chartState;
    return series.priceToCoordinate(window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  });
  const plot = await page.locator('#bt-chart-host').boundingBox();
  await page.mouse.click(plot.x + 200, plot.y + at);
  await page.click('[data-quickbar] [data-quick-order="market"]');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions.length === 1);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('without the tool rail\'s host the chart says the tools failed and draws the older indicator itself; steps keep the order lines', async () => {
  const page = await seeded.open();
  await page.evaluate(() => {
    // The rail's host goes the moment the workspace is drawn, before the chart attaches its tools.
    new MutationObserver(() => document.querySelector('[data-bt-tool-rail]')?.remove()).observe(document.body, { childList: true, subtree: true });
    window.qm.app.runAction('openBacktestCharts', document.body);
  });
  await page.waitForFunction(() => window.qm.backtest.chartTrading() && window.qm.backtest.backtestWorkspaceState().mounted);
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Could not load chart tools. Reopen the chart to retry.');
  assert.equal(await page.evaluate(() => window.qm.backtest.chartTrading().chartState.chartTools), null);
  // The older SMA is stored for US30; the first test left EURUSD on show.
  await page.selectOption('#bt-symbol', 'US30');
  await page.waitForFunction(() => {
    const s = window.qm.backtest.backtestWorkspaceState();
    return s.mounted && !s.loading && s.symbol === 'US30';
  });
  // The candles and the older SMA share the price pane.
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().surface.chart.panes()[0].getSeries().length === 2);
  assert.equal(await page.locator('.bt-tools-message').count(), 0, 'nothing the attach made stays');

  // Steps that change no order move the order line without building it again.
  await page.evaluate(() => {
    const { engine, replay } = window.qm.backtest.backtestWorkspaceParts();
    const close = replay.currentCandle().close;
    engine.placeBacktestPendingOrder('buy', 'limit', { entry: close * 0.5, sl: close * 0.4, tp: close * 0.6, quantity: 1 });
  });
  await page.waitForSelector('.bt-line-order', { state: 'attached' });
  const rebuilds = () => page.evaluate(() => window.qm.backtest.chartTrading().lines.rebuilds());
  const built = await rebuilds();
  for (let i = 0; i < 20; i += 1) {
    const present = (await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present;
    await page.click('#bt-step');
    await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, present);
  }
  assert.equal(await rebuilds(), built, 'no rebuild over 20 steps');

  // An order the engine refuses keeps the ticket open with the engine's reason.
  const close = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await page.click('#bt-trade');
  await page.click('[data-bt-ticket] [data-type="limit"]');
  await page.fill('[data-ticket-field="entry"]', (close * 2).toFixed(2));
  await page.fill('[data-ticket-field="sl"]', (close * 1.5).toFixed(2));
  await page.fill('[data-ticket-field="tp"]', (close * 3).toFixed(2));
  await page.click('[data-ticket-submit]');
  assert.equal(await page.textContent('[data-ticket-message]'), 'Buy Limit entry is on the wrong side of current price.');
  assert.ok(await page.isVisible('[data-bt-ticket]'));
  await page.close();
});
