// The shared bridge suite against the desktop backend (`main` is the peer, and a window it
// creates runs the suite), replies of workers, and what pages are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { bridgePeer, bridgeSuite } from '../bridge/bridge-suite.mjs';
import { probeBinary, startDesktop, visibleWindows, waitFor, windowTitle } from './desktop-harness.mjs';

function runInPage(host, fn, arg, window) {
  return host.page(`return await (${fn.toString()})(window.quillmarkBridge, ${JSON.stringify(arg ?? null)});`, window);
}

async function startProbe(t) {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();
  return { desktop, host };
}

test('the bridge suite passes in a window created by another page', async (t) => {
  const { desktop, host } = await startProbe(t);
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

test('worker replies reach their window, a closed window drops its reply, permissions are refused', async (t) => {
  const { host } = await startProbe(t);
  const order = await host.page(`
    const bridge = window.quillmarkBridge;
    const order = [];
    const slow = bridge.invoke('probe_wait', { ms: 1000 }).then((value) => order.push(['slow', value]));
    await bridge.invoke('probe_count').then((value) => order.push(['sync', value]));
    await slow;
    try { await bridge.invoke('probe_wait', { ms: 'soon' }); } catch (error) { order.push(['refused', String(error), error.code]); }
    return order;`);
  assert.deepEqual(order.slice(0, 2), [['sync', 1], ['slow', 1000]], 'a sync call answers while a worker waits');
  assert.equal(order[2][0], 'refused');
  assert.match(order[2][1], /^invalid args `ms` for command `probe_wait`: /);
  assert.equal(order[2][2], 'invalid-args');

  // The worker answers after its window has gone: the reply is dropped and the host carries on.
  await host.page("await window.quillmarkBridge.createWindow('short-lived'); return true;");
  await host.waitForBridge('short-lived');
  await host.page("window.quillmarkBridge.invoke('probe_wait', { ms: 300 }); return true;", 'short-lived');
  await host.page("await window.quillmarkBridge.closeWindow('short-lived'); return true;");
  assert.equal(await host.page("return await window.quillmarkBridge.invoke('probe_wait', { ms: 600 });"), 600);
  assert.deepEqual(await host.page('return await window.quillmarkBridge.listWindows();'), ['main']);

  const refused = await host.page(`
    const notification = await Notification.requestPermission();
    const location = await new Promise((done) => navigator.geolocation.getCurrentPosition(
      () => done('granted'), (error) => done(error.code)));
    return { notification, location };`);
  assert.deepEqual(refused, { notification: 'denied', location: 1 });
});

test('a page whose web process dies is loaded again and reaches the host', async (t) => {
  const { desktop, host } = await startProbe(t);
  await host.page('window.__beforeCrash = true; return true;');
  const processes = await desktop.x(['ps', '--ppid', String(host.pid), '-o', 'pid=,comm=']);
  const pages = processes.split('\n').filter((line) => line.includes('WebKitWebProc'));
  assert.equal(pages.length, 1, processes);
  process.kill(Number(pages[0].trim().split(/\s+/)[0]), 'SIGKILL');

  await waitFor('the page to boot again', () =>
    host.page('return Boolean(window.quillmarkBridge) && window.__beforeCrash === undefined;'));
  assert.equal(await host.page("return await window.quillmarkBridge.invoke('probe_count');"), 1);
});

test('calls sent together, large and small, are read in the order the page sent them', async (t) => {
  const { host } = await startProbe(t);
  // Counter calls around two saves large enough to go in pieces, each read back by the call
  // right after it: a read that overtook its save would find nothing.
  const order = await host.page(`
    const bridge = window.quillmarkBridge;
    const large = 'x'.repeat(3 * 1024 * 1024);
    const calls = [];
    for (let i = 0; i < 40; i += 1) {
      if (i === 10 || i === 25) calls.push(bridge.invoke('write_json', { key: 'large_' + i, value: { large }, expected: null }).then(() => 'saved'));
      else if (i === 11 || i === 26) calls.push(bridge.invoke('read_json', { key: 'large_' + (i - 1) }).then((value) => value?.large.length ?? 'missing'));
      else calls.push(bridge.invoke('probe_count'));
    }
    return Promise.all(calls);`);
  const large = 3 * 1024 * 1024;
  assert.deepEqual([order[10], order[11], order[25], order[26]], ['saved', large, 'saved', large]);
  const counts = order.filter((_, index) => ![10, 11, 25, 26].includes(index));
  assert.deepEqual(counts, counts.map((_, index) => index + 1));
});

test('bytes posted as a Blob, small, large or made of Blobs, reach the host whole', async (t) => {
  const { host } = await startProbe(t);
  // The stored image is named by the digest of the bytes the host took in.
  const stored = await host.page(`
    const bridge = window.quillmarkBridge;
    const results = [];
    // A screenshot is decoded a piece at a time, each piece a Blob of its own.
    for (const [size, pieces] of [[5, 1], [50 * 1024 * 1024, 1], [3 * 1024 * 1024 + 1, 12]]) {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i += 4096) bytes[i] = (i / 4096) % 251;
      bytes[size - 1] = 7;
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      const hex = Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
      const step = Math.ceil(size / pieces);
      const parts = Array.from({ length: pieces }, (_, i) => new Blob([bytes.subarray(i * step, (i + 1) * step)]));
      const relPath = await bridge.invokeWithBytes('save_image_bytes',
        { profileId: 'p', tradeId: 't' + size, sectionKey: 'entry', mime: 'image/png' }, new Blob(parts));
      const count = await bridge.invoke('probe_count');
      results.push([relPath === 'p/t' + size + '/entry-' + hex + '.png', count]);
    }
    return results;`);
  assert.deepEqual(stored, [[true, 1], [true, 2], [true, 3]]);
});
