// Two windows on one profile, and the migration of an older backtest: saves, conflicts and their
// recovery, refreshes after another window deleted trades or the active profile.
import assert from 'node:assert/strict';
import { mkdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { installTestHooks } from './harness.mjs';
import { booted, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const twoJournals = (trades) => ({
  'data/global.json': { profiles: [journalEntry('p1', 'One'), journalEntry('p2', 'Two')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades, weeklyReflections: {} },
  'data/profiles/p2.json': { trades: [{ id: 'other' }] },
});

const tradeIds = (page) => page.evaluate(() => window.qm.profiles.profileState.trades.map((t) => t.id));

test('an older backtest is backed up before its first write and loads as version 4', async () => {
  const old = { trades: [], backtest: { version: 3, symbol: 'XAUUSD', symbols: ['xauusd', 'XAUUSD', 'eurusd'], balance: 9000 } };
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'Gold', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': old,
  });
  const page = await open();
  const state = await page.evaluate(() => ({ version: window.qm.profiles.profileState.backtestState.version, symbols: window.qm.profiles.profileState.backtestState.symbols }));
  assert.deepEqual(state, { version: 4, symbols: ['XAUUSD', 'EURUSD'] });
  await page.evaluate(() => window.qm.profiles.profiles.saveProfileData());
  const backup = join(app, 'data/migration_backup_p1_before_v4.json');
  assert.deepEqual(await readJson(backup), old);
  assert.ok((await stat(backup)).mtimeMs <= (await stat(join(app, 'data/profiles/p1.json'))).mtimeMs);
  assert.equal((await readJson(join(app, 'data/profiles/p1.json'))).backtest.version, 4);
});

test('a backup that cannot be written blocks every save of the profile', async () => {
  const old = { trades: [{ id: 't1' }], backtest: { version: 3, symbol: 'XAUUSD' } };
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'Gold', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': old,
  }, (dir) => mkdir(join(dir, 'data/migration_backup_p1_before_v4.json'), { recursive: true }));
  const bytes = await readFile(join(app, 'data/profiles/p1.json'));
  const page = await open();
  for (let i = 0; i < 2; i += 1) {
    const outcome = await page.evaluate(() => {
      window.qm.profiles.profileState.trades.push({ id: `new-${Math.random()}` });
      return window.qm.profiles.profiles.saveProfileData().then(() => 'saved', (error) => String(error));
    });
    assert.notEqual(outcome, 'saved');
  }
  assert.deepEqual(await readFile(join(app, 'data/profiles/p1.json')), bytes);
});

test('a conflict is shown with its text, and reloading from disk lets the next save through', async () => {
  const { app, open } = await startSeeded(twoJournals([{ id: 'a' }]));
  const a = await open();
  const b = await open();
  // A trade open in A's editor holds back A's refresh, so B's save reaches A only as a clash.
  await a.click('#new-trade-btn');
  // Both change the same trade's lesson.
  await b.evaluate(() => {
    window.qm.profiles.profileState.trades[0] = { id: 'a', lessons: 'from b' };
    window.qm.profiles.profileState.trades.push({ id: 'from-b' });
    return window.qm.profiles.profiles.saveProfileData();
  });
  await a.evaluate(() => {
    window.qm.profiles.profileState.trades[0] = { id: 'a', lessons: 'from a' };
    return window.qm.profiles.profiles.saveProfileData().catch(() => {});
  });
  const notice = await a.textContent('#modal .profile-conflict-text');
  assert.match(notice, /^Another window saved this profile\. Your pending changes were preserved in .*p1\.conflict-\d+\.json\. Reopen the profile before retrying\.$/);
  await a.click('#modal button:has-text("Reload from disk")');
  await a.waitForFunction(() => window.qm.profiles.profileState.trades.some((t) => t.id === 'from-b'));
  await a.evaluate(() => {
    window.qm.profiles.profileState.trades.push({ id: 'after-reload' });
    return window.qm.profiles.profiles.saveProfileData();
  });
  assert.deepEqual((await readJson(join(app, 'data/profiles/p1.json'))).trades.map((t) => t.id), ['a', 'from-b', 'after-reload']);
});

