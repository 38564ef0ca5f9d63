// Where a window's editor draft goes while other windows edit too, and which drafts left in windows' own
// documents are offered at the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createDraftPlace, leftDraftOffer, leftDraftsToOffer, OWN_DRAFT_PREFIX, ownDraftDocument, ownDraftKey,
} from '../../src/journal/draft-place.js';
import { DRAFT_KEY } from '../../src/journal/index.js';

const OWN = 'trade_draft_page-1_abcd1234';

/** A window labelled `label` among the open windows `live` (an array the test changes; null: the host cannot say). */
function place(label, live) {
  return createDraftPlace({
    label: () => label,
    liveLabels: async () => {
      if (live.labels === null) throw new Error('no answer');
      return live.labels;
    },
    ownKey: () => OWN,
  });
}

test('a window writes trade_draft unless an open window\'s editor holds it, and keeps to its own document for the rest of its edit', async () => {
  const live = { labels: ['main', 'page-1'] };
  const b = place('page-1', live);
  assert.equal(await b.keyForWrite(), DRAFT_KEY, 'nobody holds it');
  b.wrote();
  assert.equal(await b.keyForWrite(), DRAFT_KEY, 'it holds it itself');

  assert.equal(b.heard('main'), true, 'main wrote over its draft');
  assert.equal(b.writesOwn(), true);
  assert.equal(await b.keyForWrite(), OWN);
  b.released();
  assert.equal(await b.keyForWrite(), OWN, 'the edit stays in its own document after main released trade_draft');
  assert.equal(await b.keyToDelete(), OWN, 'its edit ended: its own document goes');
  assert.equal(await b.keyForWrite(), DRAFT_KEY, 'the next edit starts on trade_draft');
});

test('who holds trade_draft decides where a window writes and what it deletes', async () => {
  const cases = [
    { name: 'another open window holds it', holder: 'main', labels: ['main', 'page-1'], write: OWN, remove: null },
    { name: 'the holder\'s window is gone', holder: 'main', labels: ['page-1'], write: DRAFT_KEY, remove: DRAFT_KEY },
    { name: 'the open windows are unknown', holder: 'main', labels: null, write: OWN, remove: null },
    { name: 'this window holds it', holder: 'page-1', labels: ['main', 'page-1'], write: DRAFT_KEY, remove: DRAFT_KEY },
    { name: 'nobody was heard', holder: null, labels: ['main', 'page-1'], write: DRAFT_KEY, remove: DRAFT_KEY },
  ];
  for (const c of cases) {
    const live = { labels: c.labels };
    const deleting = place('page-1', live);
    const writing = place('page-1', live);
    for (const p of [deleting, writing]) if (c.holder !== null) p.heard(c.holder);
    assert.equal(await deleting.keyToDelete(), c.remove, c.name);
    assert.equal(await writing.keyForWrite(), c.write, c.name);
  }
});

test('a window\'s own writes and the writes of a window that held nothing move nothing', () => {
  const live = { labels: ['main', 'page-1'] };
  const b = place('page-1', live);
  assert.equal(b.heard('page-1'), false);
  assert.equal(b.heard(undefined), false);
  assert.equal(b.heard('main'), false, 'it held nothing yet');
  assert.equal(b.writesOwn(), false);
  assert.equal(b.keyAsPageLeaves(), OWN, 'main was heard writing: a draft kept as the page goes is bound for its own');
  b.released();
  assert.equal(b.keyAsPageLeaves(), OWN, 'what trade_draft holds is not known: a draft kept as the page goes writes over no one\'s');
  b.wrote();
  assert.equal(b.keyAsPageLeaves(), DRAFT_KEY, 'this window holds trade_draft');
});

test('an own draft key names the window and its page, kept to the characters of a flat key', () => {
  assert.equal(ownDraftKey('page-1', '1f0c2b3a-77aa-4b1e-9c0d-000000000000'), 'trade_draft_page-1_1f0c2b3a');
  assert.equal(ownDraftKey('a.b/c', 'x y'), 'trade_draft_abc_xy');
  assert.ok(ownDraftKey('main', 'p').startsWith(OWN_DRAFT_PREFIX));
  assert.ok(!DRAFT_KEY.startsWith(OWN_DRAFT_PREFIX));
  const draft = { profileId: 'p1', isNew: true, tradeId: 't', trade: { id: 't' }, savedAt: 1 };
  assert.deepEqual(ownDraftDocument(draft, 'page-1'), { ...draft, window: 'page-1' });
});

