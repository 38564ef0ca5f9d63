// Deleting profiles in headless Chromium: exactly one profile's files go, and an empty list stays empty.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';

import { openAppPage } from './harness.mjs';
import { booted, exists, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

test('deleting a profile removes its document, Markdown, market copies and images only', async () => {
  const trade = (id) => ({ id, pair: 'EURUSD', charts: { m1: { img: `file:p_gone/${id}/m1-aa.png`, persistedPath: `p_gone/${id}/m1-aa.png` } } });
  const { data, host, browser } = await startSeeded({
    // A user past the welcome cards: without profiles the selector shows.
    'data/global.json': { profiles: [journalEntry('p_keep', 'Keep'), journalEntry('p_gone', 'Gone', 'backtest')], activeProfileId: 'p_keep', onboardingSeen: true },
    'data/profiles/p_keep.json': { trades: [{ id: 'k1' }] },
    'data/profiles/p_gone.json': { trades: [trade('g1'), trade('g2')], backtest: { version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD'] } },
    'screenshots/p_gone/g1/m1-aa.png': 'png',
    'screenshots/p_gone/g2/m1-aa.png': 'png',
    'screenshots/p_keep/k1/m1-bb.png': 'png',
    'memory/p_gone/trader-profile.md': '# gone',
    'memory/p_keep/trader-profile.md': '# keep',
    'backtests/p_gone/market_data/profile_manifest.json': { version: 1 },
    'backtests/p_keep/market_data/profile_manifest.json': { version: 1 },
  });
  const page = await booted(await openAppPage(browser, host));
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.locator('.profile-card', { hasText: 'Gone' }).locator('.profile-card-delete').click();
  await page.click('#modal >> text=Delete profile');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Profile deleted');
  const app = data.app;
  const gone = ['data/profiles/p_gone.json', 'memory/p_gone', 'backtests/p_gone', 'screenshots/p_gone/g1', 'screenshots/p_gone/g2'];
  const kept = ['data/profiles/p_keep.json', 'memory/p_keep/trader-profile.md', 'backtests/p_keep/market_data/profile_manifest.json', 'screenshots/p_keep/k1/m1-bb.png'];
  for (let i = 0; i < 50 && (await Promise.all(gone.map((p) => exists(join(app, p))))).some(Boolean); i += 1) {
    await page.waitForTimeout(100);
  }
  for (const path of gone) assert.equal(await exists(join(app, path)), false, path);
  for (const path of kept) assert.equal(await exists(join(app, path)), true, path);
  const listed = async () => (await readJson(join(app, 'data/global.json'))).profiles.map((p) => p.id).join();
  for (let i = 0; i < 50 && (await listed()) !== 'p_keep'; i += 1) await page.waitForTimeout(100);
  assert.equal(await listed(), 'p_keep');

  await page.locator('.profile-card', { hasText: 'Keep' }).locator('.profile-card-delete').click();
  await page.click('#modal >> text=Delete profile');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Profile deleted');
  await page.waitForFunction(async () => (await window.qm.profiles.qmStore.peekItem('quillmark_global_v1'))?.includes('"profiles":[]'));
  await page.reload();
  await booted(page);
  const text = await page.innerText('.profile-selector');
  assert.ok(text.includes('No live journal profiles yet.') && text.includes('No backtesting profiles yet.'));
});
