// The backtest creator's unsaved content survives closing and reloading the window, is asked
// about before it is thrown away, and is gone once discarded or once the profile is created.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { installTestHooks, launchBrowser, openAppPage, startHost } from './harness.mjs';
import { booted, seededDataDir } from './profile_fixtures.mjs';

const DRAFT_KEY = 'quillmark.profileDraft.v1.local.backtest';
const DEAD_FEED = { QUILLMARK_FEED_URL: 'http://127.0.0.1:9/v1', QUILLMARK_FEED_KIND: 'json' };

let host;
let browser;
let data;

before(async () => {
  data = await seededDataDir({});
  // Nothing listens on the discard port: a creation's downloads fail at once, without the internet.
  host = await startHost({ dataDir: data.xdg, env: DEAD_FEED });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  await data?.remove();
});

async function openCreator(page) {
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Backtesting")');
  await page.waitForSelector('#modal [data-action="randomBacktestStart"]');
}

const storedDraft = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null'), DRAFT_KEY);
// Waits until the stored draft holds `value` in the field `id`.
const waitForDraftField = (page, id, value) => page.waitForFunction(
  ([key, field, expected]) => JSON.parse(localStorage.getItem(key) ?? 'null')?.fields?.[field] === expected,
  [DRAFT_KEY, id, value],
);
const chips = (page) => page.$$eval('#modal .bt-chip', (list) => list.map((chip) => chip.textContent.trim()));

test('a typed creator is kept as a draft, asked about on closing and restored after a reload', async () => {
  let page = await booted(await openAppPage(browser, host));
  await openCreator(page);
  await page.fill('#bt-name', 'Draft gold');
  await page.click('#modal .bt-market-result[data-symbol="EURUSD"]');
  await page.fill('#bt-start', '2024-01-01');
  await page.dispatchEvent('#bt-start', 'change');
  await page.click('#modal [data-action="setBacktestPeriod"][data-period="custom"]');
  await page.fill('#bt-end', '2024-03-01');
  await page.dispatchEvent('#bt-end', 'change');
  await page.click('#modal [data-action="showBacktestCreatorTab"][data-tab="more"]');
  await page.fill('#bt-spread-EURUSD', '1.5');
  await waitForDraftField(page, 'bt-spread-EURUSD', '1.5');
  const draft = await storedDraft(page);
  assert.equal(draft.fields['bt-name'], 'Draft gold');
  assert.deepEqual(draft.extra.markets, ['XAUUSD', 'EURUSD']);
  assert.equal(draft.extra.periodMode, 'custom');

  // Cancel asks in place; "Continue editing" keeps the dialog as it was.
  await page.click('#modal [data-action="closeCreationDraft"]');
  assert.equal(await page.textContent('#modal .draft-discard strong'), 'Discard this draft?');
  assert.equal(await page.textContent('#modal .draft-discard .modal-note'), 'Your profile has not been created yet.');
  assert.deepEqual(await page.$$eval('#modal .draft-discard button', (list) => list.map((b) => b.textContent)), ['Continue editing', 'Discard']);
  assert.equal(await page.isVisible('#bt-create'), false, 'the question takes the place of the buttons');
  // The question holds the keyboard until it is answered: Tab goes round its two answers only.
  const focusedAction = () => page.evaluate(() => document.activeElement?.dataset.action ?? document.activeElement?.id);
  const tabbed = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press('Tab');
    tabbed.push(await focusedAction());
  }
  assert.deepEqual(tabbed, ['discardCreationDraft', 'continueCreationDraft', 'discardCreationDraft', 'continueCreationDraft']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedAction(), 'discardCreationDraft');
  await page.click('#modal [data-action="continueCreationDraft"]');
  assert.equal(await page.locator('#modal .draft-discard').count(), 0);
  assert.equal(await page.isVisible('#bt-create'), true);
  assert.equal(await page.inputValue('#bt-spread-EURUSD'), '1.5');
  // Escape asks as well; the backdrop closes nothing.
  await page.press('#bt-spread-EURUSD', 'Escape');
  await page.waitForSelector('#modal .draft-discard');
  await page.click('#modal [data-action="continueCreationDraft"]');
  await page.mouse.click(3, 3);
  assert.equal(await page.locator('#modal [data-bt-form]').count(), 1, 'a click on the backdrop keeps the creator open');
  assert.deepEqual(page.pageErrors, []);

  // A reload (like a restart) brings everything back.
  await page.close();
  page = await booted(await openAppPage(browser, host));
  await openCreator(page);
  assert.equal(await page.inputValue('#bt-name'), 'Draft gold');
  assert.equal(await page.inputValue('#bt-start'), '2024-01-01');
  assert.equal(await page.inputValue('#bt-end'), '2024-03-01');
  assert.equal(await page.isDisabled('#bt-end'), false, 'the custom end is chosen again');
  assert.deepEqual(await chips(page), ['XAUUSD', 'EURUSD']);
  assert.equal(await page.inputValue('#bt-spread-EURUSD'), '1.5');
  assert.equal(await page.textContent('#bt-range-summary'), 'Selected range: 2024-01-01 → 2024-03-01 · 61 calendar days');

  // Discarding deletes the draft; the next creator starts from its defaults.
  await page.click('#modal [data-action="closeCreationDraft"]');
  await page.click('#modal [data-action="discardCreationDraft"]');
  assert.equal(await page.locator('#modal').count(), 0);
  assert.equal(await storedDraft(page), null);
  await openCreator(page);
  assert.equal(await page.inputValue('#bt-name'), '');
  assert.deepEqual(await chips(page), ['XAUUSD']);
  // Unchanged content closes at once and leaves no draft.
  await page.click('#modal [data-action="closeCreationDraft"]');
  assert.equal(await page.locator('#modal').count(), 0);
  assert.equal(await storedDraft(page), null);
  assert.deepEqual(page.pageErrors, []);
});

