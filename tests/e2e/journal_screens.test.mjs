// The journal screens in headless Chromium against the real host: recording a trade with pasted
// screenshots, the save race, safe deletion (also when the save fails), selection and the draft
// offered back after the host was killed.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { launchBrowser, openAppPage, pollUntil, refuseNewFilesIn, startHost } from './harness.mjs';
import { drawLevelAndClose } from './image_viewer.mjs';
import { pasteImage } from './paste_image.mjs';
import { booted, exists, journalEntry, readJson, seededDataDir, startSeeded } from './profile_fixtures.mjs';

const SAVE_RACE = 'Saved the earlier changes. Newer edits remain open; save again to keep them.';

const waitForToast = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById('toast')?.textContent === wanted, text);

// A new trade of an empty journal profile, open in the editor with one image pasted into its executed
// slot; answers the page and the image's bytes in base64.
async function newTradeWithPastedImage(color, size = undefined) {
  const { open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  await page.click('#new-trade-btn');
  await page.click('[data-action="activateZone"][data-slot="executed"]');
  return { page, image: await pasteImage(page, color, size) };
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
  await pasteImage(page, '#d33', { width: 8, height: 8 });
  await page.waitForSelector('.slot[data-slot-id="executed"] img');
  await page.click('[data-action="activateZone"][data-slot="annotated"]');
  await pasteImage(page, '#3d3', { width: 8, height: 8 });
  await page.waitForSelector('.slot[data-slot-id="annotated"] img');
  await page.click('[data-action="saveTrade"]');
  await waitForToast(page, 'Trade saved! ✓');
  await page.waitForSelector('.trade-card');

  const global = await readJson(join(app, 'data/global.json'));
  const profileId = global.activeProfileId;
  const path = join(app, 'data/profiles', `${profileId}.json`);
  await pollUntil(async () => (await readJson(path)).trades?.length === 1, 'the saved trade');
  const stored = await readJson(path);
  assert.ok(!JSON.stringify(stored).includes('base64'), 'the profile holds file paths, not image data');
  const [saved] = stored.trades;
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
  // Shown from their stored files by address, each decoded.
  await page.waitForFunction(() => [...document.querySelectorAll('.trade-editor .slot img')].every((img) => img.naturalWidth > 0));
  const sources = await page.$$eval('.trade-editor .slot img', (images) => images.map((img) => img.getAttribute('src')));
  assert.equal(sources.length, 2);
  for (const src of sources) assert.match(src, /^\/_qm\/image\/p_[^/]+\/[^/]+\/[a-z_0-9]+-[0-9a-f]{64}\.png$/);
  assert.equal(await page.inputValue('textarea[data-field="mainConf"]'), 'Clean break of structure');

  // A card's Analyze opens the same trade with the AI request box in view and focused.
  await page.click('.ed-top [data-action="cancelTradeEdit"]');
  await page.click('.trade-card [data-action="analyzeTrade"]');
  await pollUntil(() => page.evaluate(() => document.activeElement?.id === 'req-prompt-input'), 'the AI request box to take the focus');
  assert.equal(await page.inputValue('textarea[data-field="mainConf"]'), 'Clean break of structure');
  assert.deepEqual(page.pageErrors, []);
});