test('two saves in quick succession land in call order', async () => {
  const { app, open } = await startSeeded(twoJournals([]));
  const page = await open();
  await page.evaluate(() => {
    window.qm.profiles.profileState.weeklyReflections = { w: 'first' };
    const one = window.qm.profiles.profiles.saveProfileData();
    window.qm.profiles.profileState.weeklyReflections = { w: 'second' };
    return Promise.all([one, window.qm.profiles.profiles.saveProfileData()]);
  });
  assert.equal((await readJson(join(app, 'data/profiles/p1.json'))).weeklyReflections.w, 'second');
});

test('trades deleted in another window leave this one without undoing its reflection', async () => {
  const { app, open } = await startSeeded(twoJournals([{ id: 't1' }, { id: 't2' }]));
  const a = await open();
  const b = await open();
  await a.evaluate(() => {
    window.qm.profiles.profileState.weeklyReflections = { '2026-01-12': 'kept' };
    return window.qm.profiles.profiles.saveProfileData();
  });
  await b.evaluate(async () => {
    window.qm.profiles.profileState.trades = window.qm.profiles.profileState.trades.filter((t) => t.id !== 't1');
    await window.qm.profiles.profiles.saveProfileData().catch(() => {});
    await window.quillmarkBridge.emit('quillmark-profile-trades-deleted', { profileId: 'p1', token: 'b-token-1' });
  });
  await a.waitForFunction(() => window.qm.profiles.profileState.trades.map((t) => t.id).join() === 't2');
  const stored = await readJson(join(app, 'data/profiles/p1.json'));
  assert.deepEqual(stored.trades.map((t) => t.id), ['t2']);
  assert.equal(stored.weeklyReflections['2026-01-12'], 'kept');
  assert.deepEqual(await tradeIds(a), ['t2']);
});

test('a window whose active profile was deleted elsewhere takes the profile on disk when focused', async () => {
  const { open } = await startSeeded(twoJournals([{ id: 'a' }]));
  const a = await open();
  const b = await open();
  await b.evaluate(async () => {
    window.qm.profiles.confirmDeleteProfile('p1');
    await window.qm.profiles.profiles.saveGlobal();
  });
  await a.evaluate(() => window.dispatchEvent(new Event('focus')));
  await a.waitForFunction(() => window.qm.profiles.profileState.activeProfileId === 'p2');
  assert.deepEqual(await tradeIds(a), ['other']);
});

test('two windows saving different appearance members at once both keep theirs', async () => {
  const { app, open } = await startSeeded(twoJournals([]));
  const a = await open();
  const b = await open();
  const key = 'quillmark.newTradeChartAppearance.v1';
  await Promise.all([
    a.evaluate((k) => window.qm.charts.saveGlobalChartSetting(k, { grid: true }, {}), key),
    b.evaluate((k) => window.qm.charts.saveGlobalChartSetting(k, { crosshair: 'dotted' }, {}), key),
  ]);
  const stored = await readJson(join(app, 'data/quillmark_chart_preferences_v1.json'));
  assert.deepEqual(stored.appearance, { grid: true, crosshair: 'dotted' });
  await a.waitForFunction((k) => window.qm.charts.readGlobalChartSetting(k, {}).crosshair === 'dotted', key);
});

test('a trade the backtest charts window journaled reaches the main window from disk', async () => {
  const { browser, open } = await startSeeded(twoJournals([{ id: 'a' }]));
  const main = await open();
  const opened = browser.context.waitForEvent('page');
  await main.evaluate(() => window.quillmarkBridge.createWindow('backtest-charts', { query: 'backtest-charts' }));
  const charts = await booted(await opened);
  await installTestHooks(charts);
  await charts.evaluate(async () => {
    const { qmStore } = window.qm.profiles;
    const doc = JSON.parse(qmStore.getItem('quillmark_profile_p1'));
    doc.trades.push({ id: 'journaled' });
    await qmStore.setItem('quillmark_profile_p1', JSON.stringify(doc));
    await window.quillmarkBridge.emit('quillmark-backtest-journal-created', { profileId: 'p1', journalTradeId: 'journaled' });
  });
  await main.waitForFunction(() => window.qm.profiles.profileState.trades.some((t) => t.id === 'journaled'));
  assert.deepEqual(await tradeIds(main), ['a', 'journaled']);
});
