// Free texts of an imported backup are held to the editors' limit: each field of the table is cut
// to its first 100,000 characters, the import says what was cut, and nothing else changes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { backupImportSummary, importBackupProfiles, parseBackupData, planProfileImport } from '../../src/backup/index.js';
import { countLongTexts, cutLongTexts, cutText } from '../../src/backup/long-texts.js';
import { FREE_TEXT_MAX_CHARS } from '../../src/lib/index.js';

const LIMIT = FREE_TEXT_MAX_CHARS;
const long = (n = LIMIT + 1, unit = 'a') => unit.repeat(n);

// Where a long text sits in a profile payload, and where it is read back after cutting.
const FIELDS = [
  ['a trade note of a chart slot', (t) => ({ trades: [{ id: 't1', charts: { m5: { img: null, note: t } } }] }), (p) => p.trades[0].charts.m5.note],
  ['the annotated slot note', (t) => ({ trades: [{ id: 't1', charts: { annotated: { imgs: [], note: t } } }] }), (p) => p.trades[0].charts.annotated.note],
  ['main confluence', (t) => ({ trades: [{ id: 't1', mainConf: t }] }), (p) => p.trades[0].mainConf],
  ['nice-to-have confluence', (t) => ({ trades: [{ id: 't1', niceConf: t }] }), (p) => p.trades[0].niceConf],
  ['emotion', (t) => ({ trades: [{ id: 't1', emotion: t }] }), (p) => p.trades[0].emotion],
  ['lessons', (t) => ({ trades: [{ id: 't1', lessons: t }] }), (p) => p.trades[0].lessons],
  ['pair', (t) => ({ trades: [{ id: 't1', pair: t }] }), (p) => p.trades[0].pair],
  ['custom R', (t) => ({ trades: [{ id: 't1', rMultiple: t }] }), (p) => p.trades[0].rMultiple],
  ['custom percent', (t) => ({ trades: [{ id: 't1', percentGain: t }] }), (p) => p.trades[0].percentGain],
  ['AI request text', (t) => ({ trades: [{ id: 't1', topPrompt: t }] }), (p) => p.trades[0].topPrompt],
  ['rules assessment note', (t) => ({ trades: [{ id: 't1', ruleAssessment: { note: t } }] }), (p) => p.trades[0].ruleAssessment.note],
  ['text drawing of a slot', (t) => ({ trades: [{ id: 't1', charts: { m5: { annotations: [{ type: 'text', text: t }] } } }] }), (p) => p.trades[0].charts.m5.annotations[0].text],
  ['text drawing of an annotated image', (t) => ({ trades: [{ id: 't1', charts: { annotated: { annotationsByImage: [[], [{ type: 'text', text: t }]] } } }] }), (p) => p.trades[0].charts.annotated.annotationsByImage[1][0].text],
  ['weekly reflection', (t) => ({ trades: [], weeklyReflections: { '2026-01-05': t } }), (p) => p.weeklyReflections['2026-01-05']],
  ['weekly reflection kept under "__proto__"', (t) => JSON.parse(`{"trades": [], "weeklyReflections": {"__proto__": ${JSON.stringify(t)}}}`), (p) => Object.getOwnPropertyDescriptor(p.weeklyReflections, '__proto__').value],
  ['reflection guide', (t) => ({ trades: [], weeklyReflectionPreset: t }), (p) => p.weeklyReflectionPreset],
  ['criterion name', (t) => ({ trades: [], tradingRules: { criteria: [{ id: 'c', label: t }] } }), (p) => p.tradingRules.criteria[0].label],
  ['criterion detail', (t) => ({ trades: [], tradingRules: { criteria: [{ id: 'c', label: 'x', detail: t }] } }), (p) => p.tradingRules.criteria[0].detail],
  ['grade name', (t) => ({ trades: [], tradingRules: { grades: [{ id: 'g', name: t }] } }), (p) => p.tradingRules.grades[0].name],
];