test('an edit while the save waits for the host keeps the editor open with the newer text and the draft', async () => {
  const { host, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  await page.click('#new-trade-btn');
  await page.fill('#trade-pair', 'GBPUSD');
  await page.evaluate(() => {
    const bridge = window.qm.profiles.qmStore;
    let release;
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    window.releaseSave = release;
    // A whole save and an entry edit both wait at the gate.
    for (const name of ['setItem', 'editItem']) {
      const write = bridge[name];
      bridge[name] = async (...args) => {
        await gate;
        return write.apply(bridge, args);
      };
    }
  });
  await page.click('[data-action="saveTrade"]');
  await page.fill('textarea[data-field="lessons"]', 'typed during the save');
  await page.evaluate(() => window.releaseSave());
  await waitForToast(page, SAVE_RACE);
  assert.ok(await page.isVisible('.trade-editor'), 'the editor stays open');
  assert.equal(await page.inputValue('textarea[data-field="lessons"]'), 'typed during the save');
  await pollUntil(async () => (await host.call('read_json', { key: 'trade_draft' }).catch(() => null))?.trade?.lessons === 'typed during the save', 'the draft with the newer text');
});

test('"All" counts the trades a filter hides; deleting A and B unlinks C in the same write and removes their images', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: [trade('A', { linkedIds: ['C'] }), trade('B', { pair: 'GBPUSD' }), trade('C', { pair: 'USDJPY', linkedIds: ['A'] })],
    },
    'screenshots/p1/A/m1-aa.png': 'png',
    'screenshots/p1/B/m1-bb.png': 'png',
  });
  const page = await open();
  await page.click('#journal-filters-btn');
  await page.check('#modal input[data-category="pair"][data-value="USDJPY"]');
  await page.click('#modal >> text=Done');
  await pollUntil(async () => (await page.$$('.trade-card')).length === 1, 'the filter to hide two trades');
  assert.equal(await page.innerText('#journal-filters-btn'), 'Filters (1)');
  await page.click('[data-action="toggleSelMode"]');
  await page.click('[data-action="selectAllTrades"]');
  await page.click('[data-action="deleteSelectedTrades"]');
  assert.match(await page.innerText('#modal'), /Delete 3 trades\?/);
  await page.click('#modal >> text=Cancel');
  await page.click('[data-action="clearTradeSelection"]');
  await page.click('#journal-filters-btn');
  await page.click('#modal >> text=Clear all');
  await page.click('#modal >> text=Done');
  await pollUntil(async () => (await page.$$('.trade-card')).length === 3, 'every card');
  await page.click('.trade-card[data-trade-id="A"]');
  await page.click('.trade-card[data-trade-id="B"]');
  await page.click('[data-action="deleteSelectedTrades"]');
  assert.match(await page.innerText('#modal'), /Delete 2 trades\?/);
  await page.click('[data-action="confirmTradeDeletion"]');
  await waitForToast(page, 'Deleted');
  assert.equal(await page.$('.sel-bar'), null, 'the selection mode ends');
  const path = join(app, 'data/profiles/p1.json');
  await pollUntil(async () => (await readJson(path)).trades.length === 1, 'the deletion to be saved');
  const [kept] = (await readJson(path)).trades;
  assert.equal(kept.id, 'C');
  assert.deepEqual(kept.linkedIds, []);
  await pollUntil(async () => !(await exists(join(app, 'screenshots/p1/A'))) && !(await exists(join(app, 'screenshots/p1/B'))), 'the image folders to go');
});

test('a deletion whose save fails removes nothing, now or at a later retry', async () => {
  let allowWrites;
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [trade('A')] },
    'screenshots/p1/A/m1-aa.png': 'png',
  }, async (folder) => {
    allowWrites = await refuseNewFilesIn(join(folder, 'data/profiles'));
  });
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

  // The disk recovers; the backup export's retry of failed saves writes the kept trades, not the deletion.
  await allowWrites();
  await page.evaluate(() => {
    const { profiles, profileState } = window.qm.profiles;
    return profiles.prepareProfileSavesForBackup(profileState.profiles);
  });
  assert.equal(await page.evaluate(() => window.qm.profiles.profiles.failedProfileSaves.has('p1')), false);
  assert.deepEqual((await readJson(join(app, 'data/profiles/p1.json'))).trades.map((t) => t.id), ['A']);
  assert.ok(await exists(join(app, 'screenshots/p1/A/m1-aa.png')));
  assert.equal((await page.$$('.trade-card[data-trade-id="A"]')).length, 1);
});

test('a reload right after typing offers the edit back with the image pasted before it', async () => {
  const { page, image } = await newTradeWithPastedImage('#c63');
  await page.waitForFunction(() => document.getElementById('trade-draft-status')?.textContent === 'Draft saved locally');
  // The draft's write waits for a pause in the typing; the page goes before it.
  await page.fill('textarea[data-field="emotion"]', 'typed just before the reload');
  await page.reload();
  await booted(page);
  await page.waitForSelector('#modal >> text=Unfinished trade found');
  await page.click('#modal >> text=Continue draft');
  await waitForToast(page, 'Draft restored');
  assert.equal(await page.inputValue('textarea[data-field="emotion"]'), 'typed just before the reload');
  assert.equal(await page.getAttribute('.slot[data-slot-id="executed"] img', 'src'), `data:image/png;base64,${image}`);
});

