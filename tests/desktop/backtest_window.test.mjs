// The backtest workspace as its own `backtest-charts` window of the desktop host, against the
// feed fake: opened from `main`, it replays a month, trades through the engine and saves; closing
// it while the profile cannot be written keeps it open with "Session could not be saved".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';

import { refuseWritesIn } from '../e2e/refuse-new-files.mjs';
import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { probeBinary, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

const START = '2024-01-02';
const END = '2024-02-29';
const APP = 'com.quillmark.trading';

async function seed(dataHome) {
  const data = join(dataHome, APP, 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  await writeFile(join(data, 'global.json'), JSON.stringify({
    profiles: [{ id: 'p1', name: 'Two markets', type: 'backtest', createdAt: '2026-01-01T00:00:00.000Z' }], activeProfileId: 'p1',
  }));
  await writeFile(join(data, 'profiles', 'p1.json'), JSON.stringify({
    trades: [],
    backtest: {
      version: 4, symbol: 'EURUSD', symbols: ['EURUSD', 'US30'], startDate: START, endDate: END, startingBalance: 100000,
      balance: 100000, currency: 'USD', chartTimeframe: '15m', dataPreparation: { status: 'ready', symbols: {}, errors: {} },
    },
  }));
  return join(data, 'profiles', 'p1.json');
}

// Runs `body` in the page of `window` with the page's test hooks as `qm`.
const inPage = (host, window, body) => host.page(`const qm = (await import('/app.js')).testHooks; ${body}`, window);

test('the backtest window replays, trades, saves, and stays open while its session cannot be saved', async (t) => {
  const feed = await startFeedFake();
  t.after(() => feed.stop());
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const profileFile = await seed(desktop.dataHome);
  const host = desktop.launch(probeBinary, feed.env);
  await host.waitForBridge();
  await waitFor('the journal to start', () => host.page('return window.__quillmarkStartupComplete === true;'));
  for (const symbol of ['EURUSD', 'USA30IDXUSD']) {
    await host.page(`await window.quillmarkBridge.invoke('download_dukascopy_m1', ${JSON.stringify({ symbol, fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' })}); return true;`);
  }

  await inPage(host, 'main', "qm.app.runAction('openBacktestCharts', document.body); return true;");
  await host.waitForBridge('backtest-charts');
  await waitFor('the workspace chart', () => inPage(host, 'backtest-charts', 'return qm.backtest.backtestWorkspaceState().mounted;'));
  assert.equal(await host.page('return document.title;', 'backtest-charts'), 'Quillmark — Backtesting — Two markets');
  assert.ok(await host.page("return !!document.querySelector('.backtest-workspace.in-window .bt-chart-host canvas');", 'backtest-charts'));

  const present = await inPage(host, 'backtest-charts', `
    const select = document.querySelector('#bt-playback-timeframe');
    select.value = '1D';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const start = qm.backtest.backtestWorkspaceState().present;
    while (qm.backtest.backtestWorkspaceState().present < start + 31 * 86400) document.querySelector('#bt-step').click();
    const close = qm.backtest.backtestWorkspaceParts().replay.currentCandle().close;
    document.querySelector('#bt-sl').value = String(close * 2);
    document.querySelector('#bt-tp').value = String(close / 2);
    document.querySelector('.bt-sell').click();
    document.querySelector('.bt-position [data-action="backtestClosePosition"]').click();
    return qm.backtest.backtestWorkspaceState().present;`);
  const doc = await waitFor('the closed position on disk', async () => {
    const stored = JSON.parse(await readFile(profileFile, 'utf8'));
    return stored.backtest.closedPositions?.length === 1 && stored;
  });
  assert.equal(doc.backtest.closedPositions[0].side, 'sell');
  assert.deepEqual(doc.backtest.ledger.map((e) => e.type), ['position-opened', 'position-closed']);
  assert.ok(doc.backtest.replayCursorTime >= present);

  const windows = await waitFor('two windows', async () => {
    const list = await visibleWindows(desktop, host.pid);
    return list.length === 2 && list;
  });
  const charts = (await Promise.all(windows.map(async (id) => [id, (await desktop.x(['xdotool', 'getwindowname', id])).trim()])))
    .find(([, name]) => name.includes('Backtesting'))[0];
  // In a small window the chart is short: its tool rail shows a scrollbar of its own beside the
  // buttons, so the tools below the fold are seen to be there (an overlay one is not drawn).
  await desktop.x(['wmctrl', '-i', '-r', charts, '-b', 'remove,maximized_vert,maximized_horz']);
  await desktop.x(['xdotool', 'windowsize', '--sync', charts, '480', '600']);
  await waitFor('the small window', () => host.page('return window.innerWidth === 480;', 'backtest-charts'));
  const rail = await host.page(`const rail = document.querySelector('[data-bt-tool-rail]');
    const border = parseFloat(getComputedStyle(rail).borderRightWidth) || 0;
    return { overflows: rail.scrollHeight > rail.clientHeight, scrollbar: rail.offsetWidth - rail.clientWidth - border };`, 'backtest-charts');
  assert.deepEqual(rail, { overflows: true, scrollbar: 6 });
  const allowWrites = await refuseWritesIn(dirname(profileFile));
  await desktop.x(['wmctrl', '-i', '-c', charts]);
  await waitFor('the failed-save dialog', () =>
    host.page("return document.querySelector('#modal .modal-title')?.textContent === 'Session could not be saved';", 'backtest-charts'));
  assert.deepEqual(await host.page('return await window.quillmarkBridge.listWindows();'), ['backtest-charts', 'main']);
  await allowWrites();
  await desktop.x(['wmctrl', '-i', '-c', charts]);
  await waitFor('the backtest window to close', async () =>
    (await host.page('return await window.quillmarkBridge.listWindows();')).length === 1);
});
