// The shared bridge suite against the desktop backend: `main` is the peer, and a window it
// creates runs the suite.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { bridgePeer, bridgeSuite } from '../bridge/bridge-suite.mjs';
import { probeBinary, startDesktop, visibleWindows, waitFor, windowTitle } from './desktop-harness.mjs';

function runInPage(host, fn, arg, window) {
  return host.page(`return await (${fn.toString()})(window.quillmarkBridge, ${JSON.stringify(arg ?? null)});`, window);
}

test('the bridge suite passes in a window created by another page', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();
  assert.equal(await runInPage(host, bridgePeer), 'main');

  await host.page("await window.quillmarkBridge.createWindow('bridge-suite', { query: 'suite=1', title: 'Suite' }); return true;");
  await host.waitForBridge('bridge-suite');
  assert.equal(await host.page('return location.search;', 'bridge-suite'), '?suite=1');

  const result = await runInPage(host, bridgeSuite, { peer: 'main', label: 'bridge-suite' }, 'bridge-suite');
  assert.deepEqual(result.failed, []);
  assert.ok(result.passed.length >= 9, `passed: ${result.passed}`);

  const titles = await waitFor('both windows', async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return windows.length === 2 && Promise.all(windows.map((id) => windowTitle(desktop, id)));
  });
  assert.deepEqual(titles.sort(), ['Quillmark Trading Journal', 'Suite']);
});