// How the app ends with an image pasted and text typed into a new trade: killed once the draft is on disk,
// or main closed right after the typing (the quit writes the draft itself, its image as data too).
const draftEndings = [
  {
    name: 'a kill of the host (SIGKILL) once the draft is on disk',
    end: async (host, page, image) => {
      const draftOnDisk = async () => {
        const draft = await host.call('read_json', { key: 'trade_draft' }).catch(() => null);
        return draft?.trade?.emotion === 'calm, waited for the retest' && draft.trade.charts?.executed?.img?.endsWith(image);
      };
      await pollUntil(draftOnDisk, 'the draft with its text and image on disk');
      await host.kill();
    },
  },
  {
    name: 'a close of main right after the typing',
    end: async (host, page) => {
      page.evaluate(() => window.quillmarkBridge.closeWindow('main')).catch(() => {});
      assert.equal(await host.exited, 0);
    },
  },
];

for (const ending of draftEndings) {
  test(`a draft typed before ${ending.name} is offered back at the next start with its text and image`, () => draftComesBackAfter(ending));
}

async function draftComesBackAfter({ end }) {
  const data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
    'data/profiles/p1.json': { trades: [] },
  });
  const browser = await launchBrowser();
  try {
    let host = await startHost({ dataDir: data.xdg });
    let page = await booted(await openAppPage(browser, host));
    await page.click('#new-trade-btn');
    await page.click('[data-action="activateZone"][data-slot="executed"]');
    const image = await pasteImage(page, '#36c');
    await page.waitForSelector('.slot[data-slot-id="executed"] img');
    await page.fill('textarea[data-field="emotion"]', 'calm, waited for the retest');
    await end(host, page, image);
    await page.close();
    host = await startHost({ dataDir: data.xdg });
    try {
      page = await booted(await openAppPage(browser, host));
      await page.waitForSelector('#modal >> text=Unfinished trade found');
      // The offer's three buttons stand on one row of its box.
      const rows = await page.$$eval('#modal .modal-actions .btn', (buttons) => new Set(buttons.map((b) => Math.round(b.getBoundingClientRect().top))).size);
      assert.equal(rows, 1, 'the draft offer\'s buttons do not wrap');
      await page.click('#modal >> text=Continue draft');
      await waitForToast(page, 'Draft restored');
      assert.equal(await page.inputValue('textarea[data-field="emotion"]'), 'calm, waited for the retest');
      assert.equal(await page.getAttribute('.slot[data-slot-id="executed"] img', 'src'), `data:image/png;base64,${image}`);
    } finally {
      await host.stop();
    }
  } finally {
    await browser.close();
    await data.remove();
  }
}

// Draws a horizontal line at `y` (a fraction of the image's height) on one image of the annotated gallery.
async function drawLineOn(page, index, y) {
  await page.click(`button[data-action="openSlotViewer"][data-slot="annotated"][data-index="${index}"]`);
  await page.waitForFunction(() => document.querySelector('.iv-canvas')?.width > 1);
  await drawLevelAndClose(page, y);
}

const galleryCount = (page, n) => page.waitForFunction((count) => document.querySelectorAll('.slot[data-slot-id="annotated"] .shot').length === count, n);

