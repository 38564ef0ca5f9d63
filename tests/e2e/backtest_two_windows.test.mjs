// Two tabs on one backtest profile against the feed fake: the tab that replayed further and
// opened a position there keeps the session's present; the other tab, still at its older present,
// neither steps, jumps, saves that present (which would put the open position after the replay)
// nor places an order at its older candle, and says why; opened again it goes on from where the other tab stopped.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, readyBacktestState, startSeeded } from './profile_fixtures.mjs';

const START = '2024-01-02';
const END = '2024-01-31';
const OTHER_WINDOW_AHEAD = 'This session was replayed further in another window. Close and reopen the chart to continue from there.';

let seeded;
before(async () => {
  seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Two tabs', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [], backtest: readyBacktestState({ symbols: ['EURUSD'], startDate: START, endDate: END }) },
  }, undefined, { feed: { options: ['walk'] } });
  await seeded.host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
});

async function openWorkspace() {
  const page = await seeded.open();
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  return page;
}
const present = (page) => page.evaluate(() => window.qm.backtest.backtestWorkspaceState().present);
const onDisk = async () => (await readJson(join(seeded.app, 'data/profiles/p1.json'))).backtest;

test('a tab behind another on the same profile does not take the session back', async () => {
  const ahead = await openWorkspace();
  const behind = await openWorkspace();
  const start = await present(behind);
  // A tab behind another gets animation frames only now and then, and a pointer click waits for
  // two to see its target stand still: the trader works in the tab in front.
  await ahead.bringToFront();
  for (let i = 0; i < 10; i += 1) await ahead.click('#bt-step');
  const close = await ahead.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await ahead.fill('#bt-sl', (close - 0.01).toFixed(5));
  await ahead.fill('#bt-tp', (close + 0.01).toFixed(5));
  await ahead.click('.bt-buy');
  const opened = await ahead.evaluate(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions[0].openedAt);
  const saved = await pollUntil(async () => {
    const doc = await onDisk().catch(() => null);
    return doc?.positions?.length === 1 && doc.replayCursorTime >= opened ? doc : null;
  }, 'the position and the present of the tab ahead on disk', { timeoutMs: 15_000 });
  await behind.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions.length === 1);
  await behind.bringToFront();

  for (const control of ['#bt-step', '.bt-quick-jump[data-kind="day"]']) {
    await behind.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await behind.click(control);
    await behind.waitForFunction((text) => document.getElementById('toast').textContent === text, OTHER_WINDOW_AHEAD);
    assert.equal(await present(behind), start, `${control}: the tab behind stays where it was`);
  }
  // Nor does it place an order at its older candle.
  const old = await behind.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await behind.evaluate(() => { document.getElementById('toast').textContent = ''; });
  await behind.fill('#bt-sl', (old - 0.01).toFixed(5));
  await behind.fill('#bt-tp', (old + 0.01).toFixed(5));
  await behind.click('.bt-buy');
  await behind.waitForFunction((text) => document.getElementById('toast').textContent === text, OTHER_WINDOW_AHEAD);
  assert.equal(await behind.evaluate(() => window.qm.backtest.backtestWorkspaceParts().engine.state.positions.length), 1);
  await behind.evaluate(() => window.qm.backtest.flushBacktestSession());
  const after = await onDisk();
  assert.equal(after.replayCursorTime, saved.replayCursorTime, 'the session keeps the present of the tab ahead');
  assert.equal(after.positions.length, 1);

  // Opened again, the tab goes on from the present of the other.
  await behind.close();
  const again = await openWorkspace();
  assert.equal(await present(again), saved.replayCursorTime);
  await again.click('#bt-step');
  await again.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present > t, saved.replayCursorTime);
  assert.deepEqual(again.pageErrors, []);
  assert.deepEqual(ahead.pageErrors, []);
});
