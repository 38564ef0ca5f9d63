// The app as a trader installs it: `cmake --install` into a prefix, started from there under its
// own X server, shows its icon on its window (the icon theme's, from the installed SVG and PNG
// sizes) and carries the application id as its window class, the name of its desktop entry. Run in
// place, the window shows the logo the page bundle carries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { buildDir, hostBinary, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

const run = promisify(execFile);
const APP_ID = 'com.quillmark.trading';

// The sizes of the icons set on a window, e.g. ['16x16', '32x32'] (none: []).
async function iconSizes(desktop, id) {
  const said = await desktop.x(['xprop', '-id', id, '_NET_WM_ICON']);
  return [...said.matchAll(/Icon \((\d+) x (\d+)\)/g)].map(([, w, h]) => `${w}x${h}`);
}

async function mainWindow(desktop, host) {
  return waitFor('the main window', async () => (await visibleWindows(desktop, host.pid))[0]);
}

test('installed into a prefix, the app starts with the theme\'s icon and its id as window class', async (t) => {
  const prefix = await mkdtemp(join(tmpdir(), 'quillmark-prefix-'));
  t.after(() => rm(prefix, { recursive: true, force: true }));
  await run('cmake', ['--install', buildDir, '--prefix', prefix]);
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(join(prefix, 'bin', 'quillmark'), { XDG_DATA_DIRS: `${join(prefix, 'share')}:/usr/share` });
  const id = await mainWindow(desktop, host);
  const sizes = await waitFor('an icon on the window', async () => {
    const found = await iconSizes(desktop, id);
    return found.length > 0 && found;
  });
  // Several sizes: the theme's, not the one 64x64 logo of the bundle.
  assert.ok(sizes.length > 1, `icon sizes ${sizes}`);
  assert.match(await desktop.x(['xprop', '-id', id, 'WM_CLASS']), new RegExp(`"${APP_ID.replaceAll('.', '\\.')}", "${APP_ID.replaceAll('.', '\\.')}"`));
});

test('run in place, the window shows the bundle\'s logo', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(hostBinary, { XDG_DATA_DIRS: '/usr/share' });
  const id = await mainWindow(desktop, host);
  assert.deepEqual(await waitFor('an icon on the window', async () => {
    const found = await iconSizes(desktop, id);
    return found.length > 0 && found;
  }), ['64x64']);
});