test('annotated gallery: each image keeps its own drawing through removal, replace-when-full, saving and reloading', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  await page.click('#new-trade-btn');
  await page.fill('#trade-pair', 'XAUUSD');
  await page.click('[data-action="activateZone"][data-slot="annotated"]');
  const colors = ['#c00', '#0c0', '#00c', '#cc0', '#0cc', '#c0c', '#888'];
  const lineAt = (color) => (1 + colors.indexOf(color)) / 10;
  const hashOf = new Map();
  const paste = async (color) => {
    hashOf.set(createHash('sha256').update(Buffer.from(await pasteImage(page, color), 'base64')).digest('hex'), color);
  };
  for (const [i, color] of colors.slice(0, 5).entries()) {
    await paste(color);
    await galleryCount(page, i + 1);
  }
  for (const [i, color] of colors.slice(0, 5).entries()) await drawLineOn(page, i, lineAt(color));

  await page.click('button[data-action="removeSlotImage"][data-slot="annotated"][data-index="0"]');
  await galleryCount(page, 4);
  await paste(colors[5]);
  await galleryCount(page, 5);
  await drawLineOn(page, 4, lineAt(colors[5]));
  await paste(colors[6]);
  await page.click('[data-action="confirmImageOverwrite"]');
  await page.waitForFunction(() => document.querySelectorAll('.shot-overlay[data-count]').length === 5);
  // In the editor: the overlays count one drawing on the four older images, none on the new one.
  const overlays = await page.$$eval('.slot[data-slot-id="annotated"] .shot-overlay', (all) => all.map((c) => c.dataset.count));
  assert.deepEqual(overlays, ['1', '1', '1', '1', '0']);

  await page.click('[data-action="saveTrade"]');
  await waitForToast(page, 'Trade saved! ✓');
  const path = join(app, 'data/profiles/p1.json');
  await pollUntil(async () => (await readJson(path)).trades?.length === 1, 'the saved trade');
  const [saved] = (await readJson(path)).trades;
  const gallery = saved.charts.annotated;
  const stored = gallery.persistedPaths.map((p, i) => {
    const color = hashOf.get(/([0-9a-f]{64})\.png$/.exec(p)?.[1]);
    return [color, gallery.annotationsByImage[i].map((a) => Number(a.y.toFixed(3)))];
  });
  assert.deepEqual(stored, [
    [colors[2], [lineAt(colors[2])]],
    [colors[3], [lineAt(colors[3])]],
    [colors[4], [lineAt(colors[4])]],
    [colors[5], [lineAt(colors[5])]],
    [colors[6], []],
  ]);

  await page.reload();
  await booted(page);
  await page.click('.trade-card');
  await galleryCount(page, 5);
  for (const [i, [, lines]] of stored.entries()) {
    await page.click(`button[data-action="openSlotViewer"][data-slot="annotated"][data-index="${i}"]`);
    await page.waitForSelector(`.iv-canvas[data-count="${lines.length}"]`);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#image-viewer', { state: 'detached' });
  }
  assert.deepEqual(page.pageErrors, []);
});

// Three closed simulated executions (+100, −50, +201) on 10,000 and their journal trades.
function backtestProfile() {
  const closed = (n, side, openedAt, closedAt, netPnl, balanceBeforeEntry) => ({
    id: `pos_${n}`, symbol: 'XAUUSD', side, status: 'closed', quantity: 1, initialQuantity: 1, entry: 2000, exit: 2001,
    orderId: `ord_${n}`, openedAt, closedAt, netPnl, balanceBeforeEntry, balanceAfter: balanceBeforeEntry + netPnl,
    journalTradeId: `btj_pos_${n}`, journalDetached: false,
  });
  const positions = [closed(1, 'buy', 1000, 2000, 100, 10000), closed(2, 'sell', 2500, 3000, -50, 10100), closed(3, 'buy', 3000, 4000, 201, 10050)];
  const trades = positions.map((p) => {
    const percent = (p.netPnl / p.balanceBeforeEntry) * 100;
    const label = `${percent >= 0 ? '+' : '-'}${Math.abs(percent).toFixed(2)}%`;
    return {
      id: p.journalTradeId, pair: 'XAUUSD', date: '2024-01-08', result: p.netPnl > 0 ? 'Win' : 'Loss', percentGain: label, linkedIds: [], charts: {},
      simulation: {
        source: 'simulated-backtest', executionId: p.id, symbol: 'XAUUSD', nyDate: '2024-01-08', result: p.netPnl > 0 ? 'Win' : 'Loss',
        direction: p.side === 'buy' ? 'Long' : 'Short', netPnl: p.netPnl, balanceBeforeEntry: p.balanceBeforeEntry,
        balanceAfter: p.balanceAfter, percentGain: percent, percentGainLabel: label, openedAt: p.openedAt, closedAt: p.closedAt,
      },
    };
  });
  const backtest = {
    version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD'], startDate: '2024-01-01', endDate: '2024-12-31', startingBalance: 10000,
    balance: 10251, currency: 'USD', replayCursorTime: 4600, chartTimeframe: '5m',
    orders: positions.map((p) => ({ id: p.orderId, status: 'filled', symbol: 'XAUUSD' })), positions: [], closedPositions: positions,
    ledger: positions.map((p, i) => ({ id: `evt_${i}`, type: 'position-closed', positionId: p.id, orderId: p.orderId })),
  };
  return { trades, backtest };
}

