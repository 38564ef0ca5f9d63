// Closing the journal never loses an edit typed in `main`: a normal close saves it before the host
// ends, and a host killed outright finds it again at the next start, the edits of two tabs both.
// Browser mode, real host.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { openAppPage, pollUntil, startHost } from './harness.mjs';
import { booted, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const seed = {
  'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [] },
};

const draftSaved = (page) =>
  page.waitForFunction(() => document.getElementById('trade-draft-status')?.textContent === 'Draft saved locally');

async function typeInNewTrade(page, pair) {
  await page.click('#new-trade-btn');
  await page.waitForSelector('#trade-pair');
  await page.fill('#trade-pair', pair);
}

// After a restart on the same data folder: the typed pair is in the stored draft and the journal
// offers it.
async function assertEditOffered(started, pair) {
  const host = await startHost({ dataDir: started.data.xdg });
  try {
    const draft = await readJson(join(started.app, 'data/trade_draft.json'));
    assert.equal(draft.profileId, 'p1');
    assert.equal(draft.trade.pair, pair);
    const page = await booted(await openAppPage(started.browser, host));
    await page.waitForSelector('#modal h3:text-is("Unfinished trade found")');
    await page.click('#modal [data-action="restoreStartupDraft"]');
    await page.waitForSelector('#trade-pair');
    assert.equal(await page.inputValue('#trade-pair'), pair);
  } finally {
    await host.stop();
  }
}

test('closing main right after typing saves the edit before the host ends with 0', async () => {
  const started = await startSeeded(seed);
  const page = await started.open();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  await typeInNewTrade(page, 'QUITPAIR');
  // The draft's own autosave waits 800 ms after typing; the close comes at once.
  page.evaluate(() => window.quillmarkBridge.closeWindow('main')).catch(() => {});
  assert.equal(await started.host.exited, 0);
  assert.ok(!logs.some((line) => line.includes('Silent quit is waiting')), logs.join('\n'));
  await assertEditOffered(started, 'QUITPAIR');
});

test('a host killed with SIGKILL while a trade edit is unsaved finds the edit again at the next start', async () => {
  const started = await startSeeded(seed);
  const page = await started.open();
  await typeInNewTrade(page, 'KILLPAIR');
  // The trade itself is never saved; only the editor's draft reaches the disk.
  await page.waitForFunction(() => document.getElementById('trade-draft-status')?.textContent === 'Draft saved locally');
  await started.host.kill();
  await assertEditOffered(started, 'KILLPAIR');
  assert.deepEqual((await readJson(join(started.app, 'data/profiles/p1.json'))).trades, []);
});

// Main with one saved trade (t1), opened in two tabs.
async function twoTabsOnOneSavedTrade() {
  const started = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [{ id: 't1', pair: 'EURUSD', date: '2026-03-02', day: 'Monday', result: 'Win', lessons: '', linkedIds: [], charts: {} }] },
  });
  const a = await started.open();
  const b = await started.open();
  return { started, a, b };
}

test('two windows: the edit left open in one is found after SIGKILL though the other window drafted and saved a trade since', async () => {
  const { started, a, b } = await twoTabsOnOneSavedTrade();
  await a.bringToFront();
  await a.click('.trade-card[data-trade-id="t1"]');
  await a.waitForSelector('#f-les');
  await a.fill('#f-les', 'lesson typed in A');
  await a.waitForFunction(() => document.getElementById('trade-draft-status')?.textContent === 'Draft saved locally');

  // The one draft document now holds B's new trade, and B's save deletes it.
  await b.bringToFront();
  await typeInNewTrade(b, 'GBPUSD');
  await b.waitForFunction(() => document.getElementById('trade-draft-status')?.textContent === 'Draft saved locally');
  await b.click('[data-action="saveTrade"]');
  await b.waitForFunction(() => document.getElementById('toast')?.textContent === 'Trade saved! ✓');
  const draftFile = join(started.app, 'data/trade_draft.json');
  await pollUntil(async () => (await readJson(draftFile).catch(() => null))?.trade?.lessons === 'lesson typed in A',
    'A to write its draft again');
  // The file is written before the page hears that it was: its status says so once the answer is in.
  await a.waitForFunction(() => document.getElementById('trade-draft-status')?.textContent === 'Draft saved locally');

  await started.host.kill();
  const host = await startHost({ dataDir: started.data.xdg });
  try {
    const page = await booted(await openAppPage(started.browser, host));
    await page.waitForSelector('#modal h3:text-is("Unfinished trade found")');
    await page.click('#modal [data-action="restoreStartupDraft"]');
    await page.waitForSelector('.trade-editor[data-trade-id="t1"]');
    assert.equal(await page.inputValue('#f-les'), 'lesson typed in A');
  } finally {
    await host.stop();
  }
});

