// Two windows of one profile: a trade deleted in one window never comes back from
// the other's open editor, a reload from disk after a save conflict never writes a stale field back, and
// saves of different trades in the two windows never clash.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { pollUntil } from './harness.mjs';
import { exists, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const LOGO = fileURLToPath(new URL('../../web/assets/app-logo.png', import.meta.url));
const SHOT = 'p1/t1/executed-seeded.png';

const waitForToast = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById('toast')?.textContent === wanted, text);

const storedTrades = async (app) => (await readJson(join(app, 'data/profiles/p1.json'))).trades;

// Profile "One" with trade t1 whose executed chart is a stored screenshot file.
async function twoWindowsOnOneTrade(extra = {}) {
  const t1 = {
    id: 't1', pair: 'EURUSD', date: '2026-03-02', day: 'Monday', result: 'Win', emotion: 'calm', lessons: 'first lesson',
    linkedIds: [], charts: { executed: { img: `file:${SHOT}`, persistedPath: SHOT, note: '', aiInclude: true } }, ...extra,
  };
  const seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [t1] },
  }, async (app) => {
    await mkdir(join(app, 'screenshots/p1/t1'), { recursive: true });
    await writeFile(join(app, 'screenshots', SHOT), await readFile(LOGO));
  });
  const a = await seeded.open();
  const b = await seeded.open();
  return { ...seeded, a, b };
}

async function openInEditor(page, id) {
  await page.click(`.trade-card[data-trade-id="${id}"]`);
  await page.waitForSelector(`.trade-editor[data-trade-id="${id}"]`);
}

// The trader deletes in `page`, the tab in front: a tab behind gets animation frames only now and then, and a
// click waits for its target to stand still over two of them.
async function deleteInWindow(page, id) {
  await page.bringToFront();
  await page.click(`[data-action="askDeleteTrade"][data-trade-id="${id}"]`);
  await page.click('#modal [data-action="confirmTradeDeletion"]');
  await waitForToast(page, 'Trade deleted');
}

test('a trade deleted in one window: the other window\'s editor says so and keeps it only as a new trade with its screenshot stored again', async () => {
  const { app, a, b } = await twoWindowsOnOneTrade();
  await openInEditor(b, 't1');
  // Shown by its address; once the page has it, the deletion elsewhere cannot take it from the editor.
  await b.waitForFunction(() => document.querySelector('.slot[data-slot-id="executed"] img[src^="/_qm/image/"]')?.naturalWidth > 0);
  await b.fill('#f-les', 'typed in B');
  await deleteInWindow(a, 't1');
  // The images go after the saved deletion is told.
  await pollUntil(async () => !(await exists(join(app, 'screenshots/p1/t1'))), 'the deletion to remove the image folder');

  await b.bringToFront();
  await b.waitForSelector('#modal h3:has-text("Trade deleted in another window")');
  assert.equal(await b.textContent('#trade-draft-status'), 'This trade was deleted in another window');
  // Dismissed, the question comes back on Save instead of a silent save.
  await b.keyboard.press('Escape');
  await b.waitForSelector('#modal [data-action="keepDeletedTradeAsNew"]', { state: 'detached' });
  await b.click('[data-action="saveTrade"]');
  await b.waitForSelector('#modal [data-action="keepDeletedTradeAsNew"]');
  assert.deepEqual(await storedTrades(app), [], 'nothing was saved back');

  await b.click('#modal [data-action="keepDeletedTradeAsNew"]');
  await b.click('[data-action="saveTrade"]');
  await waitForToast(b, 'Trade saved! ✓');
  const [kept, ...others] = await storedTrades(app);
  assert.deepEqual(others, []);
  assert.notEqual(kept.id, 't1');
  assert.equal(kept.lessons, 'typed in B');
  const path = kept.charts.executed.persistedPath;
  assert.ok(path.startsWith(`p1/${kept.id}/executed-`), path);
  assert.equal(kept.charts.executed.img, `file:${path}`);
  assert.deepEqual(await readFile(join(app, 'screenshots', path)), await readFile(LOGO));
});

test('a trade deleted in one window: "Close" in the other leaves it deleted', async () => {
  const { app, a, b } = await twoWindowsOnOneTrade();
  await openInEditor(b, 't1');
  await b.fill('#f-emo', 'unsaved');
  await deleteInWindow(a, 't1');
  await b.bringToFront();
  await b.click('#modal [data-action="closeDeletedTrade"]');
  await b.waitForSelector('#journal-stats');
  assert.equal(await b.evaluate(() => window.qm.profiles.profileState.trades.length), 0);
  assert.deepEqual(await storedTrades(app), []);
  assert.equal(await b.evaluate(async () => window.qm.profiles.qmStore.invoke('read_json', { key: 'trade_draft' })), null);
});

