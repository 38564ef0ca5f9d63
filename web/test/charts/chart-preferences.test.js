import test from 'node:test';
import assert from 'node:assert/strict';
import { APPEARANCE_KEY, CHART_TYPE_KEY, TEMPLATES_KEY } from '../../src/charts/chart-preference-merge.js';
import { applyPathEdit } from '../../src/lib/path-edits.js';
import {
  CHANGED_EVENT,
  INVALID_SETTING_TEXT,
  UNAVAILABLE_TEXT,
  createChartPreferences,
} from '../../src/charts/chart-preferences.js';

// One stored document shared by every window, answering like the host's command.
function fakeHost() {
  const disk = { doc: null, calls: [], listeners: new Set(), fail: null };
  const hostFor = () => ({
    available: true,
    async invoke(cmd, args) {
      disk.calls.push([cmd, structuredClone(args)]);
      if (cmd === 'read_json') return structuredClone(disk.doc);
      if (disk.fail) throw disk.fail;
      let created = false;
      if (!disk.doc) {
        disk.doc = structuredClone(args.seed ?? { version: 1, revision: 0, preferences: {}, appearance: {}, chartTemplates: {}, migratedProfiles: {} });
        created = true;
      }
      if (args.migrationId && disk.doc.migratedProfiles?.[args.migrationId] === true) return structuredClone(disk.doc);
      for (const u of args.updates) {
        const keeps = args.migrationId && (u.path[0] === 'appearance' || (u.path[0] === 'preferences' && ['defaults', 'indicatorDefaults'].includes(u.path[1])));
        let node = disk.doc;
        let held = true;
        for (const s of u.path) {
          if (node && typeof node === 'object' && s in node) node = node[s];
          else held = false;
        }
        if (!(keeps && held)) applyPathEdit(disk.doc, u);
      }
      if (created || args.updates.length) disk.doc.revision += 1;
      return structuredClone(disk.doc);
    },
    async emit(event, payload) {
      for (const l of disk.listeners) if (l.event === event) l.handler({ payload });
    },
    async listen(event, handler) {
      const entry = { event, handler };
      disk.listeners.add(entry);
      return () => disk.listeners.delete(entry);
    },
  });
  return { disk, hostFor };
}

const memoryStorage = (entries = {}) => {
  const map = new Map(Object.entries(entries));
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), map };
};

const windowOn = (hostFor, storage = memoryStorage()) => {
  let n = 0;
  return createChartPreferences({ host: hostFor(), storage, randomUUID: () => `u${(n += 1)}`, log: { warn() {}, error() {} } });
};

const settle = () => new Promise((r) => setImmediate(r));

test('submissions before initialisation and with unsafe paths are refused without a host call', async () => {
  const { disk, hostFor } = fakeHost();
  const prefs = windowOn(hostFor);
  await assert.rejects(prefs.saveGlobalChartSetting(CHART_TYPE_KEY, 'bars'), { message: UNAVAILABLE_TEXT });
  await prefs.initializeChartPreferences([], null);
  const calls = disk.calls.length;
  await assert.rejects(prefs.saveGlobalChartSetting(APPEARANCE_KEY, { ['__proto__']: 1, x: { prototype: 2 } }, {}), { message: INVALID_SETTING_TEXT });
  assert.deepEqual(await prefs.saveGlobalChartSetting(APPEARANCE_KEY, {}, {}), prefs.snapshot());
  assert.equal(disk.calls.length, calls);
  await assert.rejects(prefs.saveGlobalChartSetting('other', 1), { message: 'Unsupported shared chart setting.' });
});

