// The profile selector in headless Chromium: empty texts, names shown as text, rename refusals.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage } from './harness.mjs';
import { booted, startSeeded } from './profile_fixtures.mjs';

const NAME = '<b>x</b>"\'';

test('the empty selector, a profile named with markup, and a refused rename', async () => {
  // A user past the welcome cards (a new user sees them first: onboarding.test.mjs).
  const { host, browser } = await startSeeded({ 'data/global.json': { onboardingSeen: true } });
  const page = await booted(await openAppPage(browser, host));
  const text = await page.innerText('.profile-selector');
  for (const line of ['No live journal profiles yet.', 'No backtesting profiles yet.', 'LIVE JOURNALS', 'BACKTESTING', 'New Profile']) {
    assert.ok(text.includes(line), line);
  }

  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Live Journal")');
  await page.fill('#profile-name-input', NAME);
  await page.click('#modal button:has-text("Create Live Journal")');
  await page.waitForSelector('#root .tabs');
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  assert.equal(await page.textContent('.profile-card-name'), NAME);
  assert.equal(await page.locator('.profile-card b').count(), 0);

  await page.click('.profile-card-delete');
  assert.equal(await page.textContent('.profile-delete-title'), `Delete "${NAME}"?`);
  assert.equal(await page.locator('#modal b:text("x")').count(), 0);
  await page.click('#modal >> text=Cancel');

  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Live Journal")');
  await page.fill('#profile-name-input', 'Other');
  await page.press('#profile-name-input', 'Enter');
  await page.waitForSelector('#root .tabs');
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.locator('.profile-card', { hasText: 'Other' }).locator('.profile-card-btn').first().click();
  await page.fill('#rename-profile-input', NAME);
  await page.click('#modal >> text=Save');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Another profile already has that name');
  assert.ok(await page.isVisible('#rename-profile-input'), 'the dialog stays open');
  assert.deepEqual(page.pageErrors, []);
});
