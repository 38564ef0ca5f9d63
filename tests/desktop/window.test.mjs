// The desktop host's one window: title, size, minimum size, and the single-instance hand-over
// (per data folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { startDesktop, visibleWindows, waitFor, windowSize, windowTitle } from './desktop-harness.mjs';

test('one window at 1000x800 that stays one on a second launch and never shrinks below 480x600', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch();
  const [id] = await waitFor('the main window', async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return windows.length > 0 && windows;
  });
  assert.deepEqual(await visibleWindows(desktop, host.pid), [id]);
  assert.equal(await windowTitle(desktop, id), 'Quillmark Trading Journal');
  assert.deepEqual(await windowSize(desktop, id), { width: 1000, height: 800 });
  assert.ok(existsSync(join(desktop.dataHome, 'com.quillmark.trading', 'data', 'profiles')),
    'the data folders are made at start-up');

  const second = desktop.launch();
  const { code } = await second.exited;
  assert.equal(code, 0, second.stderr);
  assert.deepEqual(await visibleWindows(desktop, second.pid), []);
  assert.deepEqual(await visibleWindows(desktop, host.pid), [id]);

  await desktop.x(['xdotool', 'windowsize', id, '100', '100']);
  await desktop.x(['xdotool', 'windowsize', id, '470', '590']);
  const size = await waitFor('the resize to be settled', async () => {
    const now = await windowSize(desktop, id);
    return now.width !== 1000 && now;
  });
  assert.deepEqual(size, { width: 480, height: 600 });
  assert.equal(host.child.exitCode, null, 'the first instance keeps running');
});

test('a launch for another data folder runs a host of its own beside the first', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch();
  const [main] = await waitFor('the main window', async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return windows.length > 0 && windows;
  });
  const otherHome = join(desktop.dataHome, 'other-home');
  const other = desktop.launch(undefined, { XDG_DATA_HOME: otherHome });
  const [own] = await waitFor('the other folder\'s main window', async () => {
    const windows = await visibleWindows(desktop, other.pid);
    return windows.length > 0 && windows;
  });
  assert.notEqual(own, main);
  assert.ok(existsSync(join(otherHome, 'com.quillmark.trading', 'data', 'profiles')),
    'the other launch made its own data folders');
  assert.equal(other.child.exitCode, null, 'the other launch keeps running');
  assert.deepEqual(await visibleWindows(desktop, host.pid), [main]);
});

test('a second launch brings a minimised main window back and gives it the focus', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch();
  const main = await waitFor('the main window', async () => (await visibleWindows(desktop, host.pid))[0]);
  const other = desktop.launch('xmessage', {}, ['another application']);
  await waitFor('the other application to take the focus', async () => {
    const active = (await desktop.x(['xdotool', 'getactivewindow'])).trim();
    return active !== '' && active !== main;
  });
  await desktop.x(['xdotool', 'windowminimize', main]);
  await waitFor('main to be minimised', async () => (await visibleWindows(desktop, host.pid)).length === 0);

  assert.equal((await desktop.launch().exited).code, 0);
  await waitFor('main shown and focused', async () =>
    (await visibleWindows(desktop, host.pid)).includes(main) &&
    (await desktop.x(['xdotool', 'getactivewindow'])).trim() === main);
});

test('a data path through a regular file ends start-up with status 101 and the fatal text', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const { writeFile } = await import('node:fs/promises');
  const blocker = join(desktop.dataHome, 'not-a-folder');
  await writeFile(blocker, 'x');
  const host = desktop.launch(undefined, { XDG_DATA_HOME: join(blocker, 'data') });
  const { code } = await host.exited;
  assert.equal(code, 101);
  assert.match(host.stderr, /^error while running Quillmark Trading: /m);
});
