// Backup export and import in the settings page against the real host (browser mode: the backup
// is a download): a round trip with one PNG screenshot, a missing screenshot that stops the export with a question,
// imports of small hand-made files whose names, types and ids must be handled safely, and a trade
// whose note is far longer than the editor takes.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { IMPORTING_TOAST } from '../../web/src/backup/backup-card.js';
import { chooseBackupFile, importThroughCard, openBackupCard } from './backup_card.mjs';
import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const png = await readFile(fileURLToPath(new URL('../../web/assets/app-logo.png', import.meta.url)));
const digest = createHash('sha256').update(png).digest('hex');
const imageName = `executed-${digest}.png`;
const imagePath = `p1/t1/${imageName}`;

const withScreenshot = {
  'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': {
    trades: [{ id: 't1', pair: 'EURUSD', date: '2026-01-05', charts: { executed: { img: `file:${imagePath}`, persistedPath: imagePath, note: 'entry' } } }],
  },
};
const writeScreenshot = async (app) => {
  await mkdir(join(app, 'screenshots', 'p1', 't1'), { recursive: true });
  await writeFile(join(app, 'screenshots', imagePath), png);
};

const scratch = await mkdtemp(join(tmpdir(), 'quillmark-backup-files-'));
after(() => rm(scratch, { recursive: true, force: true }));

async function openSettings(files, prepare) {
  const started = await startSeeded(files, prepare);
  const page = await started.open();
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  await openBackupCard(page);
  const globalDoc = () => readJson(join(started.app, 'data/global.json'));
  return { ...started, page, dialogs, globalDoc };
}

// Chooses `path` in the card's file input and confirms the import; answers the new profile's entry.
async function importFile(page, globalDoc, path, name) {
  const question = await importThroughCard(page, path);
  const entry = (await globalDoc()).profiles.find((p) => p.name === name);
  assert.ok(entry, `a profile named ${name}`);
  return { entry, question };
}

test('a profile with one PNG screenshot goes out as a data URL and comes back as "<name> (2)" with the same file', async () => {
  const { page, app, globalDoc } = await openSettings(withScreenshot, writeScreenshot);
  const download = page.waitForEvent('download');
  await page.click('#backup-export-button');
  const file = await download;
  assert.match(file.suggestedFilename(), /^quillmark-trading-full-backup-\d{4}-\d{2}-\d{2}\.json$/);
  const saved = join(scratch, 'round-trip.json');
  await file.saveAs(saved);
  await page.waitForSelector('#backup-export-status:has-text("Backup download started. Check your browser downloads to confirm it finished.")');
  // The browser fetched the file from the host's one-use address; nothing stays behind.
  assert.match(new URL(file.url()).pathname, /^\/_qm\/download\/[0-9a-f]{64}$/);
  assert.equal((await page.request.get(file.url())).status(), 404);
  assert.deepEqual(await readdir(join(app, 'backup-staging')), []);

  const text = await readFile(saved, 'utf8');
  const backup = JSON.parse(text);
  assert.equal(backup.app, 'QuillmarkTrading');
  assert.equal(backup.exportVersion, 4);
  assert.equal(backup.profiles.length, 1);
  assert.equal(backup.profiles[0].trades[0].charts.executed.img, `data:image/png;base64,${png.toString('base64')}`);
  assert.ok(!text.includes('persistedPath'), 'no stored path leaves this computer');
  assert.ok(!('apiKeys' in backup));

  const { entry } = await importFile(page, globalDoc, saved, 'Main (2)');
  assert.notEqual(entry.id, 'p1');
  assert.deepEqual(await readdir(join(app, 'screenshots', entry.id, 't1')), [imageName]);
  assert.deepEqual(await readFile(join(app, 'screenshots', entry.id, 't1', imageName)), png);
  const imported = await readJson(join(app, 'data/profiles', `${entry.id}.json`));
  assert.equal(imported.trades[0].charts.executed.img, `file:${entry.id}/t1/${imageName}`);
  assert.equal(imported.trades[0].charts.executed.note, 'entry');
  // The original is untouched.
  assert.equal((await readJson(join(app, 'data/profiles/p1.json'))).trades[0].charts.executed.img, `file:${imagePath}`);
});

