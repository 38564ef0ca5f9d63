// The trade record opened from storage, the save fingerprint, the weekday and date rules, links and sections.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  dateAdjustedMessage, effectiveSectionsFor, gradeChipColors, linkPickerChoices, linkedTradeChips, normalizeTradeRecord,
  saveRaceOutcome, tradeSaveFingerprint, tradesWithSyncedLinks, tradesWithTextIds, withLinks, withManualDate,
  withPickedWeekday, withRuleAssessment, withSimulationFields,
} from '../../src/journal/index.js';
import { readProfileDocument } from '../../src/profiles/profile-documents.js';

const SECTIONS = [
  { id: 'executed', label: 'Chart where trade executed', recommended: false },
  { id: 'annotated', label: 'Chart with annotation', recommended: true },
  { id: 'm5', label: '5 min chart', recommended: false },
];

test('an older stored trade opens complete: defaults, text ids, a slot per section, the gallery form', () => {
  const stored = { id: 17, pair: 'EURUSD', date: '2024-07-01', result: 'Win', linkedIds: [18, '19', 18], charts: { annotated: { img: 'data:image/png;base64,AA', note: 'x' } } };
  const trade = normalizeTradeRecord(stored, { sections: SECTIONS });
  assert.equal(trade.id, '17');
  assert.deepEqual(trade.linkedIds, ['18', '19']);
  for (const field of ['topPrompt', 'session', 'rMultiple', 'percentGain', 'direction', 'day', 'mainConf']) assert.equal(trade[field], '', field);
  for (const field of ['aiAnalysis', 'entryEvidence', 'visualMemory', 'ruleAssessment']) assert.equal(trade[field], null, field);
  assert.equal(trade.starred, false);
  assert.equal(trade.newsImpact, 'None');
  assert.deepEqual(trade.replay, { datasetId: '', entryAt: '', timeZone: 'America/New_York' });
  assert.deepEqual(trade.dateSelection, { anchor: '2024-07-01', manual: false });
  assert.deepEqual(trade.charts.executed, { img: null, note: '', aiInclude: false });
  assert.deepEqual(trade.charts.m5, { img: null, note: '', aiInclude: false });
  assert.deepEqual(trade.charts.annotated, { note: 'x', aiInclude: true, imgs: ['data:image/png;base64,AA'], persistedPaths: [null], annotationsByImage: [[]] });
  assert.equal(stored.id, 17, 'the stored trade is not changed');
  assert.equal(JSON.stringify(normalizeTradeRecord(trade, { sections: SECTIONS })), JSON.stringify(trade), 'normalising twice changes nothing');

  const loaded = tradesWithTextIds([{ id: 1.5e3, linkedIds: [7] }, { id: 'abc' }]);
  assert.deepEqual(loaded, [{ id: '1500', linkedIds: ['7'] }, { id: 'abc' }]);
});

test('the save fingerprint ignores stored paths and notices every edit made while saving', () => {
  const trade = normalizeTradeRecord({ id: 'a', pair: 'EURUSD', charts: { executed: { img: 'data:x', persistedPath: null } } });
  const started = tradeSaveFingerprint(trade);
  const pathsWritten = structuredClone(trade);
  pathsWritten.charts.executed.persistedPath = 'p/a/executed-1.png';
  pathsWritten.charts.annotated = { imgs: [], persistedPaths: ['p/a/x.png'] };
  delete pathsWritten.charts.annotated;
  assert.equal(saveRaceOutcome(started, pathsWritten), 'saved');
  assert.equal(saveRaceOutcome(started, { ...trade, lessons: 'typed meanwhile' }), 'newer-edits');
  assert.equal(saveRaceOutcome(started, null), 'newer-edits', 'the editor was closed');
});

test('weekday picks move a new trade back to that weekday unless the date was typed', () => {
  const fresh = normalizeTradeRecord({ id: 'n', date: '2026-10-01', dateSelection: { anchor: '2026-10-01', manual: false } }); // a Thursday
  const cases = [
    { name: 'Monday on a Thursday', trade: fresh, day: 'Monday', isNew: true, date: '2026-09-28', moved: true },
    { name: 'the anchor matches', trade: fresh, day: 'Thursday', isNew: true, date: '2026-10-01', moved: false },
    { name: 'Friday goes back six days', trade: fresh, day: 'Friday', isNew: true, date: '2026-09-25', moved: true },
    { name: 'Sunday', trade: fresh, day: 'Sunday', isNew: true, date: '2026-09-27', moved: true },
    { name: 'a typed date stays', trade: withManualDate(fresh, '2026-10-01'), day: 'Monday', isNew: true, date: '2026-10-01', moved: false },
    { name: 'a saved trade stays', trade: fresh, day: 'Monday', isNew: false, date: '2026-10-01', moved: false },
    { name: 'a simulated trade stays', trade: { ...fresh, simulation: {} }, day: 'Monday', isNew: true, date: '2026-10-01', moved: false },
  ];
  for (const c of cases) {
    const { trade, moved } = withPickedWeekday(c.trade, c.day, { isNew: c.isNew });
    assert.equal(trade.date, c.date, c.name);
    assert.equal(trade.day, c.day, c.name);
    assert.equal(moved, c.moved, c.name);
  }
  // The anchor stays, so picking again starts from the original day.
  const monday = withPickedWeekday(fresh, 'Monday', { isNew: true }).trade;
  assert.equal(withPickedWeekday(monday, 'Wednesday', { isNew: true }).trade.date, '2026-09-30');
  assert.equal(dateAdjustedMessage('Monday', '2026-09-28', 'en-US'), 'Date adjusted to Monday, Sep 28.');

  const typed = withManualDate(fresh, '2026-10-04');
  assert.equal(typed.day, 'Sunday');
  assert.equal(typed.dateSelection.manual, true);
});

