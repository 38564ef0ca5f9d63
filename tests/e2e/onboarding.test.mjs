// A new user on an empty data folder: the welcome cards, the first profile, then the feature tour;
// a first backtest profile's workspace, which the tour waits for; the tour through a profile with
// trades, and beside a draft of another trade.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { createBacktestProfile } from './backtest_creator.mjs';
import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

async function createFirstProfile(page) {
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Live Journal")');
  await page.fill('#profile-name-input', 'First');
  await page.click('#modal button:has-text("Create Live Journal")');
}

async function replayTour(page) {
  await page.click('#tour-settings-btn');
  await page.click('[data-action="replayOnboarding"]');
}

// Walks the tour forward to its end and answers the progress of the steps it showed, marked
// "(centred)" where the step had no element; `onStep(progress)` looks at each step on the way.
async function walkTour(page, onStep = async () => {}) {
  const shown = [];
  for (;;) {
    await page.waitForSelector('#spotlight-card');
    const progress = await page.textContent('.spotlight-progress');
    await onStep(progress);
    shown.push(`${progress}${await page.locator('.spotlight-dim').count() ? ' (centred)' : ''}`);
    const forward = page.locator('#spotlight-card .btn-primary');
    const label = await forward.textContent();
    await forward.click();
    if (label === 'Finish') break;
    await page.waitForFunction((p) => document.querySelector('.spotlight-progress')?.textContent !== p, progress);
  }
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Tour complete! Replay it anytime from the Settings gear');
  assert.equal(await page.locator('#spotlight-overlay').count(), 0);
  return shown;
}

// The flow saves the global document without waiting for the write: wait for the saved fields.
function savedGlobal(app, saved = (global) => global.onboardingSeen) {
  return pollUntil(async () => {
    const global = await readJson(join(app, 'data/global.json')).catch(() => null);
    return global && saved(global) && global;
  }, 'the global document with the saved fields');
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
  // The editor steps of a profile without trades show a blank trade of the sample pair.
  const steps = await walkTour(page, async (progress) => {
    if (progress === '9 / 36') assert.equal(await page.inputValue('#f-pair input'), 'EURUSD');
  });
  assert.ok(steps.includes('9 / 36') && steps.at(-1) === '36 / 36', steps.join());
  assert.equal(await page.locator('.trade-editor').count(), 0, 'the sample trade is discarded');
  assert.deepEqual((await readJson(join(app, 'data/profiles', `${(await readJson(join(app, 'data/global.json'))).activeProfileId}.json`))).trades, []);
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

  // The replayed tour starts from its first step (the full walk is the other tests' part).
  await replayTour(page);
  await page.waitForFunction(() => document.querySelector('.spotlight-progress')?.textContent === '1 / 36');
  await page.click('[data-action="skipFeatureTour"]');
  await page.waitForSelector('#modal:has-text("Tour skipped")');
  assert.deepEqual(page.pageErrors, []);
});

test('a first backtest profile opens its workspace, and the tour waits until the trader leaves it', async () => {
  const { open } = await startSeeded({}, undefined, { feed: { options: ['walk'] } });
  const page = await open();
  await page.click('[data-action="skipOnboarding"]');
  await page.waitForSelector('.profile-selector');
  // Its downloads ended and its chart shows: long after the moment the tour would have started.
  await createBacktestProfile(page, 'First backtest', [['eurusd', 'EURUSD']]);
  assert.equal(await page.locator('#spotlight-card').count(), 0, 'no tour over the workspace just opened');
  assert.equal((await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).mounted, true);
  await page.click('.tabs [data-view="journal"]');
  await page.waitForFunction(() => document.querySelector('.spotlight-progress')?.textContent === '1 / 36');
  await page.click('[data-action="skipFeatureTour"]');
  await page.waitForSelector('#modal:has-text("Tour skipped")');
  assert.deepEqual(page.pageErrors, []);
});

