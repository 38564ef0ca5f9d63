// A page that never finishes quitting (a secondary window whose page does not answer holds main's
// quit past the shortened delay): the watchdog ends the process its delay after the first close
// request, and a later close request does not restart the clock. The test build's host takes a
// shorter delay from QUILLMARK_QUIT_WATCHDOG_MS; the real one stays 60 s.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';

import { hostBinary, probeBinary, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

// The page stops answering anything from the moment the quit asks it to prepare: this listener
// runs right after the page's own one and never returns, so the page's answer never goes out.
const hangOnQuit = `
  await window.quillmarkBridge.listen('quillmark-quit-prepare', () => {
    for (;;) {}
  });
  return true;`;

const WATCHDOG_MS = 15000;

function mainWindow(desktop, host, visible = true) {
  return waitFor(`main ${visible ? 'shown' : 'hidden'}`, async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return visible ? windows.length === 1 && windows[0] : windows.length === 0;
  });
}

test('the watchdog ends a stuck quit with status 0 its delay after the first close request', { timeout: 240000 }, async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary, { QUILLMARK_QUIT_WATCHDOG_MS: String(WATCHDOG_MS) });
  const main = await mainWindow(desktop, host);
  await host.waitForBridge();
  await host.page("await window.quillmarkBridge.createWindow('trading-rules', { title: 'Rules' }); return true;");
  await host.waitForBridge('trading-rules');
  await host.page(hangOnQuit, 'trading-rules');
  await waitFor('the rules window', async () => (await visibleWindows(desktop, host.pid)).length === 2);

  await desktop.x(['wmctrl', '-i', '-c', main]);
  const firstClose = Date.now();
  await mainWindow(desktop, host, false);

  // A while later a second launch brings main back and the user closes it again.
  await delay(WATCHDOG_MS / 5);
  const second = desktop.launch(hostBinary);
  assert.equal((await second.exited).code, 0);
  const shown = await mainWindow(desktop, host);
  await desktop.x(['wmctrl', '-i', '-c', shown]);
  const secondClose = Date.now();
  assert.ok(secondClose - firstClose < WATCHDOG_MS - 2000, 'the second close came too late to tell a restarted clock');
  await mainWindow(desktop, host, false);

  const { code } = await host.exited;
  const ended = Date.now();
  assert.equal(code, 0, host.stderr);
  assert.ok(ended - firstClose >= WATCHDOG_MS - 1000, `ended ${ended - firstClose} ms after the first close, before the watchdog`);
  assert.ok(ended < secondClose + WATCHDOG_MS - 1000,
    `ended ${ended - secondClose} ms after the second close: the clock restarted`);
});
