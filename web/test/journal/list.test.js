// The journal list: filters with their count, the date filter, selection with "All", star and card facts, and
// which drawn cards a new list keeps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  countActiveJournalFilters, deleteOneQuestion, deleteSelectedQuestion, emptyJournalFilters, journalCardFacts,
  journalEmptyText, journalFilterGroups, journalFiltersButtonLabel, journalTradeRows, selectAllTrades, selectionLabel,
  tradesWithStarToggled, withFilterOption, withSelectionToggled, withStarredFilter,
} from '../../src/journal/index.js';
import {
  CARD_HEIGHT_PX, FIRST_CARDS, LEAST_CARDS, VIEW_MARGIN_PX, cardsFillingView, journalRowReader, keptCardPlan,
} from '../../src/journal/list.js';

const trade = (id, pair, result, direction, day, session, date, extra = {}) => ({ id, pair, result, direction, day, session, date, ...extra });
const TRADES = [
  trade('1', 'EURUSD', 'Win', 'Long', 'Monday', 'London', '2026-10-05'),
  trade('2', 'XAUUSD', 'Loss', 'Short', 'Tuesday', 'New York', '2026-10-06', { starred: true }),
  trade('3', 'EURUSD', 'Loss', 'Short', 'Monday', 'Asian', '2026-10-12'),
  trade('4', 'NAS100', 'Break even', 'Long', 'Friday', 'New York', ''),
  trade('5', 'EURUSD', 'Win', 'Short', 'Tuesday', 'London', '2026-10-13', { starred: true }),
];
const ids = (list) => list.map((t) => t.id);

test('filters: alternatives within a category, categories combined, with date filter and search', () => {
  let f = emptyJournalFilters();
  f = withFilterOption(f, 'pair', 'EURUSD', true);
  f = withFilterOption(f, 'pair', 'XAUUSD', true);
  f = withFilterOption(f, 'direction', 'Short', true);
  const cases = [
    { name: 'two pairs and one direction', filters: f, want: ['5', '3', '2'] },
    { name: 'plus starred', filters: withStarredFilter(f, true), want: ['5', '2'] },
    { name: 'a pair unchecked again', filters: withFilterOption(f, 'pair', 'XAUUSD', false), want: ['5', '3'] },
    { name: 'one day', filters: f, dateFrom: '2026-10-12', want: ['3'] },
    { name: 'a range, both ends inclusive', filters: emptyJournalFilters(), dateFrom: '2026-10-06', dateTo: '2026-10-12', want: ['3', '2'] },
    { name: 'undated trades fall out of a date filter', filters: withFilterOption(emptyJournalFilters(), 'pair', 'NAS100', true), dateFrom: '2026-10-01', dateTo: '2026-12-31', want: [] },
    { name: 'filters and search', filters: f, search: 'tuesday', want: ['5', '2'] },
    { name: 'nothing active', filters: emptyJournalFilters(), want: ['5', '4', '3', '2', '1'] },
  ];
  for (const c of cases) assert.deepEqual(ids(journalTradeRows(TRADES, c)), c.want, c.name);

  assert.equal(countActiveJournalFilters(f), 3);
  assert.equal(countActiveJournalFilters(withStarredFilter(f, true), { dateFilter: '2026-10-12' }), 5);
  assert.equal(journalFiltersButtonLabel(0), 'Filters');
  assert.equal(journalFiltersButtonLabel(5), 'Filters (5)');
  assert.equal(journalEmptyText(0), 'No trades yet. Hit "New trade" to start.');
  assert.equal(journalEmptyText(5), 'No trades match your filter.');

  const groups = journalFilterGroups(TRADES, f, { showSession: false });
  assert.deepEqual(groups.map((g) => g.title), ['Pair', 'Result', 'Direction', 'Day']);
  assert.deepEqual(groups[0].options, [
    { value: 'EURUSD', checked: true }, { value: 'NAS100', checked: false }, { value: 'XAUUSD', checked: true },
  ]);
  assert.deepEqual(journalFilterGroups([], f).map((g) => g.title), ['Result', 'Direction', 'Day', 'Session']);
});

test('"All" selects the trades a filter hides, and the question counts them all', () => {
  const filters = withFilterOption(emptyJournalFilters(), 'pair', 'XAUUSD', true);
  assert.equal(journalTradeRows(TRADES, { filters }).length, 1);
  const all = selectAllTrades(TRADES);
  assert.equal(selectionLabel(all, TRADES), '5 selected');
  const question = deleteSelectedQuestion(all, TRADES);
  assert.equal(question.title, 'Delete 5 trades?');
  assert.equal(question.confirm, 'Delete 5');
  assert.equal(deleteSelectedQuestion(withSelectionToggled(new Set(), 2), TRADES).title, 'Delete 1 trade?');
  assert.deepEqual(deleteSelectedQuestion(new Set(), TRADES), { empty: true, title: 'No trades selected' });
  assert.deepEqual(deleteSelectedQuestion(new Set(['gone']), TRADES).empty, true, 'ids of trades deleted elsewhere do not count');
  assert.deepEqual(deleteOneQuestion({}), {
    title: 'Delete this trade?', pair: 'Unnamed', date: 'No date',
    text: 'Cannot be undone. Linked simulated executions will also be removed and their net P&L reversed from the simulated balance.',
  });
});

