// Without a session bus no launch may wait for one to be started: a second launch on the same data
// folder hands over to the first through the socket beside its lock at once (one host per data
// folder), and neither tries dbus-launch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { probeBinary, startDesktop } from './desktop-harness.mjs';

// GLib starts a missing session bus with dbus-launch; this stand-in records each attempt and then
// hangs as a slow start does, so any attempt both shows in the log and holds the launch up.
async function hangingDbusLaunch(folder) {
  const log = join(folder, 'dbus-launch.log');
  const script = join(folder, 'dbus-launch');
  await writeFile(script, `#!/bin/sh\necho "$@" >> '${log}'\nsleep 60\nexit 1\n`);
  await chmod(script, 0o755);
  return log;
}

test('without a session bus a second launch hands over to the first within seconds and no launch starts a bus', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  // No bus address, and a runtime folder without a bus socket: no bus to reach without starting one.
  const folder = await mkdtemp(join(tmpdir(), 'quillmark-runtime-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const attempts = await hangingDbusLaunch(folder);
  const noBus = { DBUS_SESSION_BUS_ADDRESS: undefined, XDG_RUNTIME_DIR: folder, PATH: `${folder}:${process.env.PATH}` };

  // Running: the launch's main loop answers the control channel. Out of the way: it ended.
  const launch = async () => {
    const started = Date.now();
    const host = desktop.launch(probeBinary, noBus);
    const outcome = await host.count().then(() => 'running', async () => `exited with ${(await host.exited).code}`);
    return { host, outcome, tookMs: Date.now() - started };
  };
  const first = await launch();
  assert.equal(first.outcome, 'running', first.host.stderr);
  await first.host.waitForBridge();
  const second = await launch();
  t.diagnostic(`running after ${first.tookMs} ms (first launch) and ${second.tookMs} ms (second launch)`);
  assert.equal(second.outcome, 'exited with 0', second.host.stderr);
  assert.match(second.host.stdout, /already running for this data folder/);
  // A launch that waited for a bus would take the stand-in's 60 s per attempt. Unloaded, a launch
  // runs within a second or two; the bound leaves room for a machine so busy (and a first
  // instance still booting its page) that any start takes many seconds.
  assert.ok(second.tookMs < 15000, `the second launch took ${second.tookMs} ms`);
  assert.equal(first.host.child.exitCode, null, 'the first instance keeps running');
  await first.host.count();
  assert.equal(await readFile(attempts, 'utf8').catch(() => ''), '', 'no launch tried to start a session bus');
});
