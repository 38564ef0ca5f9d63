// Files the pages write and read through the desktop host: the save and open dialogs' one-use
// handles, and the page's own downloads, saved only where the user chose in the dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { probeBinary, startDesktop, waitFor } from './desktop-harness.mjs';
import { chooseInDialog } from './file-dialog.mjs';

async function startProbe(t, seed = async () => {}) {
  const desktop = await startDesktop({ windowManager: true });
  await seed(join(desktop.dataHome, 'com.quillmark.trading'));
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

// One journal profile whose trade has one screenshot file.
const screenshot = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
const screenshotPath = `p1/t1/executed-${createHash('sha256').update(screenshot).digest('hex')}.png`;
async function seedProfile(app) {
  await mkdir(join(app, 'data', 'profiles'), { recursive: true });
  await mkdir(join(app, 'screenshots', 'p1', 't1'), { recursive: true });
  await writeFile(join(app, 'screenshots', screenshotPath), screenshot);
  await writeFile(join(app, 'data', 'profiles', 'p1.json'), JSON.stringify({
    trades: [{ id: 't1', pair: 'EURUSD', charts: { executed: { img: `file:${screenshotPath}`, persistedPath: screenshotPath, note: '' } } }],
  }));
  await writeFile(join(app, 'data', 'global.json'), JSON.stringify({
    profiles: [{ id: 'p1', name: 'Main', type: 'journal', createdAt: '2024-01-01T00:00:00.000Z' }], activeProfileId: 'p1', onboardingSeen: true,
  }));
}

test('a backup is written by the host straight to the chosen file and read back from the file the open dialog chose', async (t) => {
  const { desktop, host } = await startProbe(t, seedProfile);
  const app = join(desktop.dataHome, 'com.quillmark.trading');
  const target = join(desktop.dataHome, 'backup.json');
  const profiles = [{ id: 'p1', name: 'Main', type: 'journal', createdAt: '2024-01-01T00:00:00.000Z' }];
  await host.page(`const bridge = window.quillmarkBridge;
    await bridge.invoke('export_backup', { runId: 'd1', backup: { app: 'QuillmarkTrading', profiles: ${JSON.stringify(profiles)} } });
    window.__handle = bridge.saveDialog({ title: 'Save backup', defaultPath: 'backup.json' });
    return true;`);
  await chooseInDialog(desktop, host, 'Save backup', target);
  assert.equal(await host.page(`return await window.quillmarkBridge.invoke('save_backup_export', { runId: 'd1', handle: await window.__handle });`), null);
  const text = await readFile(target, 'utf8');
  const backup = JSON.parse(text);
  assert.equal(backup.profiles[0].trades[0].charts.executed.img, `data:image/png;base64,${screenshot.toString('base64')}`);
  // The desktop saves through the dialog: it offers no download address (and keeps no file).
  assert.equal(await host.page(`const bridge = window.quillmarkBridge;
    await bridge.invoke('export_backup', { runId: 'd3', backup: { app: 'QuillmarkTrading', profiles: ${JSON.stringify(profiles)} } });
    try { await bridge.invoke('offer_backup_export', { runId: 'd3', name: 'b.json' }); } catch (error) { return error.code; }`), 'refused');

  // The import reads the file the open dialog chose, by its one-use handle: the page never names a path.
  assert.equal(await host.page(`try { await window.quillmarkBridge.invoke('read_backup_import', { runId: 'd4', handle: ${JSON.stringify(target)} }); }
      catch (error) { return error.code; }`), 'not-found');
  await host.page(`window.__open = window.quillmarkBridge.openDialog({ title: 'Import backup', filters: [{ name: 'JSON', extensions: ['json'] }] });
    return true;`);
  await chooseInDialog(desktop, host, 'Import backup', target);
  const read = await host.page(`return await window.quillmarkBridge.invoke('read_backup_import', { runId: 'd2', handle: await window.__open });`);
  assert.equal(read.images, 1);
  const staged = read.data.profiles[0].trades[0].charts.executed.img;
  assert.match(staged, /^qm-staged:0-[0-9a-f]{64}\.png\.tmp$/);
  assert.deepEqual(await readFile(join(app, 'backup-staging', 'import-d2', staged.slice('qm-staged:'.length))), screenshot);
  assert.equal(await host.page(`return await window.quillmarkBridge.invoke('end_backup_run', { runId: 'd2' });`), null);
  assert.deepEqual(await readdir(join(app, 'backup-staging')), []);
});