test('"Reload from disk" after a save conflict shows the saved lessons, keeps the unsaved emotion and says so', async () => {
  const { app, a, b } = await twoWindowsOnOneTrade();
  await openInEditor(b, 't1');
  await openInEditor(a, 't1');
  // A saves the lesson and an emotion; B's emotion clashes with A's (a field B alone changed would simply merge).
  await a.fill('#f-les', 'lesson saved in A');
  await a.fill('#f-emo', 'emotion saved in A');
  await a.click('[data-action="saveTrade"]');
  await waitForToast(a, 'Trade saved! ✓');

  await b.fill('#f-emo', 'emotion typed in B');
  await b.click('[data-action="saveTrade"]');
  await b.click('#modal button:has-text("Reload from disk")');
  await waitForToast(b, 'Kept your unsaved Emotion during trade; took the saved Lessons learned.');
  assert.equal(await b.inputValue('#f-les'), 'lesson saved in A');
  assert.equal(await b.inputValue('#f-emo'), 'emotion typed in B');
  // Shown by its address; once the page has it, the deletion elsewhere cannot take it from the editor.
  await b.waitForFunction(() => document.querySelector('.slot[data-slot-id="executed"] img[src^="/_qm/image/"]')?.naturalWidth > 0);

  await b.click('[data-action="saveTrade"]');
  await waitForToast(b, 'Trade saved! ✓');
  const [saved] = await storedTrades(app);
  assert.equal(saved.lessons, 'lesson saved in A');
  assert.equal(saved.emotion, 'emotion typed in B');
  assert.equal(saved.charts.executed.img, `file:${SHOT}`);
});

test('two windows editing different fields of one trade both save: neither field is lost and no conflict is raised', async () => {
  const { app, a, b } = await twoWindowsOnOneTrade();
  await openInEditor(b, 't1');
  await openInEditor(a, 't1');
  await a.fill('#f-les', 'lesson saved in A');
  await a.click('[data-action="saveTrade"]');
  await waitForToast(a, 'Trade saved! ✓');
  await b.bringToFront();
  await b.fill('#f-emo', 'emotion typed in B');
  await b.click('[data-action="saveTrade"]');
  await waitForToast(b, 'Trade saved! ✓');
  assert.equal(await b.locator('#modal h3:has-text("Profile changed in another window")').count(), 0);
  const [saved] = await storedTrades(app);
  assert.equal(saved.lessons, 'lesson saved in A');
  assert.equal(saved.emotion, 'emotion typed in B');
});

test('two windows each editing a different trade both save: the later save builds on the earlier, with no conflict', async () => {
  const trade = (id, lessons) => ({ id, pair: 'EURUSD', date: '2026-03-02', day: 'Monday', result: 'Win', lessons, linkedIds: [], charts: {} });
  const { app, open } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [trade('t1', 'one'), trade('t2', 'two')] },
  });
  const a = await open();
  const b = await open();
  await openInEditor(b, 't2');
  await openInEditor(a, 't1');
  await a.fill('#f-les', 'saved in A');
  await a.click('[data-action="saveTrade"]');
  await waitForToast(a, 'Trade saved! ✓');
  await b.fill('#f-les', 'saved in B');
  await b.click('[data-action="saveTrade"]');
  await waitForToast(b, 'Trade saved! ✓');
  assert.equal(await b.locator('#modal h3:has-text("Profile changed in another window")').count(), 0);
  assert.deepEqual((await storedTrades(app)).map((t) => t.lessons), ['saved in A', 'saved in B']);
});

test('a reflection box left with the caret in it shows what another window wrote since, and the next key builds on it', async () => {
  const { app, a, b } = await twoWindowsOnOneTrade();
  const reflections = async () => (await readJson(join(app, 'data/profiles/p1.json'))).weeklyReflections;
  for (const page of [a, b]) {
    await page.bringToFront();
    await page.click('.tab[data-view="weekly"]');
    await page.waitForSelector('.weekly-reflection-text');
  }
  await a.bringToFront();
  await a.fill('.weekly-reflection-text', 'calm week');
  await a.keyboard.press('Tab');
  await pollUntil(async () => (await reflections())?.['2026-03-02'] === 'calm week', 'the reflection typed in A to be saved');
  // The trader goes back into A's box, then writes in B with the caret left there.
  await a.focus('.weekly-reflection-text');
  await a.keyboard.press('End');

  await b.bringToFront();
  await b.waitForFunction(() => document.querySelector('.weekly-reflection-text').value === 'calm week');
  await b.focus('.weekly-reflection-text');
  await b.keyboard.press('End');
  await b.keyboard.type(', from B');
  await b.keyboard.press('Tab');
  await b.click('[data-action="toggleWeeklyTradeStar"][data-trade-id="t1"]');
  await pollUntil(async () => (await readJson(join(app, 'data/profiles/p1.json'))).trades[0].starred === true, 'the star set in B to be saved');

  await a.bringToFront();
  await a.waitForFunction(() => document.querySelector('.weekly-reflection-text').value === 'calm week, from B');
  await a.keyboard.press('End');
  await a.keyboard.type(', then A');
  await pollUntil(async () => (await reflections())['2026-03-02'] === 'calm week, from B, then A', 'A\'s key to be saved over B\'s text');
  // Leaving the box draws what was held back under the caret; the focus stays where the key took it.
  await a.keyboard.press('Shift+Tab');
  await a.waitForSelector('[data-action="toggleWeeklyTradeStar"][data-trade-id="t1"][aria-pressed="true"]');
  assert.equal(await a.inputValue('.weekly-reflection-text'), 'calm week, from B, then A');
  assert.equal(await a.evaluate(() => document.activeElement?.dataset.action), 'insertReflectionPreset');
});
