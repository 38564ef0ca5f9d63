// The journal search: its date forms, the words, and the trades they find.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { journalDateKey, journalSearchParts, journalTradeRows, emptyJournalFilters } from '../../src/journal/index.js';

const trade = (id, date, pair, direction, extra = {}) => ({ id, date, pair, direction, day: '', result: 'Win', session: 'London', ...extra });
const TRADES = [
  trade('a', '2026-10-01', 'EURUSD', 'Long'),
  trade('b', '2026-10-01', 'XAUUSD', 'Short', { starred: true }),
  trade('c', '2026-01-10', 'EURUSD', 'Long'),
  trade('d', '2026-09-01', 'NAS100', 'Long'),
  trade('e', '2026-10-02', 'EURUSD', 'Long', { starred: true }),
  trade('f', '', 'EURUSD', 'Long'),
];
const found = (search) => journalTradeRows(TRADES, { filters: emptyJournalFilters(), search }).map((t) => t.id);

test('search forms: the first date found, the words left, and the trades they match (newest first)', () => {
  const cases = [
    { search: '2026-10-1', date: '2026-10-01', words: [], ids: ['b', 'a'] },
    { search: '01/10/26 eurusd', date: '2026-10-01', words: ['eurusd'], ids: ['a'] }, // day first, never month first
    { search: '31/04/2026', date: '', words: [], ids: [], nothing: true },
    { search: 'october 1st, 2026 long', date: '2026-10-01', words: ['long'], ids: ['a'] },
    { search: 'OCT 1 2026', date: '2026-10-01', words: [], ids: ['b', 'a'] },
    { search: '1 Sept 2026', date: '2026-09-01', words: [], ids: ['d'] },
    { search: '1st September, 2026', date: '2026-09-01', words: [], ids: ['d'] },
    { search: 'starred', date: '', words: ['starred'], ids: ['e', 'b'] },
    { search: '  EURUSD   long ', date: '', words: ['eurusd', 'long'], ids: ['f', 'e', 'c', 'a'] },
    { search: 'short 2026-10-01 xau', date: '2026-10-01', words: ['short', 'xau'], ids: ['b'] },
    { search: '2026-13-01', date: '', words: [], ids: [], nothing: true },
    { search: '', date: '', words: [], ids: ['f', 'e', 'd', 'c', 'b', 'a'] },
  ];
  for (const c of cases) {
    const parts = journalSearchParts(c.search);
    assert.equal(parts.date, c.date, c.search);
    assert.deepEqual(parts.words, c.words, c.search);
    assert.equal(parts.matchesNothing, Boolean(c.nothing), c.search);
    assert.deepEqual(found(c.search), c.ids, c.search);
  }
});

test('date keys: real calendar dates only, two-digit years in this century', () => {
  const cases = [
    [[2026, 10, 1], '2026-10-01'],
    [['26', '10', '1'], '2026-10-01'],
    [[2024, 2, 29], '2024-02-29'],
    [[2025, 2, 29], ''],
    [[2026, 4, 31], ''],
    [[999, 1, 1], ''],
    [[10000, 1, 1], ''],
    [[2026, 0, 1], ''],
    [[2026, 1, 32], ''],
  ];
  for (const [args, key] of cases) assert.equal(journalDateKey(...args), key, args.join('/'));
});
