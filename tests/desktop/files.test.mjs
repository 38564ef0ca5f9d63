// Files the pages write through the desktop host: the save dialog's one-use handle, and the
// page's own downloads, both saved only where the user chose in the dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { probeBinary, startDesktop, visibleWindows, waitFor, windowTitle } from './desktop-harness.mjs';

// Waits for the file dialog titled `title`, types `path` into its name field and accepts.
async function chooseInDialog(desktop, host, title, path) {
  const dialog = await waitFor(`the "${title}" dialog`, async () => {
    for (const id of await visibleWindows(desktop, host.pid)) {
      if ((await windowTitle(desktop, id)) === title) return id;
    }
    return null;
  });
  // Typed keys go to the focused window (GTK ignores keys sent to a window directly).
  await desktop.x(['xdotool', 'windowactivate', dialog]);
  await waitFor('the dialog to take the focus', async () =>
    (await desktop.x(['xdotool', 'getactivewindow'])).trim() === dialog);
  await desktop.x(['xdotool', 'key', 'ctrl+a']);
  await desktop.x(['xdotool', 'type', path]);
  // The name field completes folder names as they are typed, and a completion that arrives after
  // the last key stands selected behind the caret: Delete drops it, so Return takes the typed path.
  await desktop.x(['xdotool', 'key', 'Delete']);
  await desktop.x(['xdotool', 'key', 'Return']);
}

async function startProbe(t) {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();
  return { desktop, host };
}

test('the save dialog hands the page a handle that writes the chosen file once', async (t) => {
  const { desktop, host } = await startProbe(t);
  const target = join(desktop.dataHome, 'export.json');
  await host.page(`window.__handle = window.quillmarkBridge.saveDialog({
      title: 'Export journal', defaultPath: '/etc/export.json',
      filters: [{ name: 'JSON', extensions: ['json'] }] });
    return true;`);
  await chooseInDialog(desktop, host, 'Export journal', target);
  const handle = await host.page('return await window.__handle;');
  assert.match(handle, /^[0-9a-f]{32}$/);

  assert.equal(await host.page(`return await window.quillmarkBridge.writeChosenFile(${JSON.stringify(handle)}, '{"a":1}');`), null);
  assert.equal(await readFile(target, 'utf8'), '{"a":1}');
  assert.equal(await host.page(`try { await window.quillmarkBridge.writeChosenFile(${JSON.stringify(handle)}, 'again'); }
      catch (error) { return String(error); }`), 'The chosen file is no longer available. Choose it again.');
  assert.equal(await readFile(target, 'utf8'), '{"a":1}');
});

test("a page's own download is saved where the user chooses", async (t) => {
  const { desktop, host } = await startProbe(t);
  const target = join(desktop.dataHome, 'trades.csv');
  await host.page(`const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(['symbol,pnl\\nEURUSD,12\\n'], { type: 'text/csv' }));
    link.download = 'trades.csv';
    document.body.append(link);
    link.click();
    return true;`);
  await chooseInDialog(desktop, host, 'Save file', target);
  await waitFor('the downloaded file', async () => (await readFile(target, 'utf8')) === 'symbol,pnl\nEURUSD,12\n');
  assert.equal(await host.page('return location.href;'), 'quillmark://app/index.html');
});