test('a file chosen while a trade saved in another window drew the settings page again is still asked about and imported', async () => {
  const { page, open, globalDoc } = await openSettings(withScreenshot, writeScreenshot);
  const path = join(scratch, 'chosen-across-redraw.json');
  await writeFile(path, JSON.stringify({ profiles: [{ profileName: 'Chosen', trades: [{ id: 't1', pair: 'GBPUSD' }] }] }));
  const chooser = page.waitForEvent('filechooser');
  await page.click('#backup-card [data-action="triggerImport"]');
  const opened = await chooser;
  // While the chooser is open, a trade saved in another window reaches this one, whose backup card counts it.
  await page.evaluate(() => { document.getElementById('backup-card').dataset.drawnBefore = '1'; });
  const other = await open();
  await other.evaluate(() => {
    window.qm.profiles.profileState.trades.push({ id: 't2', pair: 'GBPUSD', date: '2026-01-06' });
    return window.qm.profiles.profiles.saveProfileData();
  });
  await page.bringToFront();
  await page.waitForFunction(() => !document.querySelector('#backup-card[data-drawn-before]'), null, { polling: 100 });
  await opened.setFiles(path);
  await page.waitForSelector('#modal [data-action="confirmImport"]');
  assert.match(await page.textContent('#modal'), /Chosen/);
  await page.click('#modal [data-action="confirmImport"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.includes(' imported! ✓')));
  assert.ok((await globalDoc()).profiles.some((p) => p.name === 'Chosen'));
});

test('a missing screenshot file stops the export naming profile and trade: "Stop" offers no file, "Export without them" one without it', async () => {
  // The document names a screenshot whose file is not there.
  const { page } = await openSettings(withScreenshot);
  let downloads = 0;
  page.on('download', () => {
    downloads += 1;
  });
  await page.click('#backup-export-button');
  await page.waitForSelector('#modal h3:has-text("A screenshot is missing")');
  assert.match(await page.textContent('#modal'), /Screenshot file missing in profile "Main", trade EURUSD 2026-01-05 \(id t1\)\./);
  const status = page.locator('#backup-export-status');
  assert.match(await status.textContent(), /Backup stopped while reading screenshots for "Main": .+ Your data was not removed\./);
  await page.click('#modal [data-action="closeModal"]');
  assert.equal(await page.getAttribute('#backup-export-button', 'aria-disabled'), 'false');
  assert.equal(downloads, 0);

  // From the keyboard: the question takes the focus, and Escape gives it back to the export button.
  await page.focus('#backup-export-button');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modal h3:has-text("A screenshot is missing")');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal h3', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'backup-export-button');
  assert.equal(downloads, 0);

  await page.click('#backup-export-button');
  const download = page.waitForEvent('download');
  await page.click('#modal [data-action="exportBackupWithoutMissing"]');
  const saved = join(scratch, 'without-missing.json');
  await (await download).saveAs(saved);
  const trade = JSON.parse(await readFile(saved, 'utf8')).profiles[0].trades[0];
  assert.equal(trade.charts.executed.img, null);
  assert.equal(trade.charts.executed.note, 'entry');
});

