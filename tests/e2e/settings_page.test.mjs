// The settings page in headless Chromium against the real host: chart sections, the trading-rules
// editor's draft, the backtest strategy card, a failing save, and the licence viewer.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const journal = (extra = {}) => ({
  'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [], ...extra },
});

async function openSettings(seed, prepare) {
  const started = await startSeeded(seed, prepare);
  const page = await started.open();
  // Every toast text the page shows, in order.
  await page.evaluate(() => {
    window.toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.click('#tour-settings-btn');
  await page.waitForSelector('#journal-settings-sc');
  const profileFile = () => readJson(join(started.app, 'data/profiles/p1.json'));
  const waitForFile = async (check) => {
    for (;;) {
      const doc = await profileFile().catch(() => null);
      if (doc && check(doc)) return doc;
      await page.waitForTimeout(50);
    }
  };
  const waitForToast = (text) => page.waitForFunction((t) => window.toasts.includes(t), text);
  return { ...started, page, profileFile, waitForFile, waitForToast };
}

test('locked sections stay put; a deleted section comes back with its label on reset', async () => {
  const { page, waitForFile, waitForToast } = await openSettings(journal());
  await page.click('[data-action="setJournalSettingsTab"][data-tab="charts"]');
  const rows = page.locator('#tf-list .tf-row');
  for (const i of [0, 1]) {
    const row = rows.nth(i);
    assert.equal(await row.locator('.tf-label').getAttribute('readonly'), '');
    assert.equal(await row.locator('[data-action="deleteSection"]').count(), 0);
    assert.equal(await row.locator('[data-direction="-1"]').isDisabled(), true);
    assert.equal(await row.locator('[data-direction="1"]').isDisabled(), true);
  }
  assert.equal(await rows.nth(2).locator('[data-direction="-1"]').isDisabled(), true, 'nothing moves above a locked section');
  assert.equal(await rows.nth(2).locator('.tf-label').inputValue(), '1 min chart');

  await rows.nth(2).locator('[data-action="deleteSection"]').click();
  const deleted = await waitForFile((doc) => Array.isArray(doc.sections) && !doc.sections.some((s) => s.id === 'm1'));
  assert.deepEqual(deleted.removedSectionLabels.m1, { label: '1 min chart', index: 2 });
  await waitForToast('Section removed');

  await page.click('[data-action="resetSections"]');
  await page.click('#modal [data-action="confirmResetSections"]');
  const reset = await waitForFile((doc) => doc.sections.some((s) => s.id === 'm1'));
  assert.equal(reset.sections.find((s) => s.id === 'm1').label, '1 min chart');
  assert.deepEqual(reset.removedSectionLabels.m1, { label: '1 min chart', index: 2 });
  await waitForToast('Reset to default sections');
  assert.equal(await rows.nth(2).locator('.tf-label').inputValue(), '1 min chart');
  assert.deepEqual(page.pageErrors, []);
});

test('the rules draft never reaches the file: saves meanwhile write the saved rules, discard keeps them', async () => {
  const { page, profileFile, waitForFile, waitForToast } = await openSettings(journal());
  await page.click('[data-action="openTradingRulesEditor"]');
  await page.fill('#tr-criterion-label-0', 'Half-typed draft');
  await page.click('.tbtn[data-t="white"]'); // saves the settings and redraws the page
  await page.evaluate(() => window.qm.profiles.profiles.saveProfileData());
  assert.equal(await page.inputValue('#tr-criterion-label-0'), 'Half-typed draft', 'typing survives the redraw');
  assert.equal((await profileFile()).tradingRules.criteria[0].label, 'My planned setup is present');

  await page.click('[data-action="cancelTradingRulesEditor"]');
  await page.waitForSelector('.tr-summary');
  await page.evaluate(() => window.qm.profiles.profiles.saveProfileData());
  assert.equal((await profileFile()).tradingRules.criteria[0].label, 'My planned setup is present');

  await page.click('[data-action="openTradingRulesEditor"]');
  for (const field of await page.locator('[id^="tr-criterion-label-"]').all()) await field.fill('');
  await page.click('[data-action="saveTradingRulesEditor"]');
  await waitForToast('Add at least one criterion and one grade.');
  assert.ok(await page.isVisible('#tr-editor'), 'the editor stays open');

  await page.fill('#tr-criterion-label-0', 'Only rule');
  await page.fill('#tr-grade-score-0', '15');
  await page.click('[data-action="saveTradingRulesEditor"]');
  const saved = await waitForFile((doc) => doc.tradingRules.criteria.length === 1);
  assert.equal(saved.tradingRules.criteria[0].label, 'Only rule');
  assert.equal(saved.tradingRules.grades[0].score, 10);
  await waitForToast('Trade Criteria & Grades saved.');
  assert.deepEqual(page.pageErrors, []);
});

test('a strategy definition of 7,000 characters stores its first 6,000', async () => {
  const { page, waitForFile, waitForToast } = await openSettings({
    'data/global.json': { profiles: [journalEntry('p1', 'Gold', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [], backtest: { version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD'] } },
  });
  const text = 'Entry on the retest of the range. '.repeat(206).slice(0, 7000);
  assert.equal(text.length, 7000);
  await page.$eval('#settings-bt-strategy', (area, value) => { area.value = value; }, text);
  await page.click('[data-action="saveBacktestStrategyDefinition"]');
  const saved = await waitForFile((doc) => typeof doc.backtest?.strategyDefinition === 'string' && doc.backtest.strategyDefinition !== '');
  assert.equal(saved.backtest.strategyDefinition, text.slice(0, 6000));
  await waitForToast('Strategy definition saved and enabled for backtest AI analysis.');
});

test('a save that fails shows the failure and no "saved" toast', async () => {
  const { page, waitForToast } = await openSettings(journal(), (app) =>
    mkdir(join(app, 'data/profiles/p1.json.tmp'), { recursive: true }));
  await page.click('[data-action="setJournalSettingsTab"][data-tab="weekly"]');
  await page.fill('#weekly-preset-editor', 'What did I learn?');
  await page.click('[data-action="saveWeeklyPreset"]');
  await waitForToast('Profile could not be saved. Keep this window open and retry.');
  assert.equal(await page.evaluate(() => window.toasts.includes('Default weekly reflection preset saved!')), false);
});

test('the licence viewer lists the bundled components with their licence texts', async () => {
  const { page } = await openSettings(journal());
  await page.click('[data-action="showThirdPartyLicenses"]');
  await page.waitForSelector('#licence-select option', { state: 'attached' });
  const options = await page.$$eval('#licence-select option', (list) => list.map((o) => ({ value: o.value, text: o.textContent })));
  const expected = ['lightweight-charts', '@tabler/icons-webfont', 'nlohmann-json', 'libcurl', 'cpp-httplib', 'liblzma', 'libsodium', 'GTK', 'WebKitGTK'];
  for (const name of expected) {
    const option = options.find((o) => o.text.startsWith(`${name} `));
    assert.ok(option, name);
    await page.selectOption('#licence-select', option.value);
    const shown = await page.textContent('#licence-content');
    assert.ok(shown.startsWith(name), `${name} is shown`);
    assert.ok((await page.textContent('.licence-text')).length > 200, `${name} has its licence text`);
  }
  assert.deepEqual(page.pageErrors, []);
});
