// The settings page in headless Chromium against the real host: chart sections, the trading-rules
// editor's draft, the backtest strategy card, a failing save, and the licence viewer.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { pollUntil, refuseNewFilesIn } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const journal = (extra = {}) => ({
  'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [], ...extra },
});

const backtest = () => ({
  'data/global.json': { profiles: [journalEntry('p1', 'Gold', 'backtest')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [], backtest: { version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD'] } },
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
  const waitForFile = (check) => pollUntil(async () => {
    const doc = await profileFile().catch(() => null);
    return doc && check(doc) ? doc : null;
  }, 'the profile file to change');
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

  // A rename to blanks keeps the old label.
  await rows.nth(2).locator('.tf-label').fill('   ');
  await rows.nth(2).locator('.tf-label').press('Tab');
  await page.waitForFunction(() => document.querySelectorAll('#tf-list .tf-label')[2].value === '1 min chart');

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

test('rules editor: scores are clamped as saved, and a typed label survives adding a criterion', async () => {
  const { page, waitForFile, waitForToast } = await openSettings(journal());
  await page.click('[data-action="openTradingRulesEditor"]');
  await page.fill('#tr-criterion-label-0', 'Typed before adding');
  await page.fill('#tr-add-entry', 'Added criterion');
  await page.click('[data-action="addTradingCriterion"][data-stage="entry"]');
  await page.click('#modal [data-action="saveTradingCriterionDialog"]');
  await page.waitForSelector('#modal', { state: 'hidden' });
  assert.equal(await page.inputValue('#tr-criterion-label-0'), 'Typed before adding');

  // Typed score → stored score; a number field reads "abc" as empty.
  const scores = [['15', 10], ['-3', 0], ['', ''], ['0', 0]];
  assert.equal(await page.locator('[id^="tr-grade-score-"]').count(), scores.length);
  for (const [i, [typed]] of scores.entries()) await page.fill(`#tr-grade-score-${i}`, typed);
  await page.click('[data-action="saveTradingRulesEditor"]');
  const saved = await waitForFile((doc) => doc.tradingRules?.criteria.some((c) => c.label === 'Added criterion'));
  assert.deepEqual(saved.tradingRules.grades.map((g) => g.score), scores.map(([, stored]) => stored));
  assert.ok(saved.tradingRules.criteria.some((c) => c.label === 'Typed before adding'));
  await waitForToast('Trade Criteria & Grades saved.');
  assert.deepEqual(page.pageErrors, []);
});

test('rules editor by keyboard: a settings tab keeps the focus, the editor takes it, and Discard or Save hands it back to its button', async () => {
  const { page, waitForFile } = await openSettings(journal());
  const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.dataset.action || document.activeElement?.tagName);
  const pressOn = async (selector, key = 'Enter') => {
    await page.focus(selector);
    await page.keyboard.press(key);
  };
  await pressOn('[data-action="setJournalSettingsTab"][data-tab="charts"]');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.tab), 'charts', 'a settings tab picked');
  await pressOn('[data-action="setJournalSettingsTab"][data-tab="rules"]');
  for (const close of ['cancelTradingRulesEditor', 'saveTradingRulesEditor']) {
    await pressOn('[data-action="openTradingRulesEditor"]');
    assert.equal(await focused(), 'tr-criterion-label-0', `${close}: the editor's first field`);
    await page.keyboard.type(' by keys');
    await pressOn(`[data-action="${close}"]`);
    assert.equal(await focused(), 'openTradingRulesEditor', close);
  }
  const saved = await waitForFile((doc) => doc.tradingRules?.criteria.some((c) => c.label.includes('by keys')));
  assert.equal(saved.tradingRules.criteria.filter((c) => c.label.includes('by keys')).length, 1, 'only the saved edit was kept');
});

test('turning Trading Session off while the journal is filtered by session clears that filter', async () => {
  const trade = (id, session) => ({ id, pair: 'EURUSD', date: '2026-03-02', result: 'Win', session, linkedIds: [], charts: {} });
  const { page } = await openSettings(journal({ trades: [trade('t1', 'London'), trade('t2', 'New York')] }));
  await page.click('[data-action="switchView"][data-view="journal"]');
  await page.click('#journal-filters-btn');
  await page.check('#modal input[data-category="session"][data-value="London"]');
  await page.click('#modal [data-action="closeModal"]');
  assert.equal(await page.textContent('#journal-filters-btn'), 'Filters (1)');
  assert.equal(await page.locator('.trade-card').count(), 1);

  await page.click('#tour-settings-btn');
  await page.click('[data-action="setJournalSettingsTab"][data-tab="fields"]');
  await page.uncheck('input[data-change-action="toggleExtraField"][data-key="session"]');
  await page.click('[data-action="switchView"][data-view="journal"]');
  assert.equal(await page.textContent('#journal-filters-btn'), 'Filters');
  assert.equal(await page.locator('.trade-card').count(), 2);
  assert.deepEqual(page.pageErrors, []);
});

test('a strategy definition of 7,000 characters stores its first 6,000', async () => {
  const { page, waitForFile, waitForToast } = await openSettings(backtest());
  const text = 'Entry on the retest of the range. '.repeat(206).slice(0, 7000);
  assert.equal(text.length, 7000);
  await page.$eval('#settings-bt-strategy', (area, value) => { area.value = value; }, text);
  await page.click('[data-action="saveBacktestStrategyDefinition"]');
  const saved = await waitForFile((doc) => typeof doc.backtest?.strategyDefinition === 'string' && doc.backtest.strategyDefinition !== '');
  assert.equal(saved.backtest.strategyDefinition, text.slice(0, 6000));
  await waitForToast('Strategy definition saved and enabled for backtest AI analysis.');
});

test('the untouched template is not sent to AI; 5,999 letters and an emoji store no lone surrogate', async () => {
  const { page, waitForFile, waitForToast } = await openSettings(backtest());
  await page.click('[data-action="loadBacktestStrategyTemplate"]');
  await page.click('[data-action="saveBacktestStrategyDefinition"]');
  await waitForToast('Strategy template saved, but AI context stays disabled until you add answers.');
  await page.waitForSelector('#backtest-strategy-definition:has-text("An empty or untouched question template is not sent to AI.")');

  const text = `${'a'.repeat(5999)}😀`;
  await page.$eval('#settings-bt-strategy', (area, value) => { area.value = value; }, text);
  await page.click('[data-action="saveBacktestStrategyDefinition"]');
  const saved = await waitForFile((doc) => doc.backtest?.strategyDefinition?.startsWith('aaa'));
  assert.equal(saved.backtest.strategyDefinition, 'a'.repeat(5999));
  await waitForToast('Strategy definition saved and enabled for backtest AI analysis.');

  await page.click('[data-action="setJournalSettingsTab"][data-tab="weekly"]');
  await page.fill('#weekly-preset-editor', 'What did I learn?');
  await page.click('[data-action="saveWeeklyPreset"]');
  await waitForFile((doc) => doc.weeklyReflectionPreset === 'What did I learn?');
  await waitForToast('Default weekly reflection preset saved!');
  assert.deepEqual(page.pageErrors, []);
});

test('a change drawn in one card leaves what the trader is typing in another, and the focus, alone', async () => {
  const { page } = await openSettings(journal({ autoSummaryLastNyDate: '2025-01-14' }));
  await page.click('[data-action="setJournalSettingsTab"][data-tab="weekly"]');
  await page.click('#weekly-preset-editor');
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.type('Not saved yet');
  // In the background: an update check ends with a message of its own, and the daily memory pass saves its
  // New York date (the page shows the one, not the other).
  await page.evaluate(async () => {
    const { changeProfileDocument, profiles } = window.qm.profiles;
    window.qm.app.store.update('updates', { message: 'Could not check for updates. Your current app remains available.' });
    changeProfileDocument({ autoSummaryLastNyDate: '2025-01-15' });
    await profiles.saveProfileData();
  });
  await page.waitForSelector('.quillmark-update-status:has-text("Could not check for updates.")');
  assert.deepEqual(await page.evaluate(() => [document.activeElement?.id, document.getElementById('weekly-preset-editor').value]),
    ['weekly-preset-editor', 'Not saved yet']);
  assert.deepEqual(page.pageErrors, []);
});

test('a save that fails shows the failure and no "saved" toast, on every card that saves', async () => {
  const { app, page, waitForToast } = await openSettings(backtest(), (folder) => refuseNewFilesIn(join(folder, 'data/profiles')));
  const PROFILE_FAILED = 'Profile could not be saved. Keep this window open and retry.';
  const tab = (name) => page.click(`[data-action="setJournalSettingsTab"][data-tab="${name}"]`);
  const cases = [
    ['weekly preset', 'Default weekly reflection preset saved!', async () => {
      await tab('weekly');
      await page.fill('#weekly-preset-editor', 'What did I learn?');
      await page.click('[data-action="saveWeeklyPreset"]');
    }],
    ['section removed', 'Section removed', async () => {
      await tab('charts');
      await page.locator('#tf-list .tf-row').nth(2).locator('[data-action="deleteSection"]').click();
    }],
    ['sections reset', 'Reset to default sections', async () => {
      await page.click('[data-action="resetSections"]');
      await page.click('#modal [data-action="confirmResetSections"]');
    }],
    ['layout mode', 'Tabbed chart view enabled.', () => page.click('[data-action="setChartLayoutMode"][data-mode="tabs"]')],
    ['trading rules', 'Trade Criteria & Grades saved.', async () => {
      await tab('rules');
      await page.click('[data-action="openTradingRulesEditor"]');
      await page.click('[data-action="saveTradingRulesEditor"]');
    }],
    ['strategy', 'Strategy definition saved and enabled for backtest AI analysis.', async () => {
      await page.fill('#settings-bt-strategy', 'Entry on the retest of the range.');
      await page.click('[data-action="saveBacktestStrategyDefinition"]');
    }],
    // The theme is saved in the global document.
    ['custom theme', 'Custom theme applied! ✓', async () => {
      await refuseNewFilesIn(join(app, 'data'));
      await tab('theme');
      await page.click('[data-action="applyCustomThemeFromSettings"]');
    }, 'Quillmark could not save this change. Please retry.'],
  ];
  for (const [name, savedText, act, failedText = PROFILE_FAILED] of cases) {
    await page.evaluate(() => { window.toasts = []; });
    await act();
    await waitForToast(failedText);
    assert.equal(await page.evaluate((t) => window.toasts.includes(t), savedText), false, name);
  }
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

test('an invalid licence inventory is refused with "Invalid license inventory"; the next opening loads again', async () => {
  const { page } = await openSettings(journal());
  const logged = [];
  page.on('console', (message) => logged.push(message.text()));
  const invalid = (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ scope: 'build', packages: [] }) });
  await page.route('**/THIRD_PARTY_LICENSES.json', invalid);
  await page.click('[data-action="showThirdPartyLicenses"]');
  await page.waitForFunction(() => window.toasts.includes('Could not load the bundled licenses. Please reopen Settings and try again.'));
  assert.ok(logged.some((text) => text.includes('Invalid license inventory')), logged.join('\n'));
  assert.equal(await page.locator('#licence-select').count(), 0);

  await page.unroute('**/THIRD_PARTY_LICENSES.json', invalid);
  await page.click('[data-action="showThirdPartyLicenses"]');
  await page.waitForSelector('#licence-select option', { state: 'attached' });
});

test('the chart layout chosen in Settings → Chart sections is the one every editor opens with', async () => {
  const { page, waitForFile } = await openSettings(journal({ chartLayoutMode: 'tabs' }));
  for (const [button, stored, toggle] of [['Stacked view', 'stacked', 'Tabbed layout'], ['Tabbed view', 'tabs', 'Stacked layout']]) {
    await page.click('#tour-settings-btn');
    await page.click('[data-action="setJournalSettingsTab"][data-tab="charts"]');
    await page.click(`[data-action="setChartLayoutMode"]:has-text("${button}")`);
    await waitForFile((doc) => doc.chartLayoutMode === stored);
    await page.click('#new-trade-btn');
    await page.waitForSelector('.trade-editor');
    assert.equal(await page.textContent('[data-action="toggleChartLayout"]'), toggle, button);
    assert.equal(await page.locator('.chart-tabs').count(), stored === 'tabs' ? 1 : 0, button);
    await page.click('.ed-top [data-action="cancelTradeEdit"]');
    await page.waitForSelector('.trade-editor', { state: 'detached' });
  }
});
