import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';

import {
  backupFileText, backupSaveOutcome, buildBackupDocument, importBackupProfiles, importedProfileName,
  NOT_A_BACKUP_TEXT, NOT_JSON_TEXT, parseBackupText, planProfileImport, backupImportSummary,
} from '../../src/backup/index.js';
import { chartImagesToFilesForSave } from '../../src/profiles/screenshots.js';
import { createProfileWriteQueue } from '../../src/profiles/profile-write-queue.js';

// The smallest PNG: one transparent pixel.
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
  + '1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082', 'hex');
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** Screenshot files as the host names them: <profile>/<trade>/<section>-<sha256>.<ext>. */
function imageFolder() {
  const files = new Map();
  const save = (profileId, tradeId, sectionKey, dataUrl) => {
    const [head, payload] = dataUrl.split(',');
    const bytes = Buffer.from(payload, 'base64');
    const ext = head.includes('image/png') ? 'png' : 'jpg';
    const path = `${profileId}/${tradeId}/${sectionKey}-${sha(bytes)}.${ext}`;
    files.set(path, bytes);
    return path;
  };
  const readImage = async (relPath) => {
    if (!files.has(relPath)) throw new Error('Image file not found');
    return `data:image/png;base64,${files.get(relPath).toString('base64')}`;
  };
  const storeImage = async (place, dataUrl) => save(place.profileId, place.tradeId, place.sectionKey, dataUrl);
  return { files, save, readImage, storeImages: (profileId, trades) => chartImagesToFilesForSave(profileId, trades, { storeImage }) };
}

const quiet = { error: () => {} };

function exportPorts(images, documents, extra = {}) {
  return {
    saveActiveProfile: async () => {},
    prepareSaves: async () => {},
    readProfile: async (entry) => documents[entry.id] ?? null,
    readImage: images.readImage,
    exportChartPreferences: async () => ({ revision: 3 }),
    log: quiet,
    now: () => Date.UTC(2026, 11, 14),
    ...extra,
  };
}

test('a profile with one PNG screenshot survives export and import as "<name> (2)" with the same file name', async () => {
  const images = imageFolder();
  const stored = images.save('p1', 't1', 'm1', `data:image/png;base64,${PNG.toString('base64')}`);
  const documents = {
    p1: { trades: [{ id: 't1', pair: 'EURUSD', charts: { m1: { img: `file:${stored}`, persistedPath: stored } } }], sections: [{ id: 'executed' }, { id: 'annotated' }, { id: 'm1', label: '1 min chart' }] },
  };
  const profiles = [{ id: 'p1', name: 'Gold', type: 'journal', createdAt: '2026-01-01T00:00:00.000Z' }];
  const built = await buildBackupDocument({ profiles, theme: 'black', customColors: { bg: '#000', panel: '#111', ac: '#222', extra: 1 } }, exportPorts(images, documents));
  assert.equal(built.ok, true);
  assert.equal(built.fileBase, 'quillmark-trading-full-backup-2026-12-14');
  const text = backupFileText(built.document);
  assert.ok(text.includes('"img": "data:image/png;base64,'));
  assert.ok(!text.includes('persistedPath') && !text.includes('file:'), 'no persisted paths');
  assert.deepEqual(Object.keys(built.document), ['app', 'exportVersion', 'exportedAt', 'theme', 'customColors', 'selectedModels', 'chatProvider', 'profiles', 'chartPreferences']);
  assert.equal(built.document.apiKeys, undefined);

  const parsed = parseBackupText(text);
  assert.equal(parsed.kind, 'full');
  const written = {};
  const added = [];
  const result = await importBackupProfiles(parsed, {
    existingNames: ['Gold'],
    newProfileId: () => 'p_new',
    readImage: images.readImage,
    storeImages: images.storeImages,
    writeProfile: async (id, doc) => { written[id] = doc; },
    addProfile: async (entry) => added.push(entry),
  });
  assert.equal(result.ok, true);
  assert.equal(result.message, '1 profile imported! ✓');
  assert.deepEqual(added.map((e) => [e.id, e.name, e.type, e.createdAt]), [['p_new', 'Gold (2)', 'journal', '2026-01-01T00:00:00.000Z']]);
  const slot = written.p_new.trades[0].charts.m1;
  assert.equal(slot.persistedPath, `p_new/t1/m1-${sha(PNG)}.png`);
  assert.equal(slot.persistedPath.split('/').pop(), stored.split('/').pop());
  assert.equal(slot.img, `file:${slot.persistedPath}`);
});

