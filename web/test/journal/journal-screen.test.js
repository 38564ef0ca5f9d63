// The journal list screen's text: a profile change the screen does not show keeps it, so the view
// leaves the drawn list alone; a change of any card drawn, the ones drawn later as the list scrolled
// included, gives another. A card not drawn yet is drawn from the rows of its time.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import '../page-stub.js';

const { store } = await import('../../src/app/index.js');
const { journalState } = await import('../../src/journal/journal-state.js');
const {
  FIRST_CARDS, bringBackJournalScreen, drawJournalScreen, drawMoreCards, forgetDrawnScreen, journalScreen, searchTyped,
  setJournalScreenAside,
} = await import('../../src/journal/journal-screen.js');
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

// An element standing in for the view's mount and its parts: markup set into it is kept, nothing more.
const element = () => ({ innerHTML: '', outerHTML: '', children: [], contains: () => false, ownerDocument: { activeElement: null }, querySelector: () => element() });

// The screen drawn afresh over `list`, and its list scrolled to the end when `scrolled`.
function drawn(list, { scrolled }) {
  profileState.trades = list;
  forgetDrawnScreen();
  drawJournalScreen(element(), journalScreen());
  if (scrolled) drawMoreCards({ ...element(), dataset: { from: String(FIRST_CARDS) } });
  return journalScreen().text;
}

test('the screen text follows what the list shows and nothing else', () => {
  const cases = [
    { name: 'evidence written in the background', trades: changed(5, { backtestEvidence: { status: 'ready', timeframes: [] } }), same: true },
    { name: 'the same trades as new objects', trades: trades.map((t) => ({ ...t })), same: true },
    { name: 'a card drawn at once', trades: changed(COUNT - 1, { result: 'Loss' }), same: false },
    { name: 'a card not drawn yet', trades: changed(0, { starred: true }), same: true },
    { name: 'a card drawn after scrolling', trades: changed(0, { starred: true }), scrolled: true, same: false },
    { name: 'a trade fewer', trades: trades.slice(1), same: false },
    { name: 'a trade fewer, scrolled', trades: trades.slice(1), scrolled: true, same: false },
  ];
  for (const c of cases) {
    const before = drawn(trades, { scrolled: Boolean(c.scrolled) });
    profileState.trades = c.trades;
    assert.equal(journalScreen().text === before, c.same, c.name);
  }
});

// The kept statistics and search texts never outlive what they were made from: after each change the screen
// and the search answer what a fresh computation over the changed state answers.
test('every change the screen shows invalidates what is kept for it', async () => {
  const { statsCardsMarkup } = await import('../../src/analytics/index.js');
  const { emptyJournalFilters, journalTradeRows, withFilterOption } = await import('../../src/journal/index.js');
  const fields = { session: true, rMultiple: true, percentGain: true };
  const base = trades.map((t, i) => ({ ...t, result: i % 3 ? 'Win' : 'Loss', rMultiple: `${i % 3 ? '+' : '-'}1R`, session: 'London' }));
  const replaced = (index, change) => base.map((t, i) => (i === index ? { ...t, ...change } : t));
  const cases = [
    { name: 'a trade edited', trades: replaced(3, { result: 'Break even', pair: 'GBPJPY' }), changed: ['stats'] },
    { name: 'a trade starred', trades: replaced(COUNT - 1, { starred: true }), changed: ['list'] },
    { name: 'a trade deleted', trades: base.filter((_, i) => i !== COUNT - 2), changed: ['stats', 'calendar', 'list'] },
    { name: 'a filter checked', filters: withFilterOption(emptyJournalFilters(), 'result', 'Loss', true), changed: ['controls', 'list', 'later'] },
    { name: 'the session cards turned off', fields: { ...fields, session: false }, changed: ['stats'] },
    { name: 'another profile\'s trades', trades: base.map((t) => ({ ...t, id: `q${t.id}`, direction: 'Short' })), changed: ['stats', 'list'] },
    { name: 'the same trades as new objects', trades: base.map((t) => ({ ...t })), changed: [] },
  ];
  for (const c of cases) {
    const state = { trades: base, filters: emptyJournalFilters(), fields };
    const apply = ({ trades: list, filters, fields: shown }) => {
      profileState.trades = list;
      profileState.extraFields = shown;
      journalState.journalFilters = filters;
    };
    apply(state);
    forgetDrawnScreen();
    drawJournalScreen(element(), journalScreen());
    const before = journalScreen().parts;
    // The search texts of the trades before the change are kept now.
    journalTradeRows(base, { search: 'eurusd' });
    const after = { ...state, ...c };
    apply(after);
    const { parts } = journalScreen();
    const differs = Object.keys(parts).filter((name) => String(parts[name]) !== String(before[name]));
    assert.deepEqual(differs, c.changed, c.name);
    assert.ok(String(parts.stats).includes(String(statsCardsMarkup(after.trades, after.fields))), `${c.name}: statistics as computed afresh`);
    for (const search of ['gbpjpy', 'break even', 'short', 'starred']) {
      const expected = after.trades.filter((t) => [t.pair, t.date, t.day, t.result, t.direction, t.session, t.starred ? 'starred star' : '']
        .join(' ').toLowerCase().includes(search)).map((t) => t.id).reverse();
      assert.deepEqual(journalTradeRows(after.trades, { search }).map((t) => t.id), expected, `${c.name}: search "${search}"`);
    }
  }
  journalState.journalFilters = emptyJournalFilters();
});

