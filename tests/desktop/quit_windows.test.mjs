// The page half of quitting on the desktop: closing `main` saves the journal and every window that
// answers; a window whose page does not answer is asked again for a recovery copy only after the
// save deadline, the page then leaves the end to the watchdog instead of calling `quit_quillmark`,
// and the process exits with 0 the watchdog's delay after the close. The test build's host
// shortens both (QUILLMARK_QUIT_SAVE_DEADLINE_MS, handed to the page, and
// QUILLMARK_QUIT_WATCHDOG_MS); the real ones stay 20 s and 60 s.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { probeBinary, seedOneProfile, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

// The page stops answering anything from the moment the quit asks it to prepare: this listener
// runs right after the page's own one and never returns, so the page's answer never goes out.
const hangOnQuit = `
  await window.quillmarkBridge.listen('quillmark-quit-prepare', () => {
    for (;;) {}
  });
  return true;`;

// The watchdog outlasts both requests to the silent window with room to spare, so that a page
// calling `quit_quillmark` after them would show as an early end.
const DEADLINE_MS = 10000;
const WATCHDOG_MS = 30000;

async function seedProfile(dataHome) {
  return seedOneProfile(dataHome, { id: 'p1', name: 'Main', type: 'journal' }, { trades: [] });
}

// Every prepare request and ready answer this page hears, with the page's clock.
const recordQuitEvents = `
  window.__quitEvents = [];
  for (const name of ['quillmark-quit-prepare', 'quillmark-quit-ready']) {
    await window.quillmarkBridge.listen(name, ({ payload }) => window.__quitEvents.push({ name, at: Date.now(), ...payload }));
  }
  return true;`;

test('a secondary window that does not answer is asked again after the deadline, the others save, and the watchdog ends the process',
  { timeout: 240000 }, async (t) => {
    const desktop = await startDesktop({ windowManager: true });
    t.after(desktop.stop);
    const profileFile = await seedProfile(desktop.dataHome);
    const host = desktop.launch(probeBinary, {
      QUILLMARK_QUIT_SAVE_DEADLINE_MS: String(DEADLINE_MS),
      QUILLMARK_QUIT_WATCHDOG_MS: String(WATCHDOG_MS),
    });
    await host.waitForBridge();
    await waitFor('the journal to start', () => host.page('return window.__quillmarkStartupComplete === true;'));
    // An edit in main that only lives in the page so far.
    await host.page(`const { testHooks } = await import('/app.js');
      testHooks.profiles.profileState.trades.push({ id: 'unsaved', pair: 'EURUSD', date: '2026-01-05' });
      return true;`);

    const [main] = await waitFor('the main window', async () => {
      const windows = await visibleWindows(desktop, host.pid);
      return windows.length === 1 && windows;
    });
    for (const label of ['trading-rules', 'backtest-charts']) {
      await host.page(`await window.quillmarkBridge.createWindow('${label}', { title: '${label}' }); return true;`);
      await host.waitForBridge(label);
      await waitFor(`${label} to start`, () => host.page('return window.__quillmarkStartupComplete === true;', label));
    }
    await host.page(recordQuitEvents, 'trading-rules');
    // The backtest window's page stops answering anything once the quit asks it.
    await host.page(hangOnQuit, 'backtest-charts');

    await waitFor('three windows', async () => (await visibleWindows(desktop, host.pid)).length === 3);
    await desktop.x(['wmctrl', '-i', '-c', main]);
    const closed = Date.now();
    await waitFor('every window hidden', async () => (await visibleWindows(desktop, host.pid)).length === 0);

    const events = await waitFor('the second request to the silent window', async () => {
      const seen = await host.page('return window.__quitEvents;', 'trading-rules');
      return seen.filter((e) => e.name === 'quillmark-quit-prepare' && e.label === 'backtest-charts').length === 2 && seen;
    }, { timeoutMs: 45000, intervalMs: 250 });
    const asked = events.filter((e) => e.name === 'quillmark-quit-prepare' && e.label === 'backtest-charts');
    assert.deepEqual(asked.map((e) => e.recoveryOnly), [false, true]);
    assert.equal(asked[0].requestId, asked[1].requestId);
    const gap = asked[1].at - asked[0].at;
    assert.ok(gap >= DEADLINE_MS - 50 && gap < DEADLINE_MS + 5000, `asked again ${gap} ms after the first request`);
    // The window that answers saved at once.
    const rules = events.filter((e) => e.name === 'quillmark-quit-ready' && e.label === 'trading-rules');
    assert.deepEqual(rules.map((e) => e.error), ['']);
    assert.ok(rules[0].at - asked[0].at < DEADLINE_MS / 2);
    assert.ok(!events.some((e) => e.name === 'quillmark-quit-ready' && e.label === 'backtest-charts'));

    // Main's own save landed long before the end.
    const saved = JSON.parse(await readFile(profileFile, 'utf8'));
    assert.deepEqual(saved.trades.map((trade) => trade.id), ['unsaved']);

    // quit_quillmark would end the process at once; only the watchdog ends it, at its delay.
    const { code } = await host.exited;
    const ended = Date.now() - closed;
    assert.equal(code, 0, host.stderr);
    assert.ok(ended >= WATCHDOG_MS - 1000 && ended < WATCHDOG_MS + 10000, `ended ${ended} ms after the close`);
  });