test('from a first backtest profile\'s workspace "Switch strategy profile" opens the selector; the tour waits for the journal', async () => {
  const { open } = await startSeeded({}, undefined, { feed: { options: ['walk'] } });
  const page = await open();
  await page.click('[data-action="skipOnboarding"]');
  await page.waitForSelector('.profile-selector');
  await createBacktestProfile(page, 'First backtest', [['eurusd', 'EURUSD']]);
  await page.click('[data-action="renderProfileSelector"][aria-label="Switch strategy profile"]');
  await page.waitForSelector('.profile-selector');
  // The workspace's hold is let go as it leaves; a tour started then would take the page within two turns.
  await page.evaluate(() => new Promise((resolve) => { setTimeout(() => setTimeout(resolve, 0), 0); }));
  assert.equal(await page.locator('.profile-selector').count(), 1, 'the selector stays');
  assert.equal(await page.locator('#spotlight-card').count(), 0, 'no tour over the selector');

  await page.click('.profile-card-open:has-text("First backtest")');
  await page.waitForFunction(() => document.querySelector('.spotlight-progress')?.textContent === '1 / 36');
  await page.click('[data-action="skipFeatureTour"]');
  await page.waitForSelector('#modal:has-text("Tour skipped")');
  assert.deepEqual(page.pageErrors, []);
});

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const trade = (id, date, extra = {}) => ({ id, pair: 'GBPUSD', date, result: 'Win', direction: 'Long', linkedIds: [], charts: {}, ...extra });

// A profile whose trades span two weeks and two months, the last one with a screenshot.
const withTrades = () => ({
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': {
    trades: [
      trade('t1', '2026-03-02'),
      trade('t2', '2026-03-10', { result: 'Loss' }),
      trade('t3', '2026-04-07', { pair: 'USDJPY', charts: { executed: { img: PIXEL, note: '', aiInclude: true } } }),
    ],
  },
});

// The steps of screens not built yet: batch capture.
const UNBUILT_STEPS = [20];

test('with trades, every step of a built screen finds its element, a draft of another trade stays untouched, and at 480 × 600 every card fits the window', async () => {
  const { app, open } = await startSeeded(withTrades());
  const page = await open();
  // At the smallest window the app supports, every card of the tour stays inside it.
  await page.setViewportSize({ width: 480, height: 600 });
  const draftFile = join(app, 'data/trade_draft.json');
  await page.click('.trade-card[data-trade-id="t1"]');
  await page.fill('#f-emo', 'impatient, entered early');
  const draft = await pollUntil(async () => {
    const text = await readFile(draftFile, 'utf8').catch(() => null);
    return text?.includes('impatient, entered early') && text;
  }, 'the draft with the typed emotion');
  assert.equal(JSON.parse(draft).tradeId, 't1');

  await replayTour(page);
  const steps = await walkTour(page, async (progress) => {
    if (progress === '9 / 36') assert.equal(await page.inputValue('#f-pair input'), 'USDJPY');
    const card = await page.evaluate(() => document.getElementById('spotlight-card').getBoundingClientRect().toJSON());
    assert.ok(card.left >= 0 && card.top >= 0 && card.right <= 480 && card.bottom <= 600, `${progress}: ${JSON.stringify(card)}`);
  });
  const expected = Array.from({ length: 36 }, (_, i) => i + 1).filter((n) => !UNBUILT_STEPS.includes(n)).map((n) => `${n} / 36`);
  assert.deepEqual(steps, expected);
  assert.equal(await page.locator('.trade-editor').count(), 0, 'the editor is discarded at the end');
  assert.deepEqual((await readJson(join(app, 'data/profiles/p1.json'))).trades.map((t) => t.id), ['t1', 't2', 't3']);
  assert.equal(await readFile(draftFile, 'utf8'), draft, 'the tour writes no draft');
  assert.deepEqual(page.pageErrors, []);
});
