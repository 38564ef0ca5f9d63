// The trade editor's actions on an open trade: what they leave in the editor and what they ask.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import { forgetShown, modalBoxClasses, shown } from '../page-stub.js';

const { store } = await import('../../src/app/index.js');
const { journalState } = await import('../../src/journal/journal-state.js');
const editorActions = await import('../../src/journal/trade-editor.js');
const { profileState, profiles } = await import('../../src/profiles/index.js');
const { normalizeTradeRecord } = await import('../../src/trades/index.js');
const { formSnapshot } = await import('../../src/journal/draft.js');

store.addSlice('journal', journalState);
store.addSlice('profiles', profileState);
store.addSlice('marketData', { cache: [] });
// Saving succeeds at once; what is saved is profileState.trades, read by the tests.
profiles.save = async () => {};

function openEditor(trade) {
  const open = normalizeTradeRecord(trade, { sections: profileState.sections });
  journalState.editor = { trade: open, snapshot: null, saving: false, status: '', activePZ: null, layout: 'tabs', tab: null };
  return open;
}

beforeEach(forgetShown);

test('a weekday chip keeps the trade a trade record, new or saved', () => {
  const cases = [
    { saved: false, date: '2026-10-15', day: 'Monday', date2: '2026-10-12', toast: 'Date adjusted to Monday, Oct 12.' },
    { saved: true, date: '2026-10-15', day: 'Monday', date2: '2026-10-15', toast: undefined },
  ];
  for (const c of cases) {
    forgetShown();
    const trade = { id: 1765800000000, pair: 'EURUSD', date: c.date, day: 'Thursday', dateSelection: { anchor: c.date } };
    profileState.trades = c.saved ? [trade] : [];
    openEditor(trade);
    editorActions.pickDay(c.day);
    const after = journalState.editor.trade;
    assert.equal(String(after.id), '1765800000000');
    assert.equal(after.pair, 'EURUSD');
    assert.equal(after.date, c.date2);
    assert.equal(after.day, c.day);
    assert.ok(after.charts && typeof after.charts === 'object');
    assert.equal(after.trade, undefined);
    assert.equal(shown.toasts[0], c.toast);
  }
});

test('after the links of a saved trade are saved, leaving asks nothing', async () => {
  const trade = { id: 1, pair: 'EURUSD', date: '2026-10-15', day: 'Thursday' };
  const other = { id: 2, pair: 'GBPUSD', date: '2026-10-14', day: 'Wednesday' };
  profileState.trades = [trade, other];
  const open = openEditor(trade);
  journalState.editor.snapshot = formSnapshot(open);
  editorActions.openLinkPicker();
  editorActions.toggleLinkPick('2', true);
  await editorActions.confirmLinkPicker();
  assert.deepEqual(journalState.editor.trade.linkedIds, ['2']);
  shown.modals.length = 0;
  editorActions.cancelEdit();
  assert.equal(shown.modals.length, 0, 'no "Save this trade?" question');
  assert.equal(journalState.editor, null);
});

test('the picked setup grade and every picked chip say so, to the eye and to assistive technology', () => {
  profileState.trades = [];
  profileState.extraFields = { ...profileState.extraFields, setupGrade: true };
  profileState.tradingRules = { grades: [{ id: 'a', name: 'A+', color: '#22c55e' }, { id: 'b', name: 'B', color: '#22c55e' }], criteria: [] };
  openEditor({ id: 5, pair: 'EURUSD', date: '2026-10-15', day: 'Thursday', result: 'Win', setupGradeId: 'a' });
  const markup = String(editorActions.editorMarkup());
  const grade = (id) => markup.match(new RegExp(`<button[^>]*data-field="setupGradeId" data-value="${id}">[^<]*</button>`))[0];
  assert.match(grade('a'), /class="chip grade on"/);
  assert.match(grade('a'), /aria-pressed="true"/);
  assert.match(grade('a'), />✓ A\+</);
  assert.match(grade('b'), /aria-pressed="false"/);
  assert.doesNotMatch(grade('b'), /✓/);
  assert.match(markup, /aria-pressed="true" data-action="pickTradeField" data-field="result" data-value="Win"/);
});

test('typing a date keeps the form and its focus, and moves the weekday chips in place', () => {
  profileState.trades = [];
  openEditor({ id: 6, pair: 'EURUSD', date: '2026-01-15', day: 'Thursday' });
  const chipFor = (day) => ({
    dataset: { value: day }, classes: new Set(day === 'Thursday' ? ['on'] : []), pressed: null,
    classList: { toggle(name, on) { if (on) this.owner.classes.add(name); else this.owner.classes.delete(name); } },
    setAttribute(name, value) { this.pressed = value; },
  });
  shown.dayChips = ['Monday', 'Wednesday', 'Thursday'].map(chipFor);
  for (const c of shown.dayChips) c.classList.owner = c;
  let redraws = 0;
  const stop = store.subscribe(() => { redraws += 1; }, { slice: 'journal' });
  editorActions.setDate('2026-11-02');
  stop();
  assert.equal(redraws, 0);
  assert.equal(journalState.editor.trade.date, '2026-11-02');
  assert.equal(journalState.editor.trade.day, 'Monday');
  assert.deepEqual(shown.dayChips.map((c) => [c.dataset.value, c.classes.has('on'), c.pressed]),
    [['Monday', true, 'true'], ['Wednesday', false, 'false'], ['Thursday', false, 'false']]);
});

