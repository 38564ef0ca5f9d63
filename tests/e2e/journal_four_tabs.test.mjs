// Four tabs of one profile, each starring only its own trades as fast as the page takes the clicks:
// the host takes every star as an edit of its own trade, so no save meets a conflict, no copy is
// kept and no dialog opens, and every star ends as its last toggle left it.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const TABS = 4;
const OWNED = 50;
const TOGGLES = 250;

const trades = Array.from({ length: TABS * OWNED }, (_, i) => ({
  id: `t${i}`, date: '2024-02-06', day: 'Tuesday', result: 'Win', pair: 'EURUSD', direction: 'Long', notes: 'n'.repeat(80),
}));

// Tab `tab` toggles its trades in a fixed but uneven order, so trades end starred and not.
const toggledIds = (tab) => Array.from({ length: TOGGLES }, (_, k) => `t${tab * OWNED + ((k * 7 + (k >> 4)) % OWNED)}`);

test('four tabs starring their own trades at full speed: no conflict copy, no dialog, every star as its last toggle left it', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades },
  });
  const pages = [];
  for (let tab = 0; tab < TABS; tab += 1) {
    const page = await open();
    await page.waitForSelector('.trade-card');
    pages.push(page);
  }
  const expected = new Map(trades.map((trade) => [trade.id, false]));
  for (let tab = 0; tab < TABS; tab += 1) {
    for (const id of toggledIds(tab)) expected.set(id, !expected.get(id));
  }

  // Each click is taken by the page and the next follows in the next task, all four tabs at once.
  await Promise.all(pages.map((page, tab) => page.evaluate(async (ids) => {
    const saves = [];
    for (const id of ids) {
      saves.push(window.qm.app.runAction('toggleStar', { dataset: { tradeId: id } }));
      await new Promise((resolve) => { setTimeout(resolve, 0); });
    }
    await Promise.all(saves);
  }, toggledIds(tab))));

  const starred = (doc) => Object.fromEntries(doc.trades.map((trade) => [trade.id, trade.starred === true]));
  const wanted = Object.fromEntries(expected);
  await pollUntil(async () => {
    const doc = await readJson(join(app, 'data/profiles/p1.json')).catch(() => null);
    return doc && JSON.stringify(starred(doc)) === JSON.stringify(wanted);
  }, 'every star on disk as its last toggle left it', { timeoutMs: 60_000 }).catch(async (error) => {
    const doc = await readJson(join(app, 'data/profiles/p1.json'));
    assert.deepEqual(starred(doc), wanted, String(error));
  });
  const copies = (await readdir(join(app, 'data/profiles'))).filter((name) => name.includes('.conflict-'));
  assert.deepEqual(copies, [], 'no conflict copy');
  for (const page of pages) {
    assert.equal(await page.evaluate(() => document.querySelector('.profile-conflict-text')?.textContent ?? null), null, 'no conflict dialog');
    // Each tab shows what the others starred too.
    await page.waitForFunction((want) => {
      const state = window.qm.profiles.profileState.trades;
      return state.every((trade) => (trade.starred === true) === want[trade.id]);
    }, wanted, { timeout: 60_000 });
  }
});
