// The journal screens in headless Chromium against the real host: recording a trade with pasted
// screenshots, the save race, safe deletion (also when the save fails), selection and the draft
// offered back after the host was killed.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { launchBrowser, openAppPage, startHost } from './harness.mjs';
import { booted, exists, journalEntry, readJson, seededDataDir, startSeeded } from './profile_fixtures.mjs';

const SAVE_RACE = 'Saved the earlier changes. Newer edits remain open; save again to keep them.';

const waitForToast = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById('toast')?.textContent === wanted, text);

// Pastes a small PNG of one colour through the page's own paste handling.
async function pasteImage(page, color) {
  await page.evaluate(async (fill) => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 8, height: 8 });
    const context = canvas.getContext('2d');
    context.fillStyle = fill;
    context.fillRect(0, 0, 8, 8);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, color);
}

async function until(check, what) {
  for (let i = 0; i < 100; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const trade = (id, extra = {}) => ({ id, pair: 'EURUSD', date: '2026-03-02', result: 'Win', linkedIds: [], charts: {}, ...extra });

test('a new user records a trade with two pasted screenshots and finds it again after a reload', async () => {
  const { app, open } = await startSeeded({ 'data/global.json': { onboardingSeen: true } });
  const page = await open();
  await page.click('.profile-new');
  await page.click('#modal >> text=Live Journal');
  await page.fill('#profile-name-input', 'Gold');
  await page.click('#modal button:has-text("Create Live Journal")');
  await page.click('#new-trade-btn');
  await page.fill('#trade-pair', 'eurusd');
  await page.click('[data-field="result"][data-value="Win"]');
  await page.click('[data-field="direction"][data-value="Long"]');
  await page.fill('textarea[data-field="mainConf"]', 'Clean break of structure');
  await page.click('[data-action="activateZone"][data-slot="executed"]');
  await pasteImage(page, '#d33');
  await page.waitForSelector('.slot[data-slot-id="executed"] img');
  await page.click('[data-action="activateZone"][data-slot="annotated"]');
  await pasteImage(page, '#3d3');
  await page.waitForSelector('.slot[data-slot-id="annotated"] img');
  await page.click('[data-action="saveTrade"]');
  await waitForToast(page, 'Trade saved! ✓');
  await page.waitForSelector('.trade-card');

  const global = await readJson(join(app, 'data/global.json'));
  const profileId = global.activeProfileId;
  const path = join(app, 'data/profiles', `${profileId}.json`);
  await until(async () => (await readJson(path)).trades?.length === 1, 'the saved trade');
  const text = await readFile(path, 'utf8');
  assert.ok(!text.includes('base64'), 'the profile holds file paths, not image data');
  const [saved] = JSON.parse(text).trades;
  assert.equal(saved.pair, 'EURUSD');
  assert.equal(saved.result, 'Win');
  assert.equal(saved.direction, 'Long');
  assert.equal(saved.mainConf, 'Clean break of structure');
  assert.match(saved.charts.executed.img, /^file:/);
  const folder = join(app, 'screenshots', profileId, saved.id);
  const files = (await readdir(folder)).sort();
  assert.equal(files.length, 2);
  for (const file of files) {
    const [, hash] = /^(?:executed|annotated_0)-([0-9a-f]{64})\.png$/.exec(file) ?? [];
    assert.ok(hash, file);
    assert.equal(createHash('sha256').update(await readFile(join(folder, file))).digest('hex'), hash);
  }

  await page.reload();
  await booted(page);
  await page.click('.trade-card');
  await page.waitForSelector('.slot[data-slot-id="annotated"] img');
  const sources = await page.$$eval('.trade-editor .slot img', (images) => images.map((img) => img.getAttribute('src')));
  assert.equal(sources.length, 2);
  for (const src of sources) assert.match(src, /^data:image\/png;base64,/);
  assert.equal(await page.inputValue('textarea[data-field="mainConf"]'), 'Clean break of structure');
  assert.deepEqual(page.pageErrors, []);
});

test('an edit while the save waits for the host keeps the editor open with the newer text', async () => {
  const { open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  await page.click('#new-trade-btn');
  await page.fill('#trade-pair', 'GBPUSD');
  await page.evaluate(() => {
    const bridge = window.qm.profiles.qmStore;
    const setItem = bridge.setItem;
    let release;
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    window.releaseSave = release;
    bridge.setItem = async (...args) => {
      await gate;
      return setItem.apply(bridge, args);
    };
  });
  await page.click('[data-action="saveTrade"]');
  await page.fill('textarea[data-field="lessons"]', 'typed during the save');
  await page.evaluate(() => window.releaseSave());
  await waitForToast(page, SAVE_RACE);
  assert.ok(await page.isVisible('.trade-editor'), 'the editor stays open');
  assert.equal(await page.inputValue('textarea[data-field="lessons"]'), 'typed during the save');
});

test('"All" counts hidden trades; deleting A and B unlinks C in the same write and removes their images', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: [trade('A', { linkedIds: ['C'] }), trade('B', { pair: 'GBPUSD' }), trade('C', { pair: 'USDJPY', linkedIds: ['A'] })],
    },
    'screenshots/p1/A/m1-aa.png': 'png',
    'screenshots/p1/B/m1-bb.png': 'png',
  });
  const page = await open();
  await page.fill('#fs', 'usdjpy');
  await until(async () => (await page.$$('.trade-card')).length === 1, 'the search to hide two trades');
  await page.click('[data-action="toggleSelMode"]');
  await page.click('[data-action="selectAllTrades"]');
  await page.click('[data-action="deleteSelectedTrades"]');
  assert.match(await page.innerText('#modal'), /Delete 3 trades\?/);
  await page.click('#modal >> text=Cancel');
  await page.click('[data-action="clearTradeSelection"]');
  await page.fill('#fs', '');
  await until(async () => (await page.$$('.trade-card')).length === 3, 'every card');
  await page.click('.trade-card[data-trade-id="A"]');
  await page.click('.trade-card[data-trade-id="B"]');
  await page.click('[data-action="deleteSelectedTrades"]');
  assert.match(await page.innerText('#modal'), /Delete 2 trades\?/);
  await page.click('[data-action="confirmTradeDeletion"]');
  const path = join(app, 'data/profiles/p1.json');
  await until(async () => (await readJson(path)).trades.length === 1, 'the deletion to be saved');
  const [kept] = (await readJson(path)).trades;
  assert.equal(kept.id, 'C');
  assert.deepEqual(kept.linkedIds, []);
  await until(async () => !(await exists(join(app, 'screenshots/p1/A'))) && !(await exists(join(app, 'screenshots/p1/B'))), 'the image folders to go');
});

