// A backup of more than 600 MB of screenshots, written by the app's own export, goes back in through
// the settings card's own file input in Chromium: past the host's 256 MiB request body and its
// 512 MiB JSON text, since the upload is streamed and only the text without images is capped. The
// screenshots are sparse files (a distinct head, then a hole), so the folder costs no disk and
// reading them costs little; the export and the import do all their real work.
import assert from 'node:assert/strict';
import { mkdir, open, readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { chromium, launchOptions } from './chromium.mjs';
import { openAppPage } from './harness.mjs';
import { booted, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const TRADES = 154;
const IMAGE_BYTES = 4 << 20; // 616 MiB of screenshots in all
const head = (i) => Buffer.from(`\x89PNG\r\n\x1a\nscreenshot ${i} of ${TRADES}\n`);

const files = {
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Big')], activeProfileId: 'p1' },
  'data/profiles/p1.json': {
    trades: Array.from({ length: TRADES }, (_, i) => ({
      id: `t${i}`, pair: 'EURUSD', date: '2026-01-05', charts: { executed: { img: `file:p1/t${i}/executed-${i}.png`, note: `shot ${i}` } },
    })),
  },
};

// Each screenshot: its head, then a hole up to IMAGE_BYTES.
async function writeSparseScreenshots(app) {
  for (let i = 0; i < TRADES; i += 1) {
    const folder = join(app, 'screenshots', 'p1', `t${i}`);
    await mkdir(folder, { recursive: true });
    const file = await open(join(folder, `executed-${i}.png`), 'w');
    await file.write(head(i), 0, head(i).length, 0);
    await file.truncate(IMAGE_BYTES);
    await file.close();
  }
}

test('a backup with more than 600 MB of screenshots that the app exported is imported through the page\'s file input', async (t) => {
  const { app, host } = await startSeeded(files, writeSparseScreenshots);
  // A browser of this test's own on this machine: the chosen file goes to the page by its path, as
  // a trader's does, not copied through the run's shared browser connection.
  const browser = await chromium.launch(launchOptions);
  t.after(() => browser.close());
  const page = await booted(await openAppPage(browser, host));
  const lap = (what) => console.log(`${what}: ${((performance.now() - began) / 1000).toFixed(1)} s`);
  const began = performance.now();
  page.setDefaultTimeout(180_000);
  await page.evaluate(() => {
    window.toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.click('#tour-settings-btn');
  await page.waitForSelector('#backup-card');

  const download = page.waitForEvent('download');
  await page.click('#backup-export-button');
  const backup = await (await download).path();
  lap('exported');
  await page.waitForSelector('#backup-export-status:has-text("Backup download started.")');
  assert.ok((await stat(backup)).size > 600 * 1024 * 1024, `the backup is ${(await stat(backup)).size} bytes`);

  await page.setInputFiles('#import-file-input', backup);
  await page.waitForSelector('#modal [data-action="confirmImport"]');
  assert.match(await page.textContent('#modal'), new RegExp(`• Big \\(${TRADES} trades\\)`));
  lap('read');
  await page.click('#modal [data-action="confirmImport"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.includes('1 profile imported! ✓')));
  lap('imported');

  const entry = (await readJson(join(app, 'data/global.json'))).profiles.find((p) => p.name === 'Big (2)');
  assert.ok(entry, 'the imported profile');
  const trades = (await readJson(join(app, 'data/profiles', `${entry.id}.json`))).trades;
  assert.equal(trades.length, TRADES);
  for (const [i, trade] of trades.entries()) {
    const stored = trade.charts.executed.img;
    assert.match(stored, new RegExp(`^file:${entry.id}/t${i}/executed-[0-9a-f]{64}\\.png$`));
    const path = join(app, 'screenshots', stored.slice('file:'.length));
    assert.equal((await stat(path)).size, IMAGE_BYTES);
    const file = await open(path);
    const { buffer } = await file.read(Buffer.alloc(head(i).length), 0, head(i).length, 0);
    await file.close();
    assert.deepEqual(buffer, head(i), `screenshot ${i} came back as it went out`);
  }
  // Nothing of either run is left staged.
  assert.deepEqual(await readdir(join(app, 'backup-staging')), []);
  assert.deepEqual(page.pageErrors, []);
});
