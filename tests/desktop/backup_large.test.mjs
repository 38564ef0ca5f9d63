// A backup of more than 600 MB of screenshots, written by the desktop app's own export through the
// GTK save dialog, goes back in through the settings card's "Import backup" and the GTK open dialog,
// both driven as a trader does (xdotool types the path): the host reads the chosen file in pieces,
// so no limit on one request or one JSON text stands in the way.
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { assertLargeProfileImported, LARGE_TRADES, writeLargeProfile } from '../e2e/large_backup.mjs';
import { probeBinary, startDesktop, waitFor } from './desktop-harness.mjs';
import { chooseInDialog } from './file-dialog.mjs';

test('a backup with more than 600 MB of screenshots saved through the save dialog is imported through the open dialog', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  const app = join(desktop.dataHome, 'com.quillmark.trading');
  await writeLargeProfile(app, { withDocuments: true });
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();
  const inPage = (body) => host.page(`const qm = (await import('/app.js')).testHooks; ${body}`);
  await waitFor('the first screen', () => host.page('return window.__quillmarkStartupComplete === true;'));
  await inPage(`qm.app.navigate('settings');
    window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    return true;`);
  await waitFor('the backup card', () => host.page("return Boolean(document.getElementById('backup-export-button'));"));
  const status = () => host.page("return document.getElementById('backup-export-status')?.textContent ?? '';");

  const target = join(desktop.dataHome, 'big-backup.json');
  await host.page("document.getElementById('backup-export-button').click(); return true;");
  await chooseInDialog(desktop, host, 'Save', target);
  await waitFor('the backup saved', async () => (await status()).includes('Backup saved successfully.'), { timeoutMs: 180_000 });
  const size = (await stat(target)).size;
  assert.ok(size > 600 * 1024 * 1024, `the backup is ${size} bytes`);

  await host.page("document.querySelector('[data-action=\"triggerImport\"]').click(); return true;");
  await chooseInDialog(desktop, host, 'Import backup', target);
  await waitFor('the import question', () => host.page("return document.querySelector('#modal [data-action=\"confirmImport\"]') !== null;"), { timeoutMs: 180_000 });
  assert.match(await host.page("return document.getElementById('modal').textContent;"), new RegExp(`• Big \\(${LARGE_TRADES} trades\\)`));
  await host.page("document.querySelector('#modal [data-action=\"confirmImport\"]').click(); return true;");
  await waitFor('the import to finish', () => host.page("return window.__toasts.some((text) => text.includes('1 profile imported! ✓'));"), { timeoutMs: 180_000 });
  await assertLargeProfileImported(app);
});