test('a deletion whose save fails removes nothing, now or at a later retry', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [trade('A')] },
    'screenshots/p1/A/m1-aa.png': 'png',
  }, (folder) => mkdir(join(folder, 'data/profiles/p1.json.tmp'), { recursive: true }));
  const page = await open();
  await page.click('[data-action="askDeleteTrade"][data-trade-id="A"]');
  await page.click('[data-action="confirmTradeDeletion"]');
  await waitForToast(page, 'Trade deletion was not saved. Your trades, balance, and screenshots were kept.');
  assert.equal((await page.$$('.trade-card[data-trade-id="A"]')).length, 1);
  assert.deepEqual((await readJson(join(app, 'data/profiles/p1.json'))).trades.map((t) => t.id), ['A']);
  assert.ok(await exists(join(app, 'screenshots/p1/A/m1-aa.png')));
  const retried = await page.evaluate(() =>
    window.qm.profiles.profiles.queue.failedProfileSnapshots.get('p1')?.trades.map((t) => t.id));
  assert.deepEqual(retried, ['A'], 'the failed-save record holds the trades as they were');
});

test('a draft typed before the host was killed is offered back at the next start', async () => {
  const data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
    'data/profiles/p1.json': { trades: [] },
  });
  const browser = await launchBrowser();
  try {
    let host = await startHost({ dataDir: data.xdg });
    let page = await booted(await openAppPage(browser, host));
    await page.click('#new-trade-btn');
    await page.fill('textarea[data-field="emotion"]', 'calm, waited for the retest');
    await until(async () => (await host.call('read_json', { key: 'trade_draft' }).catch(() => null))?.trade?.emotion === 'calm, waited for the retest', 'the draft on disk');
    await host.kill();
    await page.close();
    host = await startHost({ dataDir: data.xdg });
    try {
      page = await booted(await openAppPage(browser, host));
      await page.waitForSelector('#modal >> text=Unfinished trade found');
      await page.click('#modal >> text=Continue draft');
      assert.equal(await page.inputValue('textarea[data-field="emotion"]'), 'calm, waited for the retest');
    } finally {
      await host.stop();
    }
  } finally {
    await browser.close();
    await data.remove();
  }
});
