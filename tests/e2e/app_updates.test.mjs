// Application updates in headless Chromium against the real host and the update fake: the quiet
// start-up check, the dot and the card with release notes as text, and an install refused while
// a batch capture runs or the trade editor is open, before any package is asked for; then a copy
// of the program installs a signed package over itself and restarts into it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, copyFile, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { promisify } from 'node:util';

import { startUpdateFake } from '../fakes/update-fake-process.mjs';
import { hostBinary, launchBrowser, openAppPage, pollUntil, startHost } from './harness.mjs';
import { booted, journalEntry, seededDataDir } from './profile_fixtures.mjs';

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

test('the start-up check marks the settings button and the card; a running capture or an open editor refuses the install', async () => {
  const fake = await startUpdateFake({
    manifest: {
      version: '99.0.0',
      notes: '<b>x</b>',
      pub_date: '2026-12-01T10:00:00Z',
      url: 'http://127.0.0.1:9/packages/q',
      signature: Buffer.from('untrusted comment: none\nsig\n').toString('base64'),
    },
  });
  const data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  const host = await startHost({ dataDir: data.xdg, env: fake.env });
  const browser = await launchBrowser();
  cleanups.push(() => data.remove(), () => fake.stop(), () => host.stop(), () => browser.close());
  const page = await booted(await openAppPage(browser, host));
  // The check runs once, STARTUP_CHECK_DELAY_MS (5 s, see web/test/updates) after the start.
  await page.waitForSelector('.quillmark-update-dot:not([hidden])', { state: 'attached', timeout: 60_000 });
  assert.deepEqual(fake.requests, ['/linux/x86_64/1.0.64']);
  assert.equal(await page.getAttribute('#tour-settings-btn', 'title'), 'Settings — update available');

  await page.click('#tour-settings-btn');
  await page.waitForSelector('#quillmark-update-card');
  assert.match(await page.textContent('#quillmark-update-card'), /Version 1\.0\.64 · New update available/);
  assert.equal(await page.textContent('.quillmark-update-notes-text'), '<b>x</b>');
  assert.equal(await page.locator('.quillmark-update-notes-text b').count(), 0, 'notes stay text');

  // A batch capture running in this window holds the update off as well.
  page.on('dialog', (dialog) => dialog.accept());
  await page.evaluate(() => { window.qm.companion.batchState.running = true; });
  await page.click('#quillmark-update-install');
  await page.waitForFunction(() => document.querySelector('.quillmark-update-error')?.textContent
    === 'Finish the current save, AI response, capture, recovery, export, or profile refresh before updating.');
  await page.waitForSelector('#quillmark-update-overlay', { state: 'detached' });
  await page.evaluate(() => { window.qm.companion.batchState.running = false; });

  // The editor opened from the journal stays open while the settings page is shown.
  await page.click('[data-action="switchView"][data-view="journal"]');
  await page.click('#new-trade-btn');
  await page.waitForSelector('.trade-editor');
  await page.click('#tour-settings-btn');
  await page.click('#quillmark-update-install');
  await page.waitForFunction(() => document.querySelector('.quillmark-update-error')?.textContent
    === 'Save or close the trade editor before updating.');
  await page.waitForSelector('#quillmark-update-overlay', { state: 'detached' }); // the refusal takes the overlay away
  assert.ok(fake.requests.every((path) => !path.startsWith('/packages/')), 'no package was asked for');
  assert.deepEqual(page.pageErrors, []);
});

test('a copy of the program installs a package signed with a key made here and restarts into it', async () => {
  const run = promisify(execFile);
  const folder = await mkdtemp(join(tmpdir(), 'quillmark-update-e2e-'));
  cleanups.push(() => rm(folder, { recursive: true, force: true }));
  const program = join(folder, 'quillmark');
  await copyFile(hostBinary, program);
  await chmod(program, 0o755);
  // The new "program" says which version it is and how it was started.
  const reported = join(folder, 'reported');
  const pkg = join(folder, 'package');
  await writeFile(pkg, `#!/bin/sh\necho "99.0.0 $*" > '${reported}'\n`);
  await run('minisign', ['-G', '-W', '-f', '-p', join(folder, 'key.pub'), '-s', join(folder, 'key.sec')]);
  await run('minisign', ['-S', '-s', join(folder, 'key.sec'), '-m', pkg, '-t', 'version:99.0.0', '-x', `${pkg}.minisig`]);
  const fake = await startUpdateFake({
    manifest: { version: '99.0.0', url: '{origin}/packages/q', signature: (await readFile(`${pkg}.minisig`)).toString('base64') },
    packages: { q: pkg },
  });
  const key = (await readFile(join(folder, 'key.pub'))).toString('base64');
  const host = await startHost({ binary: program, env: { ...fake.env, QUILLMARK_UPDATE_PUBLIC_KEY: key } });
  cleanups.push(() => fake.stop(), () => host.stop());
  assert.equal((await host.call('check_app_update')).available, true);
  // The process is replaced before it answers.
  await host.call('install_app_update').catch(() => null);
  const said = await pollUntil(() => readFile(reported, 'utf8').catch(() => ''), 'the restarted program to report');
  assert.equal(said.trim(), '99.0.0 --browser --port 0');
  assert.deepEqual(await readFile(program), await readFile(pkg));
  assert.ok(fake.requests.includes('/packages/q'));
});
