// A week of one-minute EURUSD candles replayed in the backtest workspace against the feed fake, at
// the worst moments: the host is killed right after the workspace said an order was opened or a
// position closed (each write held on its way, as on a slow disk), and the page is
// reloaded while the replay plays at 10×. What the trader was told is there at the next start,
// and the stretch played before the reload is not replayed again.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { openAppPage, pollUntil, startHost } from './harness.mjs';
import { booted, readJson, startDownloadedBacktest } from './profile_fixtures.mjs';

const START = '2024-01-08';
const END = '2024-01-14';

let seeded;
let host;
before(async () => {
  seeded = await startDownloadedBacktest('Week', { startDate: START, endDate: END });
  host = seeded.host;
});
after(() => host.stop());

async function openWorkspace() {
  const page = await booted(await openAppPage(seeded.browser, host));
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForSelector('.backtest-workspace .bt-chart-host canvas');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  return page;
}
const engineState = (page) => page.evaluate(() => structuredClone(window.qm.backtest.backtestWorkspaceParts().engine.state));
const present = (page) => page.evaluate(() => window.qm.backtest.backtestWorkspaceState().present);
const onDisk = async () => (await readJson(join(seeded.app, 'data/profiles/p1.json'))).backtest;

// Kills the host as soon as the toast says `said`, then starts it again on the same data.
async function killWhenTold(page, act, said) {
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  // The writes of the session's positions are held on their way, as on a slow disk, until the page
  // has been seen not to say `said` while they are.
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let held = false;
  await page.route('**/_qm/request', async (route) => {
    if (/"positions"/.test(route.request().postData() ?? '')) {
      held = true;
      await released;
    }
    await route.continue().catch(() => {});
  });
  await act();
  await pollUntil(() => held, 'the write of the session\'s positions');
  assert.notEqual(await page.textContent('#toast'), said, 'nothing is said while the write is on its way');
  release();
  await page.waitForFunction((text) => document.getElementById('toast').textContent === text, said, { polling: 5 });
  await host.kill();
  await page.close();
  host = await startHost({ dataDir: seeded.data.xdg, env: seeded.feed.env });
}

test('an order the workspace said it opened, and a close it said it made, are there after a kill of the host', async () => {
  let page = await openWorkspace();
  await page.click('#bt-step');
  const close = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
  await page.fill('#bt-sl', (close - 0.01).toFixed(5));
  await page.fill('#bt-tp', (close + 0.01).toFixed(5));
  await killWhenTold(page, () => page.click('.bt-buy'), `Buy market position opened at ${close.toFixed(5)}.`);
  assert.equal((await onDisk()).positions.length, 1, 'the position is on disk');

  page = await openWorkspace();
  assert.equal((await engineState(page)).positions.length, 1, 'the position is back');
  await page.click('#bt-step');
  await killWhenTold(page, () => page.click('.bt-position [data-action="backtestClosePosition"]'), 'Position closed.');
  const disk = await onDisk();
  assert.deepEqual([disk.positions.length, disk.closedPositions.length], [0, 1], 'the close is on disk');

  page = await openWorkspace();
  const state = await engineState(page);
  assert.deepEqual([state.positions.length, state.closedPositions.length], [0, 1]);
  assert.ok(Math.abs(state.balance - (100000 + state.closedPositions[0].netPnl)) < 1e-6, 'the balance holds the closed trade');
  assert.deepEqual(state.ledger.map((e) => e.type), ['position-opened', 'position-closed']);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a reload while the replay plays at 10× keeps what was played up to a second before', async () => {
  let page = await openWorkspace();
  await page.selectOption('#bt-playback-timeframe', '1m');
  await page.selectOption('#bt-speed', '100');
  const start = await present(page);
  await page.click('#bt-play');
  await page.waitForFunction((t) => window.qm.backtest.backtestWorkspaceState().present >= t + 20 * 60, start);
  // While it plays on, the present it had reached is written within a second or so.
  const reached = await present(page);
  const saved = await pollUntil(async () => {
    const time = (await onDisk().catch(() => null))?.replayCursorTime;
    return time >= reached ? time : null;
  }, 'the played present on disk while playing', { timeoutMs: 15_000 });
  assert.equal(await page.textContent('#bt-play'), 'Pause', 'still playing');
  await page.reload();
  await booted(page);
  await page.close();

  page = await openWorkspace();
  assert.ok(await present(page) >= saved, 'the workspace goes on from the present written while playing');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