test('the Filters dialog opens at its own width', async () => {
  const { openFilters } = await import('../../src/journal/journal-screen.js');
  profileState.trades = [];
  openFilters();
  assert.deepEqual(modalBoxClasses(), ['modal-box modal-filters']);
});

test('the journal shows the shared statistics cards: R and percent totals as numbers, weekday and session breakdowns with formulas', async () => {
  const { journalMarkup } = await import('../../src/journal/journal-screen.js');
  profileState.extraFields = { ...profileState.extraFields, session: true, rMultiple: true, percentGain: true };
  profileState.trades = [
    { id: 1, pair: 'EURUSD', date: '2026-10-12', day: 'Monday', session: 'London', result: 'Win', rMultiple: '+2R', percentGain: '+1%' },
    { id: 2, pair: 'EURUSD', date: '2026-10-13', day: 'Tuesday', session: 'New York', result: 'Loss', rMultiple: '-1R', percentGain: '-0.5%' },
  ];
  const markup = String(journalMarkup());
  assert.doesNotMatch(markup, /\[object Object\]/);
  for (const text of ['By Day of Week', 'By Session', 'By Direction', '+1.0R', '+0.5%', 'Total R = sum of R-Multiple']) {
    assert.ok(markup.includes(text), text);
  }
});

test('"Custom" on the R and percent rows clears the value and reveals its field until a preset is picked', () => {
  profileState.trades = [];
  profileState.extraFields = { ...profileState.extraFields, rMultiple: true, percentGain: true };
  openEditor({ id: 7, pair: 'EURUSD', date: '2026-10-15', rMultiple: '+2R', percentGain: '+1.7%' });
  const row = (field) => String(editorActions.editorMarkup()).match(new RegExp(`<div class="chips chip-grp" id="${field}-chip-grp">[\\s\\S]*?</div>`))[0];
  assert.doesNotMatch(row('rmult'), /id="custom-rMultiple"/);
  assert.match(row('pct'), /aria-pressed="true" data-action="pickCustomTradeValue" data-field="percentGain"/);
  assert.match(row('pct'), /id="custom-percentGain"[^>]*value="\+1\.7%"/);
  editorActions.pickCustomValue('rMultiple');
  assert.equal(journalState.editor.trade.rMultiple, '');
  assert.match(row('rmult'), /id="custom-rMultiple"[^>]*placeholder="e\.g\. \+1\.5R, 0R, -2\.3R" value=""/);
  editorActions.pickField('rMultiple', '+1R');
  assert.equal(journalState.editor.trade.rMultiple, '+1R');
  assert.doesNotMatch(row('rmult'), /id="custom-rMultiple"/);
});

test('every text control of the editor takes at most 100,000 characters', () => {
  profileState.trades = [];
  profileState.extraFields = { ...profileState.extraFields, rMultiple: true, percentGain: true };
  openEditor({ id: 8, pair: 'EURUSD', date: '2026-10-15', rMultiple: '+1.3R', percentGain: '+0.4%', lessons: 'wait' });
  const markup = String(editorActions.editorMarkup());
  const controls = markup.match(/<textarea[^>]*>|<input(?![^>]*type="(?:checkbox|file|date|datetime-local)")[^>]*>/g);
  // The pair, the two custom values, four text areas, and the notes of the two top slots and the open tab.
  assert.ok(controls.length >= 10, `${controls.length} text controls`);
  for (const control of controls) assert.match(control, /maxlength="100000"/, control);
});

test('a capture put without drawing changes the trade and leaves the form until the batch draws it once', () => {
  profileState.trades = [];
  openEditor({ id: 9, pair: 'EURUSD', date: '2026-10-15', charts: { m5: { img: null, note: '' }, h1: { img: null, note: '' } } });
  let draws = 0;
  const stop = store.subscribe(() => {
    draws += 1;
  }, { slice: 'journal' });
  try {
    for (const [key, options] of [['m5', { draw: false }], ['h1', { draw: false }]]) {
      assert.equal(editorActions.setCapturedImage(key, 'data:image/png;base64,AAAA', options), true);
    }
    assert.equal(draws, 0);
    assert.deepEqual(['m5', 'h1'].map((k) => journalState.editor.trade.charts[k].img), ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA']);
    editorActions.redrawEditor();
    assert.equal(draws, 1);
    assert.equal(editorActions.setCapturedImage('m5', 'data:image/png;base64,BBBB'), false, 'a filled slot is not replaced');
  } finally {
    stop();
  }
});
