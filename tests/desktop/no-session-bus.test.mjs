// Without a session bus a launch must not wait for GLib to start one: each launch runs on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

// GLib starts a missing session bus with dbus-launch; this stand-in records each attempt and
// then hangs the way a slow autolaunch does, so any attempt shows up and delays the launch.
async function hangingDbusLaunch(folder) {
  const log = join(folder, 'dbus-launch.log');
  const script = join(folder, 'dbus-launch');
  await writeFile(script, `#!/bin/sh\necho "$@" >> '${log}'\nsleep 30\nexit 1\n`);
  await chmod(script, 0o755);
  return log;
}

test('with no session bus a second launch starts on its own without trying to start a bus', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  // No bus address and a runtime folder without a bus socket: nothing to reach without starting one.
  const runtimeDir = await mkdtemp(join(tmpdir(), 'quillmark-runtime-'));
  t.after(() => rm(runtimeDir, { recursive: true, force: true }));
  const attempts = await hangingDbusLaunch(runtimeDir);
  const noBus = {
    DBUS_SESSION_BUS_ADDRESS: undefined,
    XDG_RUNTIME_DIR: runtimeDir,
    PATH: `${runtimeDir}:${process.env.PATH}`,
  };

  const first = desktop.launch(undefined, noBus);
  await waitFor('the first window', async () => (await visibleWindows(desktop, first.pid)).length > 0);

  const second = desktop.launch(undefined, noBus);
  const windows = await waitFor('the second launch to show its own window', async () => {
    if (second.child.exitCode !== null) throw new Error(`the second launch exited: ${second.stderr}`);
    const shown = await visibleWindows(desktop, second.pid);
    return shown.length > 0 && shown;
  });
  assert.equal(windows.length, 1);
  assert.equal(first.child.exitCode, null, 'the first instance keeps running');
  const tried = await readFile(attempts, 'utf8').catch(() => '');
  assert.equal(tried, '', 'no launch tried to start a session bus');
});
