// The journal list screen's text: a profile change the screen does not show keeps it, so the view
// leaves the drawn list alone; a change of any card, the ones drawn later as the list scrolls included,
// gives another.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import '../page-stub.js';

const { store } = await import('../../src/app/index.js');
const { journalState } = await import('../../src/journal/journal-state.js');
const { FIRST_CARDS, journalScreen } = await import('../../src/journal/journal-screen.js');
const { profileState } = await import('../../src/profiles/index.js');

store.addSlice('journal', journalState);
store.addSlice('profiles', profileState);

const COUNT = FIRST_CARDS + 20;
const trades = Array.from({ length: COUNT }, (_, i) => ({
  id: `t${i}`, pair: 'EURUSD', date: '2024-01-03', day: 'Wednesday', result: 'Win', direction: 'Long',
  simulation: { source: 'simulated-backtest', executionId: `p${i}` },
}));
// Trades are listed newest (last stored) first: the first one is drawn only after scrolling.
const changed = (index, fields) => trades.map((t, i) => (i === index ? { ...t, ...fields } : t));

test('the screen text follows what the list shows and nothing else', () => {
  profileState.trades = trades;
  const drawn = journalScreen().text;
  const cases = [
    { name: 'evidence written in the background', trades: changed(5, { backtestEvidence: { status: 'ready', timeframes: [] } }), same: true },
    { name: 'the same trades as new objects', trades: trades.map((t) => ({ ...t })), same: true },
    { name: 'a card drawn at once', trades: changed(COUNT - 1, { result: 'Loss' }), same: false },
    { name: 'a card drawn after scrolling', trades: changed(0, { starred: true }), same: false },
    { name: 'a trade fewer', trades: trades.slice(1), same: false },
  ];
  for (const c of cases) {
    profileState.trades = c.trades;
    assert.equal(journalScreen().text === drawn, c.same, c.name);
  }
});