test('left drafts offered: those of the profile from windows that are gone or were this label, oldest first', () => {
  const doc = (window, savedAt, extra = {}) => ({ profileId: 'p1', isNew: false, tradeId: 't1', trade: { id: 't1' }, savedAt, window, ...extra });
  const entries = [
    { key: 'trade_draft_page-2_aaaa', value: doc('page-2', 30) },
    { key: 'trade_draft_page-3_bbbb', value: doc('page-3', 10) },
    { key: 'trade_draft_main_cccc', value: doc('main', 20) },
    { key: 'trade_draft_main_dddd', value: doc('main', 5) },
    { key: 'trade_draft_page-4_eeee', value: doc('page-4', 1, { profileId: 'p2' }) },
    { key: 'trade_draft_page-5_ffff', value: null },
    { key: 'trade_draft_page-6_gggg', value: doc('page-6', 2, { trade: null }) },
  ];
  const offered = leftDraftsToOffer(entries, { profileId: 'p1', label: 'main', liveLabels: ['main', 'page-2'], ownKey: 'trade_draft_main_dddd' });
  // page-2 is open (its edit is live), dddd is this page's own, page-4 is another profile's, the last two hold no trade.
  assert.deepEqual(offered.map((e) => e.key), ['trade_draft_page-3_bbbb', 'trade_draft_main_cccc']);
});

test('a left draft is offered with the question of a new trade\'s or a saved trade\'s draft', () => {
  const draft = (isNew) => ({ profileId: 'p1', isNew, tradeId: 't1', trade: { id: 't1' }, savedAt: 1, window: 'main' });
  assert.equal(leftDraftOffer(draft(true), { profileId: 'p1' }).title, 'Restore unsaved trade?');
  assert.equal(leftDraftOffer(draft(true), { profileId: 'p1' }).discard, 'Start Fresh');
  assert.equal(leftDraftOffer(draft(false), { profileId: 'p1' }).title, 'Restore unsaved edits?');
  assert.equal(leftDraftOffer(draft(false), { profileId: 'p1' }).discard, 'Load Saved Version');
  assert.equal(leftDraftOffer(draft(false), { profileId: 'p2' }), null);
  assert.equal(leftDraftOffer(null, { profileId: 'p1' }), null);
});

test('a draft of another trade in trade_draft that this window did not write is never written over or deleted by an edit', async () => {
  const edit = { profileId: 'p1', tradeId: 't1' };
  const cases = [
    { name: 'trade_draft is empty', onDisk: null, write: DRAFT_KEY, remove: DRAFT_KEY },
    { name: 'it holds this trade\'s draft (restored)', onDisk: { profileId: 'p1', tradeId: 't1' }, write: DRAFT_KEY, remove: DRAFT_KEY },
    { name: 'it holds a draft put off of another trade', onDisk: { profileId: 'p1', tradeId: 'x1' }, write: OWN, remove: null },
    { name: 'it holds a draft of the same id in another profile', onDisk: { profileId: 'p2', tradeId: 't1' }, write: OWN, remove: null },
    { name: 'it cannot be read', onDisk: new Error('unreadable'), write: OWN, remove: null },
  ];
  for (const c of cases) {
    const make = () => createDraftPlace({
      label: () => 'main', liveLabels: async () => ['main'], ownKey: () => OWN,
      draftOnDisk: async () => {
        if (c.onDisk instanceof Error) throw c.onDisk;
        return c.onDisk;
      },
    });
    assert.equal(await make().keyForWrite(edit), c.write, `${c.name}: write`);
    assert.equal(await make().keyToDelete(edit), c.remove, `${c.name}: delete`);
    assert.equal(await make().keyToDelete(null), DRAFT_KEY, `${c.name}: the offered draft discarded goes whoever's it is`);
  }
  // Once this window wrote trade_draft it is its own: it writes and deletes it without looking.
  const writer = createDraftPlace({ label: () => 'main', liveLabels: async () => ['main'], ownKey: () => OWN, draftOnDisk: async () => ({ profileId: 'p1', tradeId: 'x1' }) });
  writer.wrote();
  assert.equal(await writer.keyForWrite(edit), DRAFT_KEY);
  assert.equal(await writer.keyToDelete(edit), DRAFT_KEY);
});