// The edit the open editor holds: a new trade by its pair, trade t1 by its lessons.
async function editorEdit(page) {
  await page.waitForSelector('.trade-editor');
  const id = await page.getAttribute('.trade-editor', 'data-trade-id');
  return id === 't1' ? `t1: ${await page.inputValue('#f-les')}` : `new trade: ${await page.inputValue('#trade-pair')}`;
}

// How the host ends while both tabs hold their edits: killed, or quit by closing main (every tab saves its draft).
const endings = [
  { name: 'SIGKILL', end: (started) => started.host.kill() },
  {
    name: 'closing main',
    end: async (started, main) => {
      main.evaluate(() => window.quillmarkBridge.closeWindow('main')).catch(() => {});
      assert.equal(await started.host.exited, 0);
    },
  },
];

for (const ending of endings) {
  test(`two tabs each with an unsaved edit: after ${ending.name} both edits are offered at the next start and restore`, () => bothTabEditsComeBack(ending));
}

async function bothTabEditsComeBack({ end }) {
  const { started, a, b } = await twoTabsOnOneSavedTrade();
  await a.bringToFront();
  await typeInNewTrade(a, 'NEWPAIR');
  await draftSaved(a);
  await b.bringToFront();
  await b.click('.trade-card[data-trade-id="t1"]');
  await b.waitForSelector('#f-les');
  await b.fill('#f-les', 'lesson typed in B');
  await draftSaved(b);

  await end(started, a);
  const host = await startHost({ dataDir: started.data.xdg });
  try {
    const page = await booted(await openAppPage(started.browser, host));
    // The draft left in trade_draft is offered first; the other comes once that trade is saved.
    await page.waitForSelector('#modal h3:text-is("Unfinished trade found")');
    await page.click('#modal [data-action="restoreStartupDraft"]');
    const first = await editorEdit(page);
    await page.click('[data-action="saveTrade"]');
    const next = first.startsWith('t1') ? 'Restore unsaved trade?' : 'Restore unsaved edits?';
    await page.waitForSelector(`#modal h3:text-is("${next}")`);
    await page.click('#modal [data-action="journalDraftRestore"]');
    const second = await editorEdit(page);
    assert.deepEqual([first, second].sort(), ['new trade: NEWPAIR', 't1: lesson typed in B']);

    // The restored draft is the editor's draft now, in trade_draft, and no window's own draft document is left.
    const dataFolder = join(started.app, 'data');
    await pollUntil(async () => (await readdir(dataFolder)).filter((name) => name.startsWith('trade_draft_')).length === 0,
      'the restored draft\'s own document to go');
    const { tradeId, trade } = await readJson(join(dataFolder, 'trade_draft.json'));
    assert.equal(tradeId === 't1' ? `t1: ${trade.lessons}` : `new trade: ${trade.pair}`, second);
  } finally {
    await host.stop();
  }
}

test('a draft put off at the start is neither deleted nor written over by another trade\'s edit, and is offered again after SIGKILL', async () => {
  const putOff = { id: 'x1', pair: 'PUTOFF', date: '2026-03-03', day: 'Tuesday', result: 'Win', lessons: '', linkedIds: [], charts: {} };
  const started = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [{ id: 't1', pair: 'EURUSD', date: '2026-03-02', day: 'Monday', result: 'Win', lessons: '', linkedIds: [], charts: {} }] },
    'data/trade_draft.json': { profileId: 'p1', isNew: true, tradeId: 'x1', savedAt: Date.now(), trade: putOff },
  });
  const dataFolder = join(started.app, 'data');
  const page = await started.open();
  await page.waitForSelector('#modal h3:text-is("Unfinished trade found")');
  await page.click('#modal button:text-is("Not now")');

  // Another trade opened and left unchanged: its Back used to delete the draft put off.
  await page.click('.trade-card[data-trade-id="t1"]');
  await page.waitForSelector('#f-les');
  await page.click('.ed-top [data-action="cancelTradeEdit"]');
  await page.waitForSelector('.trade-card[data-trade-id="t1"]');
  // Edited: its draft used to be written over the one put off.
  await page.click('.trade-card[data-trade-id="t1"]');
  await page.waitForSelector('#f-les');
  await page.fill('#f-les', 'lesson on t1');
  await draftSaved(page);
  assert.equal((await readJson(join(dataFolder, 'trade_draft.json'))).trade.pair, 'PUTOFF');
  const own = (await readdir(dataFolder)).filter((name) => name.startsWith('trade_draft_'));
  assert.equal(own.length, 1, own.join(', '));
  assert.equal((await readJson(join(dataFolder, own[0]))).trade.lessons, 'lesson on t1');

  await started.host.kill();
  await assertEditOffered(started, 'PUTOFF');
});