test('a missing screenshot stops the export and builds no document', async () => {
  const images = imageFolder();
  const documents = { p1: { trades: [{ id: 't1', charts: { m1: { img: 'file:p1/t1/m1-gone.png' } } }] } };
  const statuses = [];
  const built = await buildBackupDocument(
    { profiles: [{ id: 'p1', name: 'Gold', type: 'journal' }], theme: 'black', customColors: {} },
    exportPorts(images, documents, { onStatus: (s) => statuses.push(s.message) }),
  );
  assert.deepEqual(built, { ok: false, message: 'Backup stopped while reading screenshots for "Gold": Image file not found Your data was not removed.' });
  assert.deepEqual(statuses, ['Saving profile changes…', 'Saving pending profile changes…', 'Preparing profile 1 of 1: Gold…', 'Preparing screenshots for Gold (1 of 1)…']);
});

test('an earlier failed save is retried first; when it fails again no document is built', async () => {
  const queue = createProfileWriteQueue();
  queue.recordFailedSave('p1', new Error('disk'), { trades: [] });
  const built = await buildBackupDocument(
    { profiles: [{ id: 'p1', name: 'Gold', type: 'journal' }], theme: 'black', customColors: {} },
    exportPorts(imageFolder(), { p1: { trades: [] } }, {
      prepareSaves: (profiles) => queue.prepareProfileSavesForBackup(profiles, async () => { throw new Error('still full'); }),
    }),
  );
  assert.deepEqual(built, { ok: false, message: 'Backup stopped while saving pending profile changes: Could not save profile "Gold": still full Your data was not removed.' });
});

test('a missing profile document stops the export with its own text', async () => {
  const built = await buildBackupDocument({ profiles: [{ id: 'p1', name: 'Gold' }], theme: 'black', customColors: {} }, exportPorts(imageFolder(), {}));
  assert.equal(built.message, 'Backup stopped while reading profile "Gold": Could not read profile Gold for backup: Error: Saved profile file is missing. Your data was not removed.');
});

test('save dialog answers become status lines', () => {
  assert.deepEqual(backupSaveOutcome({ status: 'saved', path: '/x.json' }), { busy: false, state: 'saved', message: 'Backup saved successfully. /x.json' });
  assert.equal(backupSaveOutcome({ status: 'saved', path: '' }).message, 'Backup saved successfully.');
  assert.equal(backupSaveOutcome({ status: 'cancelled' }).message, 'Export cancelled. No backup file was saved.');
  assert.equal(backupSaveOutcome({ status: 'download-started' }).state, 'download-started');
  assert.throws(() => backupSaveOutcome({ status: 'failed' }), { message: 'The backup save could not be confirmed.' });
});

test('reading import files', () => {
  const table = [
    ['{', { ok: false, message: NOT_JSON_TEXT }],
    ['[1]', { ok: false, message: NOT_A_BACKUP_TEXT }],
    ['{"app":"x"}', { ok: false, message: NOT_A_BACKUP_TEXT }],
    ['{"trades": []}', { ok: true, data: { trades: [] }, kind: 'single' }],
  ];
  for (const [text, expected] of table) assert.deepEqual(parseBackupText(text), expected, text);
});

test('{"trades": []} imports as one journal profile named "Imported Strategy" with no trades', async () => {
  const added = [];
  const written = {};
  const result = await importBackupProfiles(parseBackupText('{"trades": []}'), {
    existingNames: [], newProfileId: () => 'p_i', storeImages: async (_id, t) => t,
    writeProfile: async (id, doc) => { written[id] = doc; }, addProfile: async (e) => added.push(e),
  });
  assert.equal(result.ok, true);
  assert.deepEqual(added.map((e) => [e.name, e.type]), [['Imported Strategy', 'journal']]);
  assert.deepEqual(written.p_i.trades, []);
  assert.equal(written.p_i.backtest, null);
  assert.deepEqual(written.p_i.sections.slice(0, 3).map((s) => s.id), ['executed', 'annotated', 'm1']);
});

test('names are counted on from 2 until free', () => {
  assert.equal(importedProfileName('Gold', ['Gold', 'Gold (2)']), 'Gold (3)');
  assert.equal(importedProfileName('', []), 'Imported Strategy');
  assert.equal(importedProfileName(42, ['Imported Strategy']), 'Imported Strategy (2)');
});

