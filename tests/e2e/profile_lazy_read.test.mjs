// A boot reads only the profile it shows; every other profile is read when it is entered or a
// screen needs it. What another window saved meanwhile is what the later read shows, and a save
// to a profile this window had not read keeps everything stored in it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const trade = (id, pair = 'EURUSD') => ({ id, pair, date: '2026-01-05', result: 'Win', pnl: 10 });
const isUnread = (page, id) => page.evaluate((key) => window.qm.profiles.qmStore.isUnread(key), `quillmark_profile_${id}`);

// Another window's save of a profile: read through its own store, one trade added, written back.
const addTradeFrom = (page, id, added) =>
  page.evaluate(async ([key, entry]) => {
    const { qmStore } = window.qm.profiles;
    const doc = JSON.parse(await qmStore.loadItem(key));
    await qmStore.setItem(key, JSON.stringify({ ...doc, trades: [...doc.trades, entry] }));
  }, [`quillmark_profile_${id}`, added]);

test('profiles not shown at start are read when needed, with what another window saved, and a save to one keeps its data', async () => {
  const { app, host, open } = await startSeeded({
    'data/global.json': {
      onboardingSeen: true, activeProfileId: 'p1',
      profiles: [journalEntry('p1', 'One'), journalEntry('p2', 'Two')],
    },
    'data/profiles/p1.json': { trades: [trade('a1')] },
    'data/profiles/p2.json': { trades: [trade('b1'), trade('b2'), trade('b3')], weeklyReflections: { '2026-W02': 'kept' } },
  });
  // A backtest profile made as the creator makes it, listed before the windows under test start.
  const maker = await open();
  const fields = await maker.evaluate(() => window.qm.backtest.createdBacktestFields(
    { name: 'Back', startDate: '2012-01-01', periodMode: 'automatic', markets: ['XAUUSD'], startingBalance: '25000' },
    { latestDay: window.qm.backtest.latestUsableDay(Date.now()) },
  ));
  await maker.close();
  await host.call('write_json', { key: 'profile_bt', value: { trades: [trade('x1', 'XAUUSD'), trade('x2', 'XAUUSD')], backtest: { version: 4, ...fields } }, expected: null });
  const global = await host.call('read_json', { key: 'global' });
  await host.call('write_json', { key: 'global', value: { ...global, profiles: [...global.profiles, journalEntry('bt', 'Back', 'backtest')] } });

  const page = await open();
  const other = await open();
  assert.equal(await isUnread(page, 'p1'), false, 'the active profile is read at start');
  assert.equal(await isUnread(page, 'p2'), true, 'another profile is not');
  assert.equal(await isUnread(page, 'bt'), true);

  // The second window saves both profiles the first has not read.
  await addTradeFrom(other, 'p2', trade('b4'));
  await addTradeFrom(other, 'bt', trade('x3', 'XAUUSD'));

  // The selector shows the stored counts once it has read them.
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  const meta = (id) => page.textContent(`.profile-card[data-profile-id="${id}"] .profile-card-meta`);
  await page.waitForFunction(() => /4 trades/.test(document.querySelector('.profile-card[data-profile-id="p2"] .profile-card-meta')?.textContent ?? ''));
  assert.equal(await meta('p2'), 'Live journal · 4 trades');
  assert.equal(await meta('bt'), 'Backtesting · 3 trades');

  // The backtest profile is renamed in its edit dialog: its document is written with every trade
  // the other window added kept.
  await page.click('.profile-card[data-profile-id="bt"] [data-action="openRenameProfile"]');
  await page.waitForSelector('#modal h3:has-text("Edit Backtesting Profile")');
  await page.fill('#bt-name', 'Back two');
  await page.click('#bt-create');
  await page.waitForFunction(() => /Profile updated/.test(document.getElementById('toast')?.textContent ?? ''));
  const stored = await readJson(join(app, 'data', 'profiles', 'bt.json'));
  assert.deepEqual(stored.trades.map((t) => t.id), ['x1', 'x2', 'x3']);
  assert.equal(stored.backtest.startingBalance, 25000);

  // Entering the other journal shows exactly what is stored.
  await page.click('.profile-card[data-profile-id="p2"]');
  await page.waitForFunction(() => window.qm.profiles.profileState.activeProfileId === 'p2');
  await page.waitForSelector('.trade-card[data-trade-id="b4"]');
  const shown = await page.evaluate(() => {
    const { profileState } = window.qm.profiles;
    return { trades: profileState.trades.map((t) => t.id), reflections: profileState.weeklyReflections };
  });
  assert.deepEqual(shown, { trades: ['b1', 'b2', 'b3', 'b4'], reflections: { '2026-W02': 'kept' } });
  assert.deepEqual((await readJson(join(app, 'data', 'profiles', 'p2.json'))).trades.map((t) => t.id), ['b1', 'b2', 'b3', 'b4']);
  assert.deepEqual(page.pageErrors ?? [], []);
});