test('every free-text field longer than the limit keeps its first 100,000 characters; one at the limit is kept whole', () => {
  for (const [name, build, read] of FIELDS) {
    for (const [length, kept] of [[LIMIT + 1, LIMIT], [LIMIT * 20, LIMIT], [LIMIT, LIMIT], [12, 12]]) {
      const text = `${'x'.repeat(length - 1)}y`;
      const payload = build(text);
      const counts = cutLongTexts(payload);
      const after = read(payload);
      assert.equal(after.length, kept, `${name} at ${length}`);
      assert.equal(after, text.slice(0, kept), `${name} keeps its beginning`);
      const trade = name.includes('reflection') || name.includes('criterion') || name.includes('grade') ? 0 : 1;
      const cut = length > LIMIT ? 1 : 0;
      assert.deepEqual(counts, { tradeFields: cut * trade, trades: cut * trade, otherFields: cut * (1 - trade) }, name);
    }
  }
});

test('a cut never leaves half of a character made of two UTF-16 units', () => {
  const cases = [
    ['a pair across the limit', `${'a'.repeat(LIMIT - 1)}😀b`, LIMIT - 1],
    ['a pair just inside the limit', `${'a'.repeat(LIMIT - 2)}😀b`, LIMIT],
    ['plain text', long(LIMIT + 5, 'é'), LIMIT],
  ];
  for (const [name, text, kept] of cases) assert.equal(cutText(text).length, kept, name);
});

test('what is not a free text stays as it is, however long', () => {
  const image = `data:image/png;base64,${long(LIMIT * 3, 'A')}`;
  const payload = {
    trades: [{ id: 't1', charts: { m5: { img: image, note: 'short' }, annotated: { imgs: [image] } }, entryEvidence: { image }, mainConf: 7 }],
    weeklyReflections: { '2026-01-05': null },
  };
  const before = JSON.stringify(payload);
  assert.deepEqual(cutLongTexts(payload), { tradeFields: 0, trades: 0, otherFields: 0 });
  assert.equal(JSON.stringify(payload), before);
});

test('an import cuts a 20 MB note, says what it cut, and keeps the rest of the trade', async () => {
  const text = JSON.stringify({
    app: 'QuillmarkTrading',
    profiles: [
      {
        profileName: 'Big',
        trades: [
          { id: 't1', pair: 'EURUSD', mainConf: 'break of structure', lessons: long(20 * 1024 * 1024), charts: { m5: { img: null, note: long() } } },
          { id: 't2', pair: 'GBPUSD', emotion: long() },
        ],
        weeklyReflections: { '2026-01-05': long() },
      },
      { profileName: 'Small', trades: [{ id: 't3', pair: 'USDJPY', emotion: 'calm' }] },
    ],
  });
  const parsed = parseBackupData(JSON.parse(text));
  assert.equal(backupImportSummary(parsed).shortened,
    'Texts longer than 100,000 characters will be shortened to their first 100,000: 3 text fields in 2 trades and 1 other text field.');
  const written = {};
  let ids = 0;
  const outcome = await importBackupProfiles(parsed, {
    existingNames: [],
    newProfileId: () => `p${(ids += 1)}`,
    readImage: async () => { throw new Error('no files'); },
    storeImages: async (_id, trades) => trades,
    writeProfile: async (id, document) => { written[id] = document; },
    addProfile: async () => {},
  });
  assert.equal(outcome.ok, true);
  assert.equal(outcome.message,
    '2 profiles imported! ✓ Texts longer than 100,000 characters were shortened to their first 100,000: 3 text fields in 2 trades and 1 other text field.');
  const [t1, t2] = written.p1.trades;
  assert.equal(t1.lessons.length, LIMIT);
  assert.equal(t1.charts.m5.note.length, LIMIT);
  assert.equal(t1.mainConf, 'break of structure');
  assert.equal(t1.pair, 'EURUSD');
  assert.equal(t2.emotion.length, LIMIT);
  assert.equal(written.p1.weeklyReflections['2026-01-05'].length, LIMIT);
  assert.equal(written.p2.trades[0].emotion, 'calm');
  // The parsed file itself is left alone: only the import's copy is cut.
  assert.equal(parsed.data.profiles[0].trades[0].lessons.length, 20 * 1024 * 1024);
});

test('an import without long texts says nothing about shortening', () => {
  const parsed = parseBackupData({ trades: [{ id: 't1', lessons: 'short' }] });
  assert.equal(backupImportSummary(parsed).shortened, '');
  const plan = planProfileImport(parsed.data, { existingNames: [], newProfileId: () => 'p1' });
  assert.deepEqual(plan.shortened, { tradeFields: 0, trades: 0, otherFields: 0 });
  assert.deepEqual(countLongTexts(parsed.data), plan.shortened);
});
