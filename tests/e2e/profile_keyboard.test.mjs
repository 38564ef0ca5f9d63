// The profile selector and its dialogs with the keyboard alone: the selector takes the focus when it opens (after a
// backup import, from the settings page, from the top bar), Tab reaches every card, Enter enters a profile and the
// focus goes back to the control that opened the selector or to the tab shown; the rename and delete dialogs
// give the focus back, and the Enter that saves a name does not open the dialog again; the backtest creator's draft
// question and the tour the settings page replays keep the keyboard too.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { openBackupCard } from './backup_card.mjs';
import { journalEntry, startSeeded } from './profile_fixtures.mjs';

const scratch = await mkdtemp(join(tmpdir(), 'quillmark-profile-keys-'));
after(() => rm(scratch, { recursive: true, force: true }));

const twoProfiles = {
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Gold'), journalEntry('p2', 'Silver')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [] },
  'data/profiles/p2.json': { trades: [] },
};

// What has the focus, in a few words a failure can show: the element's tag, action and profile.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  return [el.localName, el.id && `#${el.id}`, el.dataset.action, el.dataset.profileId, el.dataset.view].filter(Boolean).join(' ');
});

// Presses Tab until `selector` has the focus, as a trader moves through a page; fails after `max` presses.
async function tabTo(page, selector, max = 40) {
  for (let i = 0; i <= max; i += 1) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${selector}; the focus is on ${await focused(page)}`);
}

async function openSeeded(files) {
  const { open } = await startSeeded(files);
  const page = await open();
  await page.waitForSelector('#root .tabs');
  return page;
}

test('after a backup import the selector has the keyboard; Enter on an imported card enters it and the focus goes to the tab shown', async () => {
  const page = await openSeeded(twoProfiles);
  await openBackupCard(page);
  const file = join(scratch, 'keys.json');
  await writeFile(file, JSON.stringify({ profiles: [{ profileName: 'Imported', trades: [{ id: 't1', pair: 'GBPUSD', date: '2026-01-05' }] }] }));

  // The browser's chooser is caught once Playwright has asked for it, which takes a moment: asked before the walk.
  const chooser = page.waitForEvent('filechooser');
  await page.focus('#tour-settings-btn');
  await tabTo(page, '#backup-card [data-action="triggerImport"]', 80);
  await page.keyboard.press('Enter');
  await (await chooser).setFiles(file);
  await page.waitForSelector('#modal [data-action="confirmImport"]');
  await tabTo(page, '#modal [data-action="confirmImport"]', 6);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.profile-selector');
  await page.waitForFunction(() => window.toasts.some((t) => t.includes(' imported! ✓')));
  assert.equal(await focused(page), 'button selectProfileAndEnter p1', 'the active profile\'s card has the focus');

  const imported = await page.evaluate(() => [...document.querySelectorAll('.profile-card')].find((c) => c.textContent.includes('Imported'))?.dataset.profileId);
  await tabTo(page, `.profile-card[data-profile-id="${imported}"] .profile-card-open`, 8);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.brand-sub')?.textContent.includes('Imported'));
  assert.equal(await focused(page), 'button switchView journal', 'the Journal tab has the focus');
  assert.deepEqual(page.pageErrors, []);
});

test('"Switch profile" and the top bar\'s switch give the selector the keyboard, and entering gives it back', async () => {
  const page = await openSeeded(twoProfiles);
  // From the top bar: the focus comes back to its switch button, drawn again with the page.
  await tabTo(page, '.brand [data-action="renderProfileSelector"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.profile-selector');
  assert.equal(await focused(page), 'button selectProfileAndEnter p1');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button openRenameProfile p1');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#root .tabs');
  assert.equal(await focused(page), 'button renderProfileSelector');

  // From the settings page: its button is gone with the page, so the tab shown takes the focus.
  await page.keyboard.press('Enter');
  await page.waitForSelector('.profile-selector');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#root .tabs');
  await page.click('#tour-settings-btn');
  await tabTo(page, '#settings-switch-profile');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.profile-selector');
  assert.equal(await focused(page), 'button selectProfileAndEnter p1');
  await tabTo(page, '.profile-card[data-profile-id="p2"] .profile-card-open', 4);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.brand-sub')?.textContent.includes('Silver'));
  assert.equal(await focused(page), 'button switchView journal');
  assert.deepEqual(page.pageErrors, []);
});

test('rename and delete by keyboard: the Enter that saves does not reopen the dialog, and the focus stays in the selector', async () => {
  const page = await openSeeded(twoProfiles);
  const renameBy = async (opener, name) => {
    await tabTo(page, opener);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.id === 'rename-profile-input' && document.activeElement.selectionEnd > 0);
    // The field in use shows the focus ring, not only a border of another colour.
    assert.deepEqual(await page.evaluate(() => {
      const { outlineStyle, outlineWidth } = getComputedStyle(document.activeElement);
      return { outlineStyle, outlineWidth };
    }), { outlineStyle: 'solid', outlineWidth: '2px' }, `${opener}: the name field's focus ring`);
    await page.keyboard.type(name);
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => document.getElementById('toast').textContent === `Profile renamed to "${n}"`, name);
    assert.equal(await page.locator('#modal').count(), 0, `${opener}: the dialog stays closed`);
  };

  // The settings page's card.
  await page.click('#tour-settings-btn');
  await page.waitForSelector('.settings-sc');
  await page.focus('#tour-settings-btn');
  await renameBy('.settings-sc [data-action="openRenameProfile"]', 'Gold renamed');
  assert.equal(await focused(page), 'button openRenameProfile p1');

  // The selector's card: the focus comes back to the card's redrawn pencil.
  await tabTo(page, '#settings-switch-profile');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.profile-selector');
  await renameBy('.profile-card[data-profile-id="p2"] [data-action="openRenameProfile"]', 'Silver renamed');
  assert.equal(await focused(page), 'button openRenameProfile p2');
  assert.match(await page.textContent('.profile-card[data-profile-id="p2"]'), /Silver renamed/);

  // Escape closes the delete question; "Delete profile" removes the card and the focus goes to the first card left.
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button deleteProfile p2');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modal .profile-delete-title');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#modal').count(), 0);
  assert.equal(await focused(page), 'button deleteProfile p2');
  await page.keyboard.press('Enter');
  await tabTo(page, '#modal [data-action="confirmDeleteProfile"]', 4);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('.profile-card').length === 1);
  assert.equal(await focused(page), 'button selectProfileAndEnter p1');
  assert.deepEqual(page.pageErrors, []);
});

