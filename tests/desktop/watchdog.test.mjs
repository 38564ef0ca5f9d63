// A page that never finishes quitting: the watchdog ends the process about 60 s after the first
// close request, and a later close request does not restart the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { hostBinary, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

const WATCHDOG_MS = 60000;

function mainWindow(desktop, host, visible = true) {
  return waitFor(`main ${visible ? 'shown' : 'hidden'}`, async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return visible ? windows.length === 1 && windows[0] : windows.length === 0;
  }, { timeoutMs: 20000 });
}

test('the watchdog ends a stuck quit with status 0 about 60 s after the first close request', { timeout: 120000 }, async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch(hostBinary);
  const main = await mainWindow(desktop, host);

  await desktop.x(['wmctrl', '-i', '-c', main]);
  const firstClose = Date.now();
  await mainWindow(desktop, host, false);

  // 20 s later a second launch brings main back and the user closes it again.
  await new Promise((done) => setTimeout(done, 20000));
  const second = desktop.launch(hostBinary);
  assert.equal((await second.exited).code, 0);
  const shown = await mainWindow(desktop, host);
  await desktop.x(['wmctrl', '-i', '-c', shown]);
  await mainWindow(desktop, host, false);

  const { code } = await host.exited;
  const elapsed = Date.now() - firstClose;
  assert.equal(code, 0, host.stderr);
  assert.ok(elapsed >= WATCHDOG_MS - 1000, `ended after ${elapsed} ms, before the watchdog`);
  assert.ok(elapsed < WATCHDOG_MS + 10000, `ended after ${elapsed} ms, long after the watchdog`);
});