test('initialisation seeds from the active profile first, older storage and marks every profile', async () => {
  const { disk, hostFor } = fakeHost();
  const storage = memoryStorage({
    'quillmark.newTradeChart.v1': JSON.stringify({ defaults: { line: { w: 9 } }, favorites: ['ray'] }),
    'quillmark.newTradeChartType.v1': 'bars',
  });
  const prefs = windowOn(hostFor, storage);
  await prefs.initializeChartPreferences([
    { id: 'p1', name: 'One', tools: { preferences: { defaults: { line: { w: 1 } }, showFavorites: false } } },
    { id: 'p2', name: 'Two', tools: { preferences: { defaults: { line: { w: 2 } }, showFavorites: true } } },
  ], 'p2');
  assert.deepEqual(disk.doc.preferences.defaults.line, { w: 2 });
  assert.deepEqual(disk.doc.preferences.favorites, ['ray']);
  assert.equal(disk.doc.preferences.showFavorites, true);
  assert.equal(disk.doc.chartType, 'bars');
  assert.deepEqual(disk.doc.migratedProfiles, { p2: true, p1: true });
  assert.equal(disk.doc.revision, 1);
  assert.equal(disk.calls.filter(([c]) => c === 'patch_chart_preferences').length, 1, 'marked profiles are not merged again');
  assert.equal(prefs.readGlobalChartSetting(CHART_TYPE_KEY, 'candles'), 'bars');
});

test('a second window merges a new profile once; shared appearance is never overwritten', async () => {
  const { disk, hostFor } = fakeHost();
  const a = windowOn(hostFor);
  await a.initializeChartPreferences([], null);
  await a.saveGlobalChartSetting(APPEARANCE_KEY, { timezone: 'UTC' }, {});
  const b = windowOn(hostFor);
  await b.initializeChartPreferences([{ id: 'p9', tools: { chartStorage: { [APPEARANCE_KEY]: { timezone: 'Asia/Tokyo' } } } }], 'p9');
  assert.equal(disk.doc.appearance.timezone, 'UTC');
  assert.equal(disk.doc.migratedProfiles.p9, true);
});

test('edits show at once, are stored in call order, and a failed patch does not stop the next', async () => {
  const { disk, hostFor } = fakeHost();
  const prefs = windowOn(hostFor);
  await prefs.initializeChartPreferences([], null);
  const first = prefs.saveGlobalChartSetting(APPEARANCE_KEY, { a: 1 }, {});
  assert.equal(prefs.readGlobalChartSetting(APPEARANCE_KEY, null).a, 1, 'the queued edit is visible');
  disk.fail = 'Is a directory (os error 21)';
  await assert.rejects(first, { message: 'Is a directory (os error 21)' });
  disk.fail = null;
  await prefs.saveGlobalChartSetting(APPEARANCE_KEY, { a: 2 }, {});
  await prefs.saveGlobalChartSetting(APPEARANCE_KEY, { a: 3 }, { a: 2 });
  assert.equal(disk.doc.appearance.a, 3);
  assert.equal(prefs.readGlobalChartSetting(APPEARANCE_KEY, null).a, 3);
});

test('two windows saving different appearance members both land and both windows see them', async () => {
  const { disk, hostFor } = fakeHost();
  const a = windowOn(hostFor);
  const b = windowOn(hostFor);
  await a.initializeChartPreferences([], null);
  await b.initializeChartPreferences([], null);
  await Promise.all([
    a.saveGlobalChartSetting(APPEARANCE_KEY, { grid: true }, {}),
    b.saveGlobalChartSetting(APPEARANCE_KEY, { crosshair: 'dotted' }, {}),
  ]);
  await settle();
  assert.deepEqual(disk.doc.appearance, { grid: true, crosshair: 'dotted' });
  assert.deepEqual(a.readGlobalChartSetting(APPEARANCE_KEY, null), { grid: true, crosshair: 'dotted' });
  assert.deepEqual(b.readGlobalChartSetting(APPEARANCE_KEY, null), { grid: true, crosshair: 'dotted' });
});

test('two windows toggling different favourites keep both', async () => {
  const { disk, hostFor } = fakeHost();
  const a = windowOn(hostFor);
  const b = windowOn(hostFor);
  await a.initializeChartPreferences([], null);
  await b.initializeChartPreferences([], null);
  const before = a.globalToolPreferences();
  await a.saveGlobalToolPreferences(before, { ...before, favorites: ['line'] });
  // b has not seen a's change when it toggles its own favourite
  await b.saveGlobalToolPreferences(before, { ...before, favorites: ['rect'] });
  assert.deepEqual(disk.doc.preferences.favorites, ['line', 'rect']);
});

