// Closing the desktop host's windows: `main` hides everything and asks its page to quit, the
// page saves, asks the other windows to save and ends the process; secondary windows simply close.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { probeBinary, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

const countQuitRequests = `
  window.__quitRequests = 0;
  await window.quillmarkBridge.listen('quillmark-native-quit-request', (event) => {
    window.__quitRequests += 1;
    window.__quitPayload = event.payload;
  });
  return true;`;

async function startProbe(t) {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();
  await host.page(countQuitRequests);
  return { desktop, host };
}

function windowsOf(desktop, host, count) {
  return waitFor(`${count} visible window(s)`, async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return windows.length === count && windows;
  });
}

test('closing main hides every window; its page asks the others to save and ends the process with 0 at once', async (t) => {
  const { desktop, host } = await startProbe(t);
  const [main] = await windowsOf(desktop, host, 1);
  await host.page("await window.quillmarkBridge.createWindow('trading-rules', { title: 'Rules' }); return true;");
  await windowsOf(desktop, host, 2);
  await host.waitForBridge('trading-rules');
  await waitFor('the rules window to start', () => host.page('return window.__quillmarkStartupComplete === true;', 'trading-rules'));

  await desktop.x(['wmctrl', '-i', '-c', main]);
  const closed = Date.now();
  await windowsOf(desktop, host, 0);
  const { code } = await host.exited;
  assert.equal(code, 0, host.stderr);
  // The page's own quit_quillmark, not the 60 s watchdog.
  assert.ok(Date.now() - closed < 20000, `ended ${Date.now() - closed} ms after the close`);
});

test('closing a secondary window closes only that window and starts no quit', async (t) => {
  const { desktop, host } = await startProbe(t);
  const [main] = await windowsOf(desktop, host, 1);
  await host.page("await window.quillmarkBridge.createWindow('trading-rules', { title: 'Rules' }); return true;");
  const secondary = (await windowsOf(desktop, host, 2)).find((id) => id !== main);
  await desktop.x(['wmctrl', '-i', '-c', secondary]);
  await waitFor('the secondary window to go', async () =>
    (await host.page('return await window.quillmarkBridge.listWindows();')).length === 1);
  assert.deepEqual(await host.page('return await window.quillmarkBridge.listWindows();'), ['main']);
  assert.deepEqual(await windowsOf(desktop, host, 1), [main]);
  assert.equal(await host.page('return window.__quitRequests;'), 0);
  assert.equal(host.child.exitCode, null);
});

test('a window whose page intercepts its close stays open until its handler lets it go', async (t) => {
  const { desktop, host } = await startProbe(t);
  const [main] = await windowsOf(desktop, host, 1);
  // A label no feature owns, so only the test's handler decides (the backtest window closes itself after saving).
  await host.page("await window.quillmarkBridge.createWindow('intercepting', { title: 'Intercepting' }); return true;");
  await host.waitForBridge('intercepting');
  await host.page(`window.__closeRequests = 0;
    await window.quillmarkBridge.onCloseRequested((event) => {
      window.__closeRequests += 1;
      if (window.__closeRequests === 1) event.preventDefault();
    });
    return true;`, 'intercepting');
  const charts = (await windowsOf(desktop, host, 2)).find((id) => id !== main);

  await desktop.x(['wmctrl', '-i', '-c', charts]);
  await waitFor('the page to hear the close', () => host.page('return window.__closeRequests === 1;', 'intercepting'));
  assert.deepEqual(await host.page('return await window.quillmarkBridge.listWindows();'), ['intercepting', 'main']);
  assert.equal((await visibleWindows(desktop, host.pid)).length, 2);

  await desktop.x(['wmctrl', '-i', '-c', charts]);
  await waitFor('the window to close', async () =>
    (await host.page('return await window.quillmarkBridge.listWindows();')).length === 1);
  assert.equal(await host.page('return window.__quitRequests;'), 0);
});