test('deleting the middle of three simulated trades reverses its P&L in the stored backtest and relabels the later trade', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('b1', 'Gold test', 'backtest')], activeProfileId: 'b1', onboardingSeen: true },
    'data/profiles/b1.json': backtestProfile(),
  });
  const page = await open();
  await page.click('[data-action="askDeleteTrade"][data-trade-id="btj_pos_2"]');
  assert.match(await page.innerText('#modal'), /Delete this trade\?/);
  await page.click('[data-action="confirmTradeDeletion"]');
  await waitForToast(page, 'Trade deleted');
  const path = join(app, 'data/profiles/b1.json');
  await pollUntil(async () => (await readJson(path)).trades.length === 2, 'the deletion to be saved');
  const doc = await readJson(path);
  assert.equal(doc.backtest.balance, 10301);
  assert.deepEqual(doc.backtest.closedPositions.map((p) => [p.id, p.balanceBeforeEntry, p.balanceAfter]), [
    ['pos_1', 10000, 10100],
    ['pos_3', 10100, 10301],
  ]);
  assert.deepEqual(doc.backtest.orders.map((o) => o.id), ['ord_1', 'ord_3']);
  assert.deepEqual(doc.trades.map((t) => [t.id, t.percentGain, t.simulation.percentGainLabel, t.simulation.balanceBeforeEntry, t.simulation.balanceAfter]), [
    ['btj_pos_1', '+1.00%', '+1.00%', 10000, 10100],
    ['btj_pos_3', '+1.99%', '+1.99%', 10100, 10301],
  ]);
  const voided = doc.backtest.ledger.at(-1);
  assert.equal(voided.type, 'trade-voided');
  assert.equal(voided.symbol, 'XAUUSD');
  assert.match(voided.detail, /^Removed Short execution and linked journal entry; reversed .*50\.00 net P&L\.$/);
  assert.deepEqual(doc.backtest.ledger.slice(0, -1).map((e) => e.positionId), ['pos_1', 'pos_3']);
});

test('a backtest profile in euros: the calendar\'s "P&L" switch shows each day\'s net P&L in euros, is saved, and no figure says dollars', async () => {
  const profile = backtestProfile();
  profile.backtest.currency = 'EUR';
  const { app, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('b1', 'Euro test', 'backtest')], activeProfileId: 'b1', onboardingSeen: true },
    'data/profiles/b1.json': profile,
  });
  const page = await open();
  await page.click('[data-action="toggleTradeCalendarPnl"]');
  const day = page.locator('.cal-cell[data-date="2024-01-08"] .cal-pnl');
  await day.waitFor();
  // Signed after the currency, as every other amount on the page ("EUR -50.00").
  assert.equal(await day.textContent(), `EUR ${(251).toLocaleString(undefined, { minimumFractionDigits: 2, signDisplay: 'exceptZero' })}`);
  assert.equal(await page.getAttribute('[data-action="toggleTradeCalendarPnl"]', 'aria-pressed'), 'true');
  await pollUntil(async () => (await readJson(join(app, 'data/profiles/b1.json'))).backtest.calendarShowPnl === true, 'the switch to be saved');
  for (const view of ['journal', 'analytics']) {
    await page.evaluate((v) => window.qm.app.navigate(v), view);
    assert.doesNotMatch(await page.innerText('#app'), /\$|(?<![A-Z])USD/, `${view} names no dollars`);
  }
  await page.reload();
  await booted(page);
  await page.locator('.cal-cell[data-date="2024-01-08"] .cal-pnl').waitFor();
});

// The text ranges of the numbers on the screen that are laid out on more than one line.
const numbersBrokenInside = (page) => page.evaluate(() => {
  const broken = [];
  const walker = document.createTreeWalker(document.getElementById('app'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const match of node.textContent.matchAll(/[-+]?\d[\d.,]*\d/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) broken.push(`${node.parentElement.className}: ${match[0]}`);
    }
  }
  return broken;
});

// Each calendar figure as shown: its text, its title, whether it is cut (wider than its box) and whether it stays inside its day.
const calendarFigures = (page, figure, day) => page.locator(figure).evaluateAll((figures, daySelector) => figures.map((value) => {
  const box = value.closest(daySelector).getBoundingClientRect();
  return {
    text: value.textContent, title: value.title, cut: value.scrollWidth > value.clientWidth,
    inside: value.getBoundingClientRect().right <= box.right + 0.5, width: Math.round(box.width),
  };
}), day);