test('creating the profile deletes its draft', async () => {
  const page = await booted(await openAppPage(browser, host));
  await openCreator(page);
  await page.fill('#bt-name', 'Created from draft');
  await page.fill('#bt-start', '2019-03-04');
  await page.dispatchEvent('#bt-start', 'change');
  await waitForDraftField(page, 'bt-name', 'Created from draft');
  await page.click('#bt-create');
  await page.waitForFunction(() => window.qm.profiles.profileState.profiles.some((p) => p.name === 'Created from draft'));
  assert.equal(await storedDraft(page), null);
  // Nothing writes it again afterwards, not even leaving the window.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await page.evaluate(() => dispatchEvent(new Event('pagehide')));
  assert.equal(await storedDraft(page), null);
  assert.deepEqual(page.pageErrors, []);
});

test('a creation the profile list refuses keeps the creator and its draft', async () => {
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-draft-damaged-'));
  const dataDir = join(xdg, 'com.quillmark.trading', 'data');
  await mkdir(dataDir, { recursive: true });
  await writeFile(join(dataDir, 'global.json'), '{');
  const damaged = await startHost({ dataDir: xdg, env: DEAD_FEED });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(damaged.url);
    await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
    await installTestHooks(page);
    await openCreator(page);
    await page.fill('#bt-name', 'Refused');
    await page.fill('#bt-start', '2019-03-04');
    await page.dispatchEvent('#bt-start', 'change');
    await page.click('#bt-create');
    await page.waitForFunction(() => /could not be read/.test(document.getElementById('toast').textContent));
    assert.equal(await page.locator('#modal [data-bt-form]').count(), 1, 'the creator stays open');
    assert.equal(await page.evaluate(() => window.qm.profiles.profileState.profiles.length), 0);
    await waitForDraftField(page, 'bt-name', 'Refused');
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await damaged.stop();
    await rm(xdg, { recursive: true, force: true });
  }
});
