// A backup of more than 600 MB of screenshots, written by the app's own export, goes back in through
// the settings card's own file input in Chromium: past the host's 256 MiB request body and its
// 512 MiB JSON text, since the upload is streamed and only the text without images is capped. No
// smaller backup crosses both, so this one runs always (about 100 s on a loaded 2-core machine).
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import { test } from 'node:test';

import { importThroughCard, openBackupCard } from './backup_card.mjs';
import { launchOptions, playwrightChromium } from './chromium.mjs';
import { openAppPage } from './harness.mjs';
import { assertLargeProfileImported, LARGE_TRADES, largeBackupFiles, writeLargeProfile } from './large_backup.mjs';
import { booted, startSeeded } from './profile_fixtures.mjs';

test('a backup with more than 600 MB of screenshots that the app exported is imported through the page\'s file input', async (t) => {
  const { app, host } = await startSeeded(largeBackupFiles, (folder) => writeLargeProfile(folder));
  // A browser of this test's own on this machine: the chosen file goes to the page by its path, as
  // a trader's does, not copied through the run's shared browser connection.
  const browser = await playwrightChromium().launch(launchOptions);
  t.after(() => browser.close());
  const page = await booted(await openAppPage(browser, host));
  page.setDefaultTimeout(180_000);
  await openBackupCard(page);

  const download = page.waitForEvent('download');
  await page.click('#backup-export-button');
  const backup = await (await download).path();
  await page.waitForSelector('#backup-export-status:has-text("Backup download started.")');
  const size = (await stat(backup)).size;
  assert.ok(size > 600 * 1024 * 1024, `the backup is ${size} bytes`);

  assert.match(await importThroughCard(page, backup), new RegExp(`• Big \\(${LARGE_TRADES} trades\\)`));
  assert.ok(await page.evaluate(() => window.toasts.some((text) => text.includes('1 profile imported! ✓'))));
  await assertLargeProfileImported(app);
  assert.deepEqual(page.pageErrors, []);
});