test('at 480 × 600 a large amount is never cut nor broken inside its number: a narrow calendar day shows "EUR +98.8M" and names it whole', async () => {
  const profile = backtestProfile();
  profile.backtest.currency = 'EUR';
  profile.backtest.calendarShowPnl = true;
  for (const [i, netPnl] of [1234567.89, -1234567.89, 98765432.1].entries()) {
    profile.backtest.closedPositions[i].netPnl = netPnl;
    profile.trades[i].simulation.netPnl = netPnl;
  }
  const { open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('b1', 'Euro test', 'backtest')], activeProfileId: 'b1', onboardingSeen: true },
    'data/profiles/b1.json': profile,
  });
  const page = await open();
  await page.setViewportSize({ width: 480, height: 600 });
  const day = page.locator('.cal-cell[data-date="2024-01-08"] .cal-pnl');
  await day.waitFor();
  for (const view of ['journal', 'weekly', 'analytics']) {
    await page.evaluate((v) => window.qm.app.navigate(v), view);
    assert.deepEqual(await numbersBrokenInside(page), [], `${view}: no number broken across lines`);
  }
  // The analytics calendar's columns keep one width; its figure is whole in its title and shown short, uncut, inside its day.
  const whole = (value, sign = 'auto') => `EUR ${value.toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: sign })}`;
  const short = (value, sign = 'auto') => `EUR ${value.toLocaleString(undefined, { notation: 'compact', maximumSignificantDigits: 3, signDisplay: sign })}`;
  await page.locator('.an-cal-day').first().waitFor();
  const widths = await page.locator('.an-cal-day').evaluateAll((cells) => cells.map((cell) => Math.round(cell.getBoundingClientRect().width)));
  assert.equal(widths.length, 42);
  assert.equal(new Set(widths).size, 1, `one column width: ${widths}`);
  const figures = (await calendarFigures(page, '.an-cal-value', '.an-cal-day')).filter((f) => f.title);
  assert.deepEqual(figures.map(({ text, title, cut, inside }) => ({ text, title, cut, inside })), [
    { text: short(98765432.1), title: whole(98765432.1), cut: false, inside: true },
  ]);
  await page.evaluate(() => window.qm.app.navigate('journal'));
  await day.waitFor();
  assert.deepEqual(await calendarFigures(page, '.cal-pnl', '.cal-cell'), [
    { text: short(98765432.1, 'exceptZero'), title: whole(98765432.1, 'exceptZero'), cut: false, inside: true, width: (await page.locator('.cal-cell[data-date="2024-01-08"]').evaluate((c) => Math.round(c.getBoundingClientRect().width))) },
  ]);
  // Given the room again, the day shows the whole amount.
  await page.setViewportSize({ width: 1400, height: 800 });
  await page.waitForFunction(() => !document.querySelector('.cal-pnl').textContent.endsWith('M'));
  const wide = (await calendarFigures(page, '.cal-pnl', '.cal-cell'))[0];
  assert.deepEqual([wide.text, wide.cut], [whole(98765432.1, 'exceptZero'), false]);
  assert.deepEqual(page.pageErrors, []);
});

test('the viewer opened by keyboard holds the keyboard: Tab goes round its bars, never the editor under it; a tool picked keeps the focus; Escape gives it back to Zoom', async () => {
  const { page } = await newTradeWithPastedImage('#345', { width: 400, height: 200 });
  const zoom = 'button[data-action="openSlotViewer"][data-slot="executed"]';
  await page.focus(zoom);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#image-viewer');
  const focusedInViewer = () => page.evaluate(() => Boolean(document.activeElement?.closest('#image-viewer')));
  const stops = new Set();
  for (let i = 0; i < 20; i += 1) {
    await page.keyboard.press('Tab');
    assert.equal(await focusedInViewer(), true, `Tab ${i + 1} stays in the viewer`);
    stops.add(await page.evaluate(() => document.activeElement.dataset.tool ?? document.activeElement.dataset.action));
  }
  assert.ok(stops.has('closeImageViewer') && stops.has('line'), [...stops].join());

  await page.focus('[data-action="viewerTool"][data-tool="line"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-action="viewerTool"][data-tool="line"].on');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.tool), 'line');

  await page.keyboard.press('Escape');
  await page.waitForSelector('#image-viewer', { state: 'detached' });
  assert.equal(await page.evaluate((selector) => document.activeElement?.matches(selector), zoom), true);
  assert.equal(await page.isVisible('.trade-editor'), true, 'Escape closed the viewer alone');
});