test('a profile\'s older favourites merged in from a stale copy keep a favourite another window added', async () => {
  const { disk, hostFor } = fakeHost();
  const a = windowOn(hostFor);
  const b = windowOn(hostFor);
  await a.initializeChartPreferences([], null);
  await b.initializeChartPreferences([], null);
  const before = a.globalToolPreferences();
  await a.saveGlobalToolPreferences(before, { ...before, favorites: ['line'] });
  // b has not seen a's favourite when it merges a profile's older chart tools
  await b.importProfileChartPreferences('p7', { preferences: { favorites: ['ray'] } });
  assert.deepEqual(disk.doc.preferences.favorites, ['line', 'ray']);
  const favouriteEdits = disk.calls.filter(([, args]) => args.migrationId === 'p7').flatMap(([, args]) => args.updates)
    .filter((u) => u.path.join('.').startsWith('preferences.favorites'));
  assert.deepEqual(favouriteEdits, [{ path: ['preferences', 'favorites'], addItem: 'ray' }]);
});

test('an older document arriving after a newer one is ignored', async () => {
  const { disk, hostFor } = fakeHost();
  const prefs = windowOn(hostFor);
  await prefs.initializeChartPreferences([], null);
  await prefs.saveGlobalChartSetting(CHART_TYPE_KEY, 'line');
  const held = prefs.snapshot().revision;
  disk.doc = { ...structuredClone(disk.doc), revision: held - 1, chartType: 'stale' };
  await [...disk.listeners][0].handler({ payload: { revision: held - 1 } });
  await settle();
  assert.equal(prefs.readGlobalChartSetting(CHART_TYPE_KEY, 'candles'), 'line');
});

test('templates keyed by id: removal and addition of chart templates', async () => {
  const { disk, hostFor } = fakeHost();
  const prefs = windowOn(hostFor);
  await prefs.initializeChartPreferences([], null);
  await prefs.saveGlobalChartSetting(TEMPLATES_KEY, [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }], []);
  await prefs.saveGlobalChartSetting(TEMPLATES_KEY, [{ id: 'b', name: 'B2' }]);
  assert.deepEqual(disk.doc.chartTemplates, { b: { id: 'b', name: 'B2' } });
});

test('backup export and import', async () => {
  const { hostFor } = fakeHost();
  const prefs = windowOn(hostFor);
  await prefs.initializeChartPreferences([], null);
  await prefs.saveGlobalChartSetting(TEMPLATES_KEY, [{ id: 'a', name: 'Dark' }], []);
  const section = await prefs.exportGlobalChartPreferences();
  assert.equal(section.version, 1);
  assert.equal(section.chartType, 'candles');
  assert.deepEqual(section.chartTemplates, [{ id: 'a', name: 'Dark' }]);
  assert.deepEqual(section.preferences.templates, []);
  await assert.rejects(prefs.importGlobalChartPreferences({ version: 2, preferences: {} }), { message: 'Unsupported shared chart settings in this backup.' });
  await prefs.importGlobalChartPreferences({
    version: 1,
    preferences: { favorites: ['ray'] },
    chartTemplates: [{ id: 'x', name: 'dark', style: 1 }],
    appearance: { grid: true },
    chartType: 'area',
  });
  assert.deepEqual(prefs.readGlobalChartSetting(TEMPLATES_KEY, []).map((t) => t.name), ['Dark', 'dark (Imported backup)']);
  assert.equal(prefs.readGlobalChartSetting(CHART_TYPE_KEY, ''), 'area');
  assert.deepEqual(prefs.globalToolPreferences().favorites, ['ray']);
});

test('without the host the document lives in web storage', async () => {
  const storage = memoryStorage();
  const prefs = createChartPreferences({ host: { available: false }, storage, randomUUID: () => 'u' });
  await prefs.initializeChartPreferences([], null);
  await prefs.saveGlobalChartSetting(CHART_TYPE_KEY, 'bars');
  const stored = JSON.parse(storage.getItem('quillmark_chart_preferences_v1'));
  assert.equal(stored.chartType, 'bars');
  assert.equal(stored.revision, 1);
});

test('a window announces its change with the held revision', async () => {
  const { disk, hostFor } = fakeHost();
  const prefs = windowOn(hostFor);
  await prefs.initializeChartPreferences([], null);
  const seen = [];
  disk.listeners.add({ event: CHANGED_EVENT, handler: (e) => seen.push(e.payload.revision) });
  await prefs.saveGlobalChartSetting(CHART_TYPE_KEY, 'bars');
  assert.deepEqual(seen, [disk.doc.revision]);
});
