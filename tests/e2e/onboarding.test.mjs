// A new user on an empty data folder: the welcome cards, the first profile, then the feature tour.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { readJson, startSeeded } from './profile_fixtures.mjs';

async function createFirstProfile(page) {
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Live Journal")');
  await page.fill('#profile-name-input', 'First');
  await page.click('#modal button:has-text("Create Live Journal")');
}

// Walks the tour forward to its end and answers the steps it showed.
async function walkTour(page) {
  const shown = [];
  for (;;) {
    await page.waitForSelector('#spotlight-card');
    shown.push(await page.textContent('.spotlight-progress'));
    const forward = page.locator('#spotlight-card .btn-primary');
    const label = await forward.textContent();
    await forward.click();
    if (label === 'Finish') break;
    await page.waitForFunction((p) => document.querySelector('.spotlight-progress')?.textContent !== p, shown.at(-1));
  }
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Tour complete! Replay it anytime from the Settings gear');
  assert.equal(await page.locator('#spotlight-overlay').count(), 0);
  return shown;
}

// The flow saves the global document without waiting for the write: wait for the saved fields.
async function savedGlobal(app, saved = (global) => global.onboardingSeen) {
  for (let i = 0; i < 100; i += 1) {
    const global = await readJson(join(app, 'data/global.json')).catch(() => null);
    if (global && saved(global)) return global;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return readJson(join(app, 'data/global.json'));
}

test('the welcome cards lead to the first profile, after which the tour runs', async () => {
  const { app, open } = await startSeeded({});
  const page = await open();
  await page.waitForSelector('.onboard');
  assert.equal(await page.textContent('.onboard-title'), 'Welcome to Quillmark Trading Journal');
  for (let i = 0; i < 7; i += 1) await page.click('[data-action="onboardingNext"]');
  assert.equal(await page.textContent('[data-action="onboardingNext"]'), 'Proceed to the tutorial');
  await page.click('[data-action="onboardingBack"]');
  assert.equal(await page.textContent('[data-action="onboardingNext"]'), 'Next');
  await page.click('[data-action="onboardingNext"]');
  await page.click('[data-action="onboardingNext"]');
  await page.waitForSelector('.profile-selector');
  const global = await savedGlobal(app);
  assert.equal(global.onboardingSeen, true);
  assert.equal(global.tourPendingAfterProfileCreate, true);

  await createFirstProfile(page);
  const steps = await walkTour(page);
  assert.ok(steps.length > 0 && steps.at(-1) === '36 / 36', steps.join());
  assert.equal((await savedGlobal(app, (g) => g.tourPendingAfterProfileCreate === false)).tourPendingAfterProfileCreate, false);
  assert.deepEqual(page.pageErrors, []);
});

test('skipping the cards, then the first profile starts the tour; "Show tutorial again" replays it', async () => {
  const { open } = await startSeeded({});
  const page = await open();
  await page.click('[data-action="skipOnboarding"]');
  await page.waitForSelector('.profile-selector');
  await createFirstProfile(page);
  await page.waitForSelector('#spotlight-card');
  await page.click('[data-action="skipFeatureTour"]');
  await page.waitForSelector('#modal:has-text("Tour skipped")');
  assert.equal(await page.locator('#spotlight-card').count(), 0);
  await page.click('#modal [data-action="closeModal"]');

  await page.click('#tour-settings-btn');
  await page.click('[data-action="replayOnboarding"]');
  await walkTour(page);
  assert.deepEqual(page.pageErrors, []);
});