// A mount that records what is drawn into it: 'all' for the whole screen, a part by its element's id,
// 'back' when the nodes set aside come back.
function recordingMount() {
  const drawn = [];
  // Nothing in it holds the keyboard focus.
  const part = (id) => ({ children: [], contains: () => false, set innerHTML(_) { drawn.push(id); }, set outerHTML(_) { drawn.push(id); } });
  const mount = {
    drawn,
    childNodes: [],
    ownerDocument: { activeElement: null },
    contains: () => false,
    set innerHTML(_) {
      drawn.push('all');
      const node = { remove: () => { mount.childNodes = mount.childNodes.filter((n) => n !== node); } };
      mount.childNodes = [node];
    },
    querySelector: (selector) => part(selector.slice(1)),
    replaceChildren: (...nodes) => {
      drawn.push('back');
      mount.childNodes = nodes;
    },
  };
  return mount;
}

test('a search typed draws the list only, and the screen comes back from the editor drawing only what changed', () => {
  const mount = recordingMount();
  profileState.trades = trades;
  forgetDrawnScreen();
  drawJournalScreen(mount, journalScreen());
  searchTyped('xauusd');
  drawJournalScreen(mount, journalScreen());
  searchTyped('');
  drawJournalScreen(mount, journalScreen());
  assert.deepEqual(mount.drawn, ['all', 'journal-list', 'journal-list'], 'the search box is never drawn again');

  const cases = [
    { name: 'a trade saved with a note changed', trades: changed(COUNT - 1, { notes: 'edited' }), drawn: ['back'] },
    { name: 'a card drawn at once changed', trades: changed(COUNT - 1, { result: 'Loss' }), drawn: ['back', 'journal-stats', 'journal-calendar', 'journal-list'] },
  ];
  for (const c of cases) {
    profileState.trades = trades;
    forgetDrawnScreen();
    drawJournalScreen(mount, journalScreen());
    mount.drawn.length = 0;
    setJournalScreenAside(mount);
    assert.deepEqual(mount.childNodes, [], `${c.name}: the editor has the mount`);
    profileState.trades = c.trades;
    bringBackJournalScreen(mount);
    drawJournalScreen(mount, journalScreen());
    assert.deepEqual(mount.drawn, c.drawn, c.name);
  }
  forgetDrawnScreen();
  setJournalScreenAside(mount);
  mount.drawn.length = 0;
  bringBackJournalScreen(mount);
  drawJournalScreen(mount, journalScreen());
  assert.deepEqual(mount.drawn, ['all'], 'nothing was set aside: all of it is drawn');
});

// The view a drawing goes by is noted a frame late (after a scroll or a resize): a drawing of the same rows
// keeps every card drawn so far, so a card in the view never leaves; rows of another search start afresh.
test('a drawing of the same rows never draws fewer cards than are drawn', () => {
  const cards = (screen) => screen.content.cards.length;
  globalThis.window = { innerHeight: 2000 };
  try {
    profileState.trades = trades;
    forgetDrawnScreen();
    const tall = journalScreen();
    drawJournalScreen(element(), tall);
    assert.equal(cards(tall), COUNT, 'a tall window draws every card');
    globalThis.window.innerHeight = 300;
    profileState.trades = trades.map((t) => ({ ...t }));
    const after = journalScreen();
    assert.equal(String(after.parts.list), String(tall.parts.list), 'the cards drawn stay');
    drawJournalScreen(element(), after);
    searchTyped('eurusd');
    assert.ok(cards(journalScreen()) < COUNT, 'another search draws what fills the view');
  } finally {
    delete globalThis.window;
    searchTyped('');
    forgetDrawnScreen();
  }
});