test('star toggle and card facts', () => {
  const starred = tradesWithStarToggled(TRADES, '1');
  assert.equal(starred[0].starred, true);
  assert.equal(starred[1], TRADES[1]);
  assert.deepEqual(journalCardFacts({
    id: 7, pair: '', result: '', direction: 'Long', day: 'Wednesday', date: '2026-10-07', linkedIds: ['a', 'b'], simulation: {},
    charts: { executed: { img: 'data:x' }, m5: { img: null }, h1: { img: 'data:y' }, annotated: { imgs: ['data:z'] } },
  }), {
    id: '7', pair: '—', starred: false, starLabel: 'Star this trade', result: '—', resultClass: 'review', direction: 'Long',
    simulated: true, weekday: 'Wed', date: '2026-10-07', images: 2, links: 2,
  });
});

test('a new list keeps the drawn cards it shows unchanged, in their order, and makes the others', () => {
  const cases = [
    { name: 'a search narrows the list', drawn: ['a', 'b', 'c', 'd'], wanted: ['a', 'c'], plan: [0, 2] },
    { name: 'a search widens it', drawn: ['a', 'c'], wanted: ['a', 'b', 'c', 'd'], plan: [0, -1, 1, -1] },
    { name: 'a card changed', drawn: ['a', 'b', 'c'], wanted: ['a', 'B', 'c'], plan: [0, -1, 2] },
    { name: 'a card moved ahead is made again, the rest stay', drawn: ['a', 'b', 'c'], wanted: ['c', 'a', 'b'], plan: [-1, 0, 1] },
    { name: 'nothing in common', drawn: ['x', 'y'], wanted: ['a'], plan: [-1] },
    { name: 'nothing drawn', drawn: [], wanted: ['a', 'b'], plan: [-1, -1] },
    { name: 'the same markup twice', drawn: ['a', 'a', 'b'], wanted: ['a', 'b', 'a'], plan: [0, -1, 1] },
    { name: 'an empty list', drawn: ['a'], wanted: [], plan: [] },
  ];
  for (const c of cases) assert.deepEqual(keptCardPlan(c.drawn, c.wanted), c.plan, c.name);
});

test('a list draws at once the cards from its top to a margin below the view, and the others as it scrolls', () => {
  const fill = (height, listTop = 0) => Math.ceil((height + VIEW_MARGIN_PX - listTop) / CARD_HEIGHT_PX);
  const cases = [
    { name: 'no view', view: null, cards: FIRST_CARDS },
    { name: 'a view without height', view: { height: 0 }, cards: FIRST_CARDS },
    { name: 'a list not drawn yet: from the view\'s top', view: { height: 800 }, cards: fill(800) },
    { name: 'a list starting half-way down the view', view: { height: 800, listTop: 400 }, cards: fill(800, 400) },
    { name: 'a list starting below the view and its margin', view: { height: 600, listTop: 900 }, cards: LEAST_CARDS },
    { name: 'a list scrolled up: the cards above the view too', view: { height: 600, listTop: -3000 }, cards: fill(600, -3000) },
    { name: 'a small window', view: { height: 200, listTop: 350 }, cards: LEAST_CARDS },
  ];
  // Cards below the view and its margin cannot be seen before a scroll: a list under the statistics and the calendar of a
  // 480 × 600 window draws a few, not ten.
  assert.equal(cardsFillingView({ height: 600, listTop: 1064 }), 3, 'a list below a small window');
  for (const c of cases) assert.equal(cardsFillingView(c.view), c.cards, c.name);
  assert.ok(fill(800) > LEAST_CARDS && fill(600, -3000) > fill(800), 'the table reaches past the fewest cards');
});

test('the rows are read only as far as asked, and read on to the same list in full', () => {
  const many = Array.from({ length: 500 }, (_, i) => trade(`${i}`, i % 5 ? 'GBPUSD' : 'EURUSD', i % 2 ? 'Win' : 'Loss', 'Long', 'Monday', 'London', '2026-10-05'));
  const cases = [
    { name: 'no search', options: {}, steps: [0, 1, 10, 70, 600] },
    { name: 'a search every fifth trade matches', options: { search: 'eur' }, steps: [10, 11, 50, 200] },
    { name: 'a search and a filter', options: { search: 'eur', filters: withFilterOption(emptyJournalFilters(), 'result', 'Win', true) }, steps: [3, 60] },
    { name: 'a search matching nothing', options: { search: 'xau' }, steps: [10, 10] },
  ];
  for (const c of cases) {
    const full = ids(journalTradeRows(many, c.options));
    const reader = journalRowReader(many, c.options);
    for (const count of c.steps) {
      const rows = reader.readTo(count);
      assert.equal(rows, reader.rows, `${c.name}: the rows read so far`);
      assert.deepEqual(ids(rows), full.slice(0, count), `${c.name}: ${count} rows`);
      assert.equal(rows.length, Math.min(count, full.length), `${c.name}: as many as asked while there are`);
    }
  }
  assert.deepEqual(ids(journalRowReader(TRADES, { search: 'eurusd' }).readTo(Infinity)), ['5', '3', '1']);
});
