// Without a session bus a launch must not wait for GLib to start one: each launch runs on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

// The time a launch may take from its start to its own window. Without the bus check GLib tries
// to start a bus for every connection attempt, which took well over 10 s.
const launchBoundMs = 1000;

test('with no session bus a second launch shows its own window within a second', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  // No bus address and a runtime folder without a bus socket: nothing to reach without starting one.
  const runtimeDir = await mkdtemp(join(tmpdir(), 'quillmark-runtime-'));
  t.after(() => rm(runtimeDir, { recursive: true, force: true }));
  const noBus = { DBUS_SESSION_BUS_ADDRESS: undefined, XDG_RUNTIME_DIR: runtimeDir };

  const first = desktop.launch(undefined, noBus);
  await waitFor('the first window', async () => (await visibleWindows(desktop, first.pid)).length > 0);

  const started = Date.now();
  const second = desktop.launch(undefined, noBus);
  const windows = await waitFor('the second launch to show its window', async () => {
    if (second.child.exitCode !== null) throw new Error(`the second launch exited: ${second.stderr}`);
    const shown = await visibleWindows(desktop, second.pid);
    return shown.length > 0 && shown;
  }, { timeoutMs: 30000, intervalMs: 20 });
  const elapsed = Date.now() - started;
  assert.equal(windows.length, 1);
  assert.ok(elapsed < launchBoundMs, `the second launch took ${elapsed} ms to show its window`);
  assert.equal(first.child.exitCode, null, 'the first instance keeps running');
});
