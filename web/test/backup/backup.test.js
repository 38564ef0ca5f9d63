import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  backupSaveOutcome, importBackupProfiles, importedProfileName, NOT_A_BACKUP_TEXT, parseBackupData, planProfileImport,
  backupImportSummary, runBackupExport,
} from '../../src/backup/index.js';
import { createProfileWriteQueue } from '../../src/profiles/profile-write-queue.js';

const quiet = { error: () => {} };

/** Export ports over a host that writes the file; `writeBackup` fails for the profile named in `failAt`. */
function exportPorts(extra = {}) {
  const written = [];
  return {
    written,
    saveActiveProfile: async () => {},
    prepareSaves: async () => {},
    exportChartPreferences: async () => ({ revision: 3 }),
    writeBackup: async (backup, onProgress) => {
      for (const [i, entry] of backup.profiles.entries()) {
        onProgress({ index: i + 1, count: backup.profiles.length, name: entry.name, step: 'profile' });
        onProgress({ index: i + 1, count: backup.profiles.length, name: entry.name, step: 'screenshots' });
        if (extra.failAt === entry.name) throw new Error('Image file not found');
      }
      written.push(backup);
    },
    log: quiet,
    now: () => Date.UTC(2026, 11, 14),
    ...extra,
  };
}

test('the host is asked for the file\'s members in order with the profiles\' keys only', async () => {
  const ports = exportPorts();
  const profiles = [{ id: 'p1', name: 'Gold', type: 'journal', createdAt: '2026-01-01T00:00:00.000Z', lastJournalPair: 'XAUUSD' }];
  const built = await runBackupExport({ profiles, theme: 'black', customColors: { bg: '#000', panel: '#111', ac: '#222', extra: 1 } }, ports);
  assert.deepEqual(built, { ok: true, fileBase: 'quillmark-trading-full-backup-2026-12-14' });
  const [backup] = ports.written;
  assert.deepEqual(Object.keys(backup), ['app', 'exportVersion', 'exportedAt', 'theme', 'customColors', 'selectedModels', 'chatProvider', 'profiles', 'chartPreferences']);
  assert.deepEqual(backup.profiles, [{ id: 'p1', name: 'Gold', type: 'journal', createdAt: '2026-01-01T00:00:00.000Z' }]);
  assert.deepEqual(backup.customColors, { bg: '#000', panel: '#111', ac: '#222' });
  assert.equal(backup.exportedAt, '2026-12-14T00:00:00.000Z');
});

test('a missing screenshot stops the export at the step the host reported', async () => {
  const statuses = [];
  const built = await runBackupExport(
    { profiles: [{ id: 'p1', name: 'Gold', type: 'journal' }], theme: 'black', customColors: {} },
    exportPorts({ failAt: 'Gold', onStatus: (s) => statuses.push(s.message) }),
  );
  assert.deepEqual(built, { ok: false, message: 'Backup stopped while reading screenshots for "Gold": Image file not found Your data was not removed.' });
  assert.deepEqual(statuses, ['Saving profile changes…', 'Saving pending profile changes…', 'Preparing profile 1 of 1: Gold…', 'Preparing screenshots for Gold (1 of 1)…']);
});

test('an earlier failed save is retried first; when it fails again the host writes nothing', async () => {
  const queue = createProfileWriteQueue();
  queue.recordFailedSave('p1', new Error('disk'), { trades: [] });
  const ports = exportPorts({
    prepareSaves: (profiles) => queue.prepareProfileSavesForBackup(profiles, async () => { throw new Error('still full'); }),
  });
  const built = await runBackupExport({ profiles: [{ id: 'p1', name: 'Gold', type: 'journal' }], theme: 'black', customColors: {} }, ports);
  assert.deepEqual(built, { ok: false, message: 'Backup stopped while saving pending profile changes: Could not save profile "Gold": still full Your data was not removed.' });
  assert.equal(ports.written.length, 0);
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
    [[1], { ok: false, message: NOT_A_BACKUP_TEXT }],
    [{ app: 'x' }, { ok: false, message: NOT_A_BACKUP_TEXT }],
    [{ trades: [] }, { ok: true, data: { trades: [] }, kind: 'single' }],
    [{ profiles: [] }, { ok: false, message: NOT_A_BACKUP_TEXT }],
    [{ profiles: [null, 5, 'x', []] }, { ok: false, message: NOT_A_BACKUP_TEXT }],
    [{ profiles: [null, {}] }, { ok: true, data: { profiles: [null, {}] }, kind: 'full' }],
  ];
  for (const [data, expected] of table) assert.deepEqual(parseBackupData(data), expected, JSON.stringify(data));
});

test('{"trades": []} imports as one journal profile named "Imported Strategy" with no trades', async () => {
  const added = [];
  const written = {};
  const result = await importBackupProfiles(parseBackupData({ trades: [] }), {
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
  const summary = backupImportSummary(parseBackupData(({ profiles: [{ profileName: 'A', trades: [{ id: '1' }] }], apiKeys: { openai: ' k ' } })));
  assert.deepEqual(summary, {
    full: true, profileCount: '1 profile', tradeTotal: '1 trade', lines: ['• A (1 trades)'],
    warning: 'This backup contains old API keys. Quillmark will ignore them.', shortened: '',
  });
});

test('a failed profile write stops the import and keeps what was imported', async () => {
  const parsed = parseBackupData(({ profiles: [{ profileName: 'A', trades: [] }, { profileName: 'B', trades: [] }] }));
  let ids = 0;
  const result = await importBackupProfiles(parsed, {
    existingNames: [], newProfileId: () => `p${(ids += 1)}`, storeImages: async (_id, t) => t,
    writeProfile: async (id) => { if (id === 'p2') throw new Error('disk'); }, addProfile: async () => {},
  });
  assert.equal(result.ok, false);
  assert.deepEqual(result.imported.map((e) => e.name), ['A']);
  assert.equal(result.message, 'Import could not finish. Existing profiles were kept; any completed imports remain available. Reason: disk');
});