test('the viewer: a dragged trend line is moved, undone and redone by keys; one-click position and text; Original clears; a click beside the image closes', async () => {
  const { host, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  await page.click('#new-trade-btn');
  await page.click('[data-action="activateZone"][data-slot="executed"]');
  await pasteImage(page, '#345', { width: 400, height: 200 });
  await page.waitForSelector('.slot[data-slot-id="executed"] img');
  const liveScopes = () => page.evaluate(() => window.qm.app.liveScopes());
  const scopesBefore = await liveScopes();
  await page.click('button[data-action="openSlotViewer"][data-slot="executed"]');
  await page.waitForFunction(() => document.querySelector('.iv-canvas')?.width > 1);
  const box = await page.locator('.iv-canvas').boundingBox();
  const at = (x, y) => [box.x + x * box.width, box.y + y * box.height];
  const drawnLines = async () => (await host.call('read_json', { key: 'trade_draft' }).catch(() => null))?.trade?.charts?.executed?.annotations;

  await page.click('[data-action="viewerTool"][data-tool="line"]');
  await page.mouse.move(...at(0.2, 0.2));
  await page.mouse.down();
  await page.mouse.move(...at(0.5, 0.3), { steps: 4 });
  await page.mouse.move(...at(0.6, 0.6), { steps: 4 });
  await page.mouse.up();
  await page.waitForSelector('.iv-canvas[data-count="1"]');
  assert.equal(await page.isVisible('.iv-style'), true, 'the new drawing is selected and its style bar shows');
  assert.equal(await page.getAttribute('[data-action="viewerTool"][data-tool="mouse"]', 'class'), 'btn btn-sm on', 'the tool returns to Mouse');

  // Drag the line by its middle: both ends move together.
  await page.mouse.move(...at(0.4, 0.4));
  await page.mouse.down();
  await page.mouse.move(...at(0.5, 0.4), { steps: 4 });
  await page.mouse.up();
  const near = (a, b) => Math.abs(a - b) < 0.02;
  await pollUntil(async () => {
    const [line] = (await drawnLines()) ?? [];
    return line && near(line.x1, 0.3) && near(line.y1, 0.2) && near(line.x2, 0.7) && near(line.y2, 0.6);
  }, 'the moved line in the draft');

  await page.keyboard.press('Control+z');
  await pollUntil(async () => near((await drawnLines())?.[0]?.x1 ?? 0, 0.2), 'the move undone');
  await page.keyboard.press('Control+Shift+z');
  await pollUntil(async () => near((await drawnLines())?.[0]?.x1 ?? 0, 0.3), 'the move redone');

  // One-click tools: a long position (target 0.12 above, stop 0.08 below) and a text asked for in the page's dialog.
  await page.click('[data-action="viewerTool"][data-tool="long"]');
  await page.mouse.click(...at(0.5, 0.5));
  await page.click('[data-action="viewerTool"][data-tool="text"]');
  await page.mouse.click(...at(0.1, 0.8));
  await page.fill('#viewer-text-input', 'retest here');
  await page.press('#viewer-text-input', 'Enter');
  await page.fill('.iv-style input[data-prop="size"]', '24');
  await page.press('.iv-style input[data-prop="size"]', 'Enter');
  await pollUntil(async () => {
    const [, position, text] = (await drawnLines()) ?? [];
    return position?.type === 'long' && near(position.entry, 0.5) && near(position.tp, 0.38) && near(position.sl, 0.58) &&
      text?.text === 'retest here' && text.size === 24;
  }, 'the position and the resized text in the draft');
  await page.click('[data-action="viewerOriginal"]');
  await page.waitForSelector('.iv-canvas[data-count="0"]');
  await pollUntil(async () => (await drawnLines())?.length === 0, 'no drawings in the draft');

  await page.mouse.click(box.x + box.width / 2, box.y + box.height + 30);
  await page.waitForSelector('#image-viewer', { state: 'detached' });
  assert.ok(await page.isVisible('.trade-editor'), 'the editor is still open');
  assert.deepEqual(await liveScopes(), scopesBefore, 'the closed viewer leaves no listener behind');
  assert.deepEqual(page.pageErrors, []);
});