test('the backtest creator by keyboard: Escape asks about the typed draft, Escape again goes back to the field, and Discard closes', async () => {
  const page = await openSeeded(twoProfiles);
  await tabTo(page, '.brand [data-action="renderProfileSelector"]');
  await page.keyboard.press('Enter');
  await tabTo(page, '.profile-new', 12);
  await page.keyboard.press('Enter');
  await tabTo(page, '#modal [data-action="openBacktestProfileCreator"]', 4);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.id === 'bt-name');
  await page.keyboard.type('Draft by keys');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal .draft-discard');
  assert.equal(await focused(page), 'button continueCreationDraft');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#modal .draft-discard').count(), 0, 'the question is answered "Continue editing"');
  assert.equal(await focused(page), 'input #bt-name');
  assert.equal(await page.inputValue('#bt-name'), 'Draft by keys');

  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal .draft-discard');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button discardCreationDraft');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modal', { state: 'detached' });
  assert.equal(await focused(page), 'button openNewProfileChooser');
  assert.deepEqual(page.pageErrors, []);
});

test('"Show tutorial again" by keyboard: the tour card holds the focus, Tab goes round its buttons and "Skip tour", Escape skips', async () => {
  const page = await openSeeded(twoProfiles);
  await page.click('#tour-settings-btn');
  await page.waitForSelector('.settings-sc');
  await tabTo(page, '.settings-sc [data-action="replayOnboarding"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.matches('#spotlight-card [data-action="tourNext"]'), null, { polling: 100 });
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button skipFeatureTour');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button tourNext');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.spotlight-progress')?.textContent.startsWith('2 /')
    && document.activeElement?.matches('#spotlight-card [data-action="tourNext"]'), null, { polling: 100 });
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'button tourBack');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal :text("Tour skipped")');
  assert.equal(await page.locator('#spotlight-card').count(), 0);
  assert.deepEqual(page.pageErrors, []);
});

test('the selector drawn again for another window\'s rename keeps the keyboard on the control it was on', async () => {
  const { open } = await startSeeded(twoProfiles);
  const a = await open();
  const b = await open();
  for (const page of [a, b]) {
    await page.bringToFront();
    await page.waitForSelector('#root .tabs');
    await page.evaluate(() => document.activeElement?.blur());
    await tabTo(page, '.brand [data-action="renderProfileSelector"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.profile-selector');
  }
  await a.bringToFront();
  await tabTo(a, '.profile-new', 12);

  await b.bringToFront();
  await tabTo(b, '.profile-card[data-profile-id="p2"] [data-action="openRenameProfile"]', 12);
  await b.keyboard.press('Enter');
  await b.waitForFunction(() => document.activeElement?.id === 'rename-profile-input' && document.activeElement.selectionEnd > 0, null, { polling: 100 });
  await b.keyboard.type('Silver elsewhere');
  await b.keyboard.press('Enter');
  await b.waitForFunction(() => document.getElementById('toast').textContent === 'Profile renamed to "Silver elsewhere"', null, { polling: 100 });

  await a.bringToFront();
  await a.evaluate(() => window.dispatchEvent(new Event('focus')));
  await a.waitForFunction(() => document.querySelector('.profile-card[data-profile-id="p2"]')?.textContent.includes('Silver elsewhere'), null, { polling: 100 });
  assert.equal(await focused(a), 'button openNewProfileChooser');
  assert.deepEqual([...a.pageErrors, ...b.pageErrors], []);
});
