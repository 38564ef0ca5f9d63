// Two windows on one profile: a save in one is announced to the other, which shows it at once;
// an open editor holds its trade through every refresh.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const trade = (id, extra = {}) => ({ id, pair: 'EURUSD', date: '2026-03-02', result: 'Win', linkedIds: [], charts: {}, ...extra });
const seeded = (trades) => ({
  'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
  'data/profiles/p1.json': { trades, weeklyReflections: {} },
});
const waitForToast = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById('toast')?.textContent === wanted, text);

test('a trade saved in one window appears in the other without a focus change or reload', async () => {
  const { open } = await startSeeded(seeded([trade('a')]));
  const a = await open();
  const b = await open();
  await a.waitForSelector('.trade-card');
  const focused = await a.evaluate(() => {
    window.focusEvents = 0;
    window.addEventListener('focus', () => { window.focusEvents += 1; });
    return window.qm.profiles.profileState.trades.length;
  });
  assert.equal(focused, 1);
  await b.click('#new-trade-btn');
  await b.fill('#trade-pair', 'gbpusd');
  await b.click('[data-field="result"][data-value="Loss"]');
  await b.click('[data-action="saveTrade"]');
  await waitForToast(b, 'Trade saved! ✓');
  await a.waitForFunction(() => document.querySelectorAll('.trade-card').length === 2);
  assert.ok(await a.evaluate(() => window.qm.profiles.profileState.trades.some((t) => t.pair === 'GBPUSD')));
  assert.equal(await a.evaluate(() => window.focusEvents), 0);
});

test('a refresh with the editor open keeps what the editor holds, and its save does not write over the other window', async () => {
  const { app, open } = await startSeeded(seeded([trade('a', { mainConf: 'first' })]));
  const a = await open();
  const b = await open();
  await a.click('.trade-card');
  await a.fill('textarea[data-field="mainConf"]', 'typed in a');
  await b.evaluate(() => {
    window.qm.profiles.profileState.trades[0].mainConf = 'saved by b';
    return window.qm.profiles.profiles.saveProfileData();
  });
  await a.evaluate(() => window.dispatchEvent(new Event('focus')));
  await a.evaluate(() => window.qm.profiles.profiles.refreshProfilesAfterWindowFocus());
  assert.equal(await a.inputValue('textarea[data-field="mainConf"]'), 'typed in a');
  assert.equal(await a.evaluate(() => window.qm.profiles.profileState.trades[0].mainConf), 'first');
  await a.click('[data-action="saveTrade"]');
  await waitForToast(a, 'Trade was not saved. Your editor and draft were kept.');
  assert.equal(await a.inputValue('textarea[data-field="mainConf"]'), 'typed in a');
  assert.equal((await readJson(join(app, 'data/profiles/p1.json'))).trades[0].mainConf, 'saved by b');
});