test('a simulated trade takes its locked fields from the execution; a grade colour gets readable ink', () => {
  const trade = withSimulationFields({
    pair: 'typed', result: 'Loss',
    simulation: { symbol: 'XAUUSD', nyDate: '2024-01-08', day: 'Monday', result: 'Win', direction: 'Long', session: 'New York', rMultipleLabel: '+1.50R', percentGainLabel: '+0.75%' },
  });
  assert.deepEqual([trade.pair, trade.date, trade.day, trade.result, trade.direction, trade.session, trade.rMultiple, trade.percentGain],
    ['XAUUSD', '2024-01-08', 'Monday', 'Win', 'Long', 'New York', '+1.50R', '+0.75%']);
  assert.deepEqual(gradeChipColors('#facc15'), { background: '#facc15', ink: '#000000' });
  assert.deepEqual(gradeChipColors('#22c55e'), { background: '#22c55e', ink: '#000000' }, 'white reads at 2.3:1 on this green');
  assert.deepEqual(gradeChipColors('red'), { background: '#555555', ink: '#ffffff' });
});

test('a rule assessment is attached only for its own profile, with missing members filled', () => {
  const trade = normalizeTradeRecord({ id: 'n' });
  assert.equal(withRuleAssessment(trade, { profileId: 'other', gradeId: 'aplus' }, { profileId: 'p', nowIso: 'T' }), null);
  const attached = withRuleAssessment(trade, { profileId: 'p', gradeId: 'aplus', gradeScore: 9 }, { profileId: 'p', nowIso: '2026-01-01T00:00:00.000Z' });
  assert.equal(attached.setupGradeId, 'aplus');
  assert.deepEqual(attached.ruleAssessment, {
    profileId: 'p', gradeId: 'aplus', gradeName: '', gradeScore: 9, note: '', checkedRuleIndexes: [], savedAt: '2026-01-01T00:00:00.000Z',
  });
});

test('links: an unsaved trade touches no other trade until it is saved; saving mirrors links both ways', () => {
  const trades = [
    { id: 'a', pair: 'EURUSD', date: '2026-01-01', linkedIds: ['c'] },
    { id: 'b', pair: '', date: '', linkedIds: [] },
    { id: 'c', pair: 'XAUUSD', date: '2026-01-03', linkedIds: ['a'] },
  ];
  const fresh = { id: 'n', linkedIds: [] };
  const picker = linkPickerChoices(trades, withLinks(fresh, ['a']));
  assert.deepEqual(picker.choices.map((c) => [c.id, c.selected]), [['c', false], ['b', false], ['a', true]]);
  assert.equal(linkPickerChoices([], fresh).emptyText, 'No other trades to link yet');

  const chosen = withLinks(fresh, ['a', 'b', 'n', 'gone']);
  assert.deepEqual(chosen.linkedIds, ['a', 'b', 'gone']);
  assert.deepEqual(linkedTradeChips(trades, chosen), [{ id: 'a', pair: 'EURUSD', date: '2026-01-01' }, { id: 'b', pair: 'Unnamed', date: '?' }]);

  const saved = tradesWithSyncedLinks(trades, chosen);
  assert.deepEqual(saved.trades.map((t) => [t.id, t.linkedIds]), [['a', ['c', 'n']], ['b', ['n']], ['c', ['a']], ['n', ['a', 'b']]]);
  assert.equal(saved.trades[2], trades[2], 'untouched trades keep their objects');
  assert.deepEqual(saved.changed.map((t) => t.id), ['a', 'b', 'n'], 'the changed trades, in list order');
  assert.ok(saved.changed.every((t) => saved.trades.includes(t)));

  const unlinked = tradesWithSyncedLinks(saved.trades, withLinks(saved.trade, ['b']));
  assert.deepEqual(unlinked.trades.map((t) => [t.id, t.linkedIds]), [['a', ['c']], ['b', ['n']], ['c', ['a']], ['n', ['b']]]);
  assert.deepEqual(unlinked.changed, [unlinked.trades[0], unlinked.trades[3]]);
  assert.deepEqual(tradesWithSyncedLinks(trades, { id: 'b', linkedIds: [] }).changed.map((t) => t.id), ['b'], 'a trade without links changes itself only');
});

test('sections: a removed section still shows where a trade holds something for it, at its remembered place', () => {
  const trade = {
    charts: {
      executed: { img: null }, annotated: { imgs: [] },
      old1: { img: 'data:x', note: '' },
      old2: { img: null, note: '  ' },
      old3: { img: null, note: 'kept note' },
      old4: { imgs: ['data:y'] },
    },
  };
  const removed = { old1: { label: 'Old one', index: 1 }, old2: 'Blank', old3: 'Old three', old4: { label: 'Far', index: 99 } };
  assert.deepEqual(effectiveSectionsFor(trade, SECTIONS, removed).map((s) => `${s.id}:${s.label}`), [
    'executed:Chart where trade executed', 'old1:Old one', 'annotated:Chart with annotation', 'm5:5 min chart', 'old4:Far', 'old3:Old three',
  ]);
  assert.deepEqual(effectiveSectionsFor({ charts: {} }, SECTIONS, removed).map((s) => s.id), ['executed', 'annotated', 'm5']);
});

test('a profile document read from storage holds text ids', () => {
  const state = readProfileDocument({ trades: [{ id: 1700000000000, linkedIds: [42] }, { id: 'abc', linkedIds: ['1700000000000'] }] });
  assert.deepEqual(state.trades.map((t) => [t.id, t.linkedIds]), [['1700000000000', ['42']], ['abc', ['1700000000000']]]);
});