test('a double click on "Import all profiles" imports once, the button busy and the dialog counting profiles and screenshots', async () => {
  const { page, globalDoc } = await openSettings(withScreenshot, writeScreenshot);
  const image = `data:image/png;base64,${png.toString('base64')}`;
  const path = join(scratch, 'double-click.json');
  await writeFile(path, JSON.stringify({
    app: 'QuillmarkTrading', exportVersion: 4,
    profiles: [
      { profileName: 'Twice A', trades: [{ id: 't1', pair: 'EURUSD', date: '2026-01-05', charts: { executed: { img: image }, annotated: { imgs: [image, image] } } }] },
      { profileName: 'Twice B', trades: [{ id: 't2', pair: 'GBPUSD', date: '2026-01-06', charts: { executed: { img: image } } }] },
    ],
  }));
  await chooseBackupFile(page, path);
  await page.waitForSelector('#modal [data-action="confirmImport"]');
  // What the dialog says as the import goes, and whether its button was marked busy each time.
  await page.evaluate(() => {
    window.importLines = [];
    const line = document.getElementById('backup-import-status');
    const button = document.querySelector('#modal [data-action="confirmImport"]');
    new MutationObserver(() => window.importLines.push([line.textContent, button.getAttribute('aria-busy')]))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
  await page.dblclick('#modal [data-action="confirmImport"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.includes(' imported! ✓')));
  await page.waitForSelector('#modal [data-action="confirmImport"]', { state: 'detached' });

  const names = (await globalDoc()).profiles.map((p) => p.name).sort();
  assert.deepEqual(names, ['Main', 'Twice A', 'Twice B']);
  // One import: one start, one end, no second run failing on the files the first one stored.
  assert.deepEqual(await page.evaluate(() => window.toasts.filter((t) => /import/i.test(t))), [IMPORTING_TOAST, '2 profiles imported! ✓']);
  assert.deepEqual(await page.evaluate(() => window.importLines), [
    ['Importing profile 1 of 2: Twice A — 0 of 4 screenshots stored…', 'true'],
    ['Importing profile 1 of 2: Twice A — 3 of 4 screenshots stored…', 'true'],
    ['Importing profile 2 of 2: Twice B — 3 of 4 screenshots stored…', 'true'],
    ['Importing profile 2 of 2: Twice B — 4 of 4 screenshots stored…', 'true'],
  ]);
});

test('hand-made files: bare trades, a backtest profile and hostile ids and names are imported safely', async () => {
  const { page, app, dialogs, globalDoc } = await openSettings({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });

  const bare = join(scratch, 'bare.json');
  await writeFile(bare, '{"trades": []}');
  const { entry: plain, question } = await importFile(page, globalDoc, bare, 'Imported Strategy');
  assert.match(question, /older single-profile backup containing 0 trades/);
  assert.equal(plain.type, 'journal');
  assert.deepEqual((await readJson(join(app, 'data/profiles', `${plain.id}.json`))).trades, []);

  const hostileName = '<img src=x onerror="window.__ran=1">';
  const full = join(scratch, 'full.json');
  await writeFile(full, JSON.stringify({
    app: 'QuillmarkTrading',
    exportVersion: 4,
    profiles: [
      {
        profileName: 'Replay',
        profileType: 'backtest',
        backtest: { dataPreparation: { status: 'ready', symbols: ['EURUSD'], errors: [] } },
        trades: [],
      },
      {
        profileName: hostileName,
        profileType: 'journal',
        trades: [
          { id: "x');alert(1);//", pair: 'EURUSD', date: '2026-01-05', linkedIds: ['ok_1'] },
          { id: 'ok_1', pair: 'GBPUSD', date: '2026-01-06', linkedIds: ["x');alert(1);//"] },
        ],
      },
    ],
  }));
  // The import ends on the profile selector; the card is back on the settings page.
  await page.evaluate(() => {
    window.toasts = [];
    window.qm.app.navigate('settings');
  });
  const { entry: replay, question: fullQuestion } = await importFile(page, globalDoc, full, 'Replay');
  assert.ok(fullQuestion.includes(`• ${hostileName} (2 trades)`), 'the name is shown as text');
  assert.equal(replay.type, 'backtest');
  const replayDoc = await readJson(join(app, 'data/profiles', `${replay.id}.json`));
  assert.deepEqual(replayDoc.backtest.dataPreparation, { status: 'pending', symbols: [], errors: [] });

  const hostile = (await globalDoc()).profiles.find((p) => p.name === hostileName);
  const trades = (await readJson(join(app, 'data/profiles', `${hostile.id}.json`))).trades;
  const [renamed, kept] = trades;
  assert.match(renamed.id, /^[A-Za-z0-9_-]{1,64}$/);
  assert.equal(kept.id, 'ok_1');
  assert.deepEqual(renamed.linkedIds, ['ok_1']);
  assert.deepEqual(kept.linkedIds, [renamed.id], 'links follow the fresh id');

  // The profile selector lists the hostile name as text, and nothing of it ever ran.
  await page.getByText(hostileName).first().waitFor();
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(dialogs, []);
});

test('a file whose profile list holds no profile is refused as no backup: nothing is asked, added or left staged', async () => {
  const { page, app, globalDoc } = await openSettings({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  const before = await globalDoc();
  for (const [name, data] of [['no-profiles.json', { app: 'QuillmarkTrading', exportVersion: 4, profiles: [] }], ['not-profiles.json', { profiles: [null, 5, 'x'] }]]) {
    const path = join(scratch, name);
    await writeFile(path, JSON.stringify(data));
    await page.evaluate(() => { window.toasts = []; });
    await chooseBackupFile(page, path);
    await page.waitForFunction(() => window.toasts.length > 0);
    assert.deepEqual(await page.evaluate(() => window.toasts), ['This file does not look like a Quillmark Trading Journal backup'], name);
    assert.equal(await page.locator('#modal [data-action="confirmImport"]').count(), 0, `${name}: no import question`);
  }
  assert.deepEqual(await globalDoc(), before);
  await pollUntil(async () => (await readdir(join(app, 'backup-staging')).catch(() => [])).length === 0, 'the staged reads to be cleared');
});

test('the import question closed by Escape or a click beside it imports nothing and clears what the host staged; Cancel too', async () => {
  const { page, app, globalDoc } = await openSettings(withScreenshot, writeScreenshot);
  const before = await globalDoc();
  const path = join(scratch, 'closed-question.json');
  await writeFile(path, JSON.stringify({ profiles: [{ profileName: 'Staged', trades: [{ id: 't1', pair: 'USDJPY', charts: { executed: { img: `data:image/png;base64,${png.toString('base64')}` } } }] }] }));
  const staged = () => readdir(join(app, 'backup-staging')).catch(() => []);
  const close = {
    Escape: () => page.keyboard.press('Escape'),
    'a click beside it': () => page.mouse.click(5, 5),
    Cancel: () => page.click('#modal [data-action="cancelImport"]'),
  };
  for (const [how, run] of Object.entries(close)) {
    await chooseBackupFile(page, path);
    await page.waitForSelector('#modal [data-action="confirmImport"]');
    assert.equal((await staged()).length, 1, `${how}: the chosen file's image is staged`);
    await run();
    await page.waitForSelector('#modal', { state: 'detached' });
    await pollUntil(async () => (await staged()).length === 0, `${how}: the staged image to be cleared`);
  }
  assert.deepEqual(await globalDoc(), before, 'nothing was imported');
  // The file can still be chosen again and imported.
  await importFile(page, globalDoc, path, 'Staged');
});

test('a trade with an 8 MB note imports with the note cut to 100,000 characters, says so, and opens in the editor', async () => {
  const { page, app, globalDoc } = await openSettings({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  let crashed = false;
  page.on('crash', () => {
    crashed = true;
  });
  const note = `${'n'.repeat(8 * 1024 * 1024 - 1)}!`;
  const file = join(scratch, 'long-note.json');
  await writeFile(file, JSON.stringify({
    app: 'QuillmarkTrading',
    exportVersion: 4,
    profiles: [{
      profileName: 'Notes',
      profileType: 'journal',
      trades: [{ id: 't1', pair: 'EURUSD', date: '2026-01-05', lessons: 'wait for the close', charts: { executed: { img: null, note } } }],
    }],
  }));
  const { entry, question } = await importFile(page, globalDoc, file, 'Notes');
  const cut = 'Texts longer than 100,000 characters %s shortened to their first 100,000: 1 text field in 1 trade.';
  assert.ok(question.includes(cut.replace('%s', 'will be')), question);
  await page.waitForFunction((text) => window.toasts.includes(`1 profile imported! ✓ ${text}`), cut.replace('%s', 'were'));

  const [trade] = (await readJson(join(app, 'data/profiles', `${entry.id}.json`))).trades;
  assert.equal(trade.charts.executed.note, note.slice(0, 100000));
  assert.equal(trade.lessons, 'wait for the close');

  await page.evaluate((id) => window.qm.profiles.selectProfileAndEnter(id), entry.id);
  await page.click('.trade-card[data-trade-id="t1"]');
  const shown = page.locator('.trade-editor [data-slot-note="executed"]');
  await shown.waitFor();
  assert.equal(await shown.evaluate((area) => area.value.length), 100000);
  assert.equal(await shown.getAttribute('maxlength'), '100000');
  assert.equal(crashed, false);
});