test('unsafe or repeated ids get fresh ones and links follow them', () => {
  let n = 0;
  const newId = () => `fresh${(n += 1)}`;
  const payload = {
    profileName: '<img src=x onerror=alert(1)>',
    trades: [
      { id: "x');alert(1);//", linkedIds: ['ok_1', 'gone'], charts: { 'bad section': { img: null } } },
      { id: 'ok_1', linkedIds: ["x');alert(1);//"] },
      { id: 'ok_1', linkedIds: [] },
      { id: 'a'.repeat(65) },
    ],
    sections: [{ id: 'executed' }, { id: 'annotated' }, { id: 'bad section', label: 'Mine' }],
    removedSectionLabels: { 'bad section': 'Mine' },
    tradingRules: { criteria: [{ id: '"><b>', label: 'Setup' }], grades: [{ id: 'aplus', name: 'A+' }] },
  };
  const { entry, document } = planProfileImport(payload, { existingNames: [], newProfileId: () => 'p_n', newId });
  assert.equal(entry.name, '<img src=x onerror=alert(1)>', 'names stay text; markup escapes them later');
  const ids = document.trades.map((t) => t.id);
  assert.deepEqual(ids, ['fresh2', 'ok_1', 'fresh3', 'fresh4']);
  assert.deepEqual(document.trades[0].linkedIds, ['ok_1']);
  assert.deepEqual(document.trades[1].linkedIds, ['fresh2']);
  assert.deepEqual(Object.keys(document.trades[0].charts).filter((k) => k.startsWith('fresh')), ['fresh1']);
  assert.deepEqual(document.sections.map((s) => s.id), ['executed', 'annotated', 'fresh1']);
  assert.deepEqual(document.removedSectionLabels, { fresh1: 'Mine' });
  assert.deepEqual(document.tradingRules.criteria.map((c) => c.id), ['fresh5']);
});

test('a backtest profile imports with its market data pending and its trades moved to the new id', () => {
  const payload = {
    profileName: 'BT', profileType: 'backtest',
    backtest: { version: 4, symbol: 'EURUSD', dataPreparation: { status: 'ready', symbols: ['EURUSD'], errors: [] }, chartTools: { x: 1 } },
    trades: [{ id: 't1', simulation: { source: 'simulated-backtest', executionId: 'e1', profileId: 'p_old' } }],
  };
  const { entry, document, chartTools } = planProfileImport(payload, { existingNames: [], newProfileId: () => 'p_bt' });
  assert.equal(entry.type, 'backtest');
  assert.deepEqual(document.backtest.dataPreparation, { status: 'pending', symbols: [], errors: [] });
  assert.equal(document.backtest.symbol, 'EURUSD');
  assert.equal(document.trades[0].simulation.profileId, 'p_bt');
  assert.deepEqual(chartTools, { x: 1 });
});

test('the import question counts profiles and trades', () => {
  const summary = backupImportSummary(parseBackupText(JSON.stringify({ profiles: [{ profileName: 'A', trades: [{ id: '1' }] }], apiKeys: { openai: ' k ' } })));
  assert.deepEqual(summary, {
    full: true, profileCount: '1 profile', tradeTotal: '1 trade', lines: ['• A (1 trades)'],
    warning: 'This backup contains old API keys. Quillmark will ignore them.', shortened: '',
  });
});

test('a failed profile write stops the import and keeps what was imported', async () => {
  const parsed = parseBackupText(JSON.stringify({ profiles: [{ profileName: 'A', trades: [] }, { profileName: 'B', trades: [] }] }));
  let ids = 0;
  const result = await importBackupProfiles(parsed, {
    existingNames: [], newProfileId: () => `p${(ids += 1)}`, storeImages: async (_id, t) => t,
    writeProfile: async (id) => { if (id === 'p2') throw new Error('disk'); }, addProfile: async () => {},
  });
  assert.equal(result.ok, false);
  assert.deepEqual(result.imported.map((e) => e.name), ['A']);
  assert.equal(result.message, 'Import could not finish. Existing profiles were kept; any completed imports remain available. Reason: disk');
});

test('file references of a hand-made file are stored again as the new profile\'s own files', async () => {
  const images = imageFolder();
  const stored = images.save('p_other', 't9', 'm5', `data:image/png;base64,${PNG.toString('base64')}`);
  const written = {};
  const parsed = parseBackupText(JSON.stringify({ trades: [{ id: 't1', charts: { m5: { img: `file:${stored}`, persistedPath: '/elsewhere/x.png' } } }] }));
  const ports = {
    existingNames: [], newProfileId: () => 'p_h', readImage: images.readImage, storeImages: images.storeImages,
    writeProfile: async (id, doc) => { written[id] = doc; }, addProfile: async () => {}, log: quiet,
  };
  assert.equal((await importBackupProfiles(parsed, ports)).ok, true);
  assert.equal(written.p_h.trades[0].charts.m5.persistedPath, `p_h/t1/m5-${sha(PNG)}.png`);
  const missing = parseBackupText(JSON.stringify({ trades: [{ id: 't1', charts: { m5: { img: 'file:p_other/t9/m5-gone.png' } } }] }));
  assert.equal((await importBackupProfiles(missing, ports)).ok, false);
});
