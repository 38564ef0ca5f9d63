// Two tabs on one backtest profile against the feed fake: the tab that replayed further and
// opened a position there keeps the session's present; the other tab, still at its older present,
// neither steps, jumps, saves that present (which would put the open position after the replay)
// nor places an order at its older candle, and says why; opened again it goes on from where the other tab stopped.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { pollUntil } from './harness.mjs';
import { readJson, startDownloadedBacktest } from './profile_fixtures.mjs';

const START = '2024-01-02';
const END = '2024-01-31';
const OTHER_WINDOW_AHEAD = 'This session was replayed further in another window. Close and reopen the chart to continue from there.';

let seeded;
before(async () => {
  seeded = await startDownloadedBacktest('Two tabs', { startDate: START, endDate: END });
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
  await Promise.all([again.close(), ahead.close()]);
});

test('while one tab plays, the other journals a closed trade and changes the session settings: neither takes the other\'s back', async () => {
  const player = await openWorkspace();
  await player.bringToFront();
  const close = await player.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await player.fill('#bt-sl', (close - 0.01).toFixed(5));
  await player.fill('#bt-tp', (close + 0.01).toFixed(5));
  await player.click('.bt-buy');
  await player.click('#bt-step');
  await player.click('.bt-position[data-position-id] [data-action="backtestClosePosition"] >> nth=-1');
  await player.waitForFunction(() => window.qm.backtest.backtestWorkspaceParts().engine.state.closedPositions.length >= 1);
  await player.selectOption('#bt-playback-timeframe', '1m');
  await player.selectOption('#bt-speed', '100');
  await player.click('#bt-play');

  // The other tab journals the closed trade from the journal while the replay plays on.
  const journal = await seeded.open();
  await journal.bringToFront();
  const trade = await pollUntil(async () => (await readJson(join(seeded.app, 'data/profiles/p1.json'))).trades.at(-1)?.id, 'the journal trade on disk');
  await journal.waitForSelector(`[data-action="openTrade"][data-trade-id="${trade}"]`);
  await journal.click(`[data-action="openTrade"][data-trade-id="${trade}"]`);
  await journal.fill('textarea[data-field="lessons"]', 'waited for the retest');
  await journal.click('[data-action="saveTrade"]');
  await pollUntil(async () => (await readJson(join(seeded.app, 'data/profiles/p1.json'))).trades.find((t) => t.id === trade)?.lessons, 'the lesson on disk');
  // It opens its own workspace while the replay is paused, and moves the Asian session jump while it plays.
  await player.bringToFront();
  await player.click('#bt-play');
  await player.evaluate(() => window.qm.backtest.flushBacktestSession());
  await journal.bringToFront();
  await journal.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await journal.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await player.bringToFront();
  await player.click('#bt-play');
  await journal.bringToFront();
  await journal.click('.bt-goto-menu summary');
  await journal.click('[data-action="openReplayJumpSettings"]');
  await journal.fill('#modal [data-jump-time="asian"]', '19:30');
  await journal.click('#modal [data-action="saveReplayJumpSettings"]');
  await journal.waitForSelector('#modal', { state: 'detached' });

  // The playing tab shows the new time in its own session settings, and saving its skipped days keeps it.
  await player.bringToFront();
  await player.waitForFunction(() => window.qm.profiles.profileState.sharedUiSettings.replayChartSettingsByScope?.backtest_p1?.jumpRules?.asian?.time === '19:30',
    null, { polling: 100 });
  await player.click('#bt-play');
  await player.click('.bt-goto-menu summary');
  await player.click('[data-action="openReplayJumpSettings"]');
  assert.equal(await player.inputValue('#modal [data-jump-time="asian"]'), '19:30');
  await player.click('#modal [data-page="skip"]');
  await player.click('#modal [data-skip-day="6"]');
  await player.click('#modal [data-action="saveReplayJumpSettings"]');
  await player.waitForSelector('#modal', { state: 'detached' });
  const stored = await pollUntil(async () => {
    const scope = (await readJson(join(seeded.app, 'data/quillmark_ui_settings_v1.json')).catch(() => null))?.replayChartSettingsByScope?.backtest_p1;
    return scope?.skipWeekdays?.includes(6) ? scope : null;
  }, 'the skipped Saturday on disk');
  assert.equal(stored.jumpRules?.asian?.time, '19:30', 'the other tab\'s jump time is kept');

  // The lesson and the played present are both on disk.
  const playedTo = await present(player);
  await player.evaluate(() => window.qm.backtest.flushBacktestSession());
  const doc = await readJson(join(seeded.app, 'data/profiles/p1.json'));
  assert.equal(doc.trades.find((t) => t.id === trade).lessons, 'waited for the retest');
  assert.equal(doc.backtest.replayCursorTime, playedTo);
  assert.deepEqual(player.pageErrors, []);
  assert.deepEqual(journal.pageErrors, []);
  await journal.close();
  await player.close();
});
