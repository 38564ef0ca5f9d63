// The editor draft: its document, the offers it gets, and the autosave writer under rapid edits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildTradeDraft, createDraftWriter, editDraftOffer, formSnapshot, hasUnsavedChanges, newTradeDraftOffer, startupDraftOffer,
} from '../../src/journal/index.js';
import { HELD_IMAGE_MARK, withImagesAsData, withLeftImagesFrom } from '../../src/journal/draft.js';

/** Timers that run only when the test says so. */
function fakeTimers() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  return {
    setTimer: (fn, ms) => {
      const id = nextId++;
      timers.set(id, { fn, at: now + ms });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    advance(ms) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at > now) continue;
        timers.delete(id);
        t.fn();
      }
    },
    get count() {
      return timers.size;
    },
  };
}

/** A store whose writes finish only when the test releases them; it records what was in flight at once. */
function slowStore() {
  const writes = [];
  let running = 0;
  let most = 0;
  return {
    writes,
    get most() {
      return most;
    },
    write(draft) {
      running += 1;
      most = Math.max(most, running);
      return new Promise((resolve, reject) => {
        writes.push({
          draft,
          finish: () => { running -= 1; resolve(); },
          fail: () => { running -= 1; reject(new Error('disk full')); },
        });
      });
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

function editor() {
  const form = { text: '' };
  const timers = fakeTimers();
  const store = slowStore();
  const statuses = [];
  const results = [];
  const writer = createDraftWriter({
    capture: () => (form.text === null ? null : { trade: { lessons: form.text } }),
    write: (d) => store.write(d),
    setTimer: timers.setTimer,
    clearTimer: timers.clearTimer,
    onStatus: (s) => statuses.push(s),
    onResult: (ok, d) => results.push([ok, d.trade.lessons]),
  });
  return { form, timers, store, statuses, results, writer };
}

test('typing fast: one write in flight, the latest state written last, nothing lost at flush', async () => {
  const { form, timers, store, results, writer } = editor();
  for (const ch of 'abc') {
    form.text += ch;
    writer.request();
    timers.advance(300);
  }
  assert.equal(store.writes.length, 0, 'typing within the delay writes nothing yet');
  timers.advance(800);
  await settle();
  assert.deepEqual(store.writes.map((w) => w.draft.trade.lessons), ['abc']);

  // More typing while that write is slow: every later state waits, only the newest survives.
  for (const ch of 'def') {
    form.text += ch;
    writer.request();
    timers.advance(800);
    await settle();
  }
  form.text += 'g';
  writer.request(); // still waiting for its delay when the editor closes
  assert.equal(store.writes.length, 1, 'a second write never starts while one runs');
  const flushed = writer.flush();
  store.writes[0].finish();
  await settle();
  assert.deepEqual(store.writes.map((w) => w.draft.trade.lessons), ['abc', 'abcdefg']);
  store.writes[1].finish();
  await flushed;
  assert.equal(store.most, 1);
  assert.deepEqual(results, [[true, 'abc'], [true, 'abcdefg']]);
  assert.equal(timers.count, 0);
});

test('a failed write is reported and does not stop the next; cancel drops a waiting delayed save', async () => {
  const { form, timers, store, statuses, results, writer } = editor();
  form.text = 'x';
  const first = writer.request({ immediate: true });
  form.text = 'xy';
  const second = writer.request({ immediate: true });
  await settle();
  store.writes[0].fail();
  await settle();
  store.writes[1].finish();
  assert.deepEqual(await Promise.all([first, second]), [false, true]);
  assert.deepEqual(results, [[false, 'x'], [true, 'xy']]);
  assert.equal(statuses[0], 'Saving draft…');

  form.text = 'xyz';
  writer.request();
  assert.equal(statuses.at(-1), 'Draft changes pending…');
  writer.cancel();
  timers.advance(5000);
  await writer.idle();
  assert.equal(store.writes.length, 2);

  form.text = null; // the editor closed
  assert.equal(await writer.saveNow(), false);
});

test('the draft document and the offers it gets', () => {
  const trades = [{ id: 5 }];
  const draft = buildTradeDraft({ profileId: 'p', trade: { id: '5', pair: 'EURUSD' }, trades, now: 42 });
  assert.deepEqual(draft, { profileId: 'p', isNew: false, tradeId: '5', trade: { id: '5', pair: 'EURUSD' }, savedAt: 42 });
  const fresh = buildTradeDraft({ profileId: 'p', trade: { id: 'n' }, trades, now: 42 });
  assert.equal(fresh.isNew, true);

  assert.equal(newTradeDraftOffer(fresh, { profileId: 'p' }).restore, 'Restore Draft');
  assert.equal(newTradeDraftOffer(fresh, { profileId: 'other' }), null);
  assert.equal(newTradeDraftOffer(draft, { profileId: 'p' }), null);
  assert.equal(newTradeDraftOffer({ ...fresh, trade: null }, { profileId: 'p' }), null);
  assert.equal(editDraftOffer(draft, { profileId: 'p', tradeId: 5 }).discard, 'Load Saved Version');
  assert.equal(editDraftOffer(draft, { profileId: 'p', tradeId: '6' }), null);

  assert.equal(startupDraftOffer(fresh, { profileId: 'p', editorOpen: false, offeredProfileId: null }).discard, 'Discard draft');
  assert.equal(startupDraftOffer(draft, { profileId: 'p', editorOpen: false, offeredProfileId: null }).text,
    'Quillmark safely saved unsaved changes to one of your trades. Would you like to continue?');
  assert.equal(startupDraftOffer(fresh, { profileId: 'p', editorOpen: false, offeredProfileId: 'p' }), null, 'once per profile');
  assert.equal(startupDraftOffer(fresh, { profileId: 'p', editorOpen: true, offeredProfileId: null }), null);

  const snapshot = formSnapshot({ id: 'n', lessons: '' });
  assert.equal(hasUnsavedChanges({ id: 'n', lessons: '' }, snapshot), false);
  assert.equal(hasUnsavedChanges({ id: 'n', lessons: 'x' }, snapshot), true);
  assert.equal(hasUnsavedChanges({ id: 'n', lessons: '' }, null), true, 'a restored draft always counts as changed');
});

test('a draft on disk holds its trade\'s held images as data, every slot and the entry evidence, the draft given unchanged', async () => {
  const trade = {
    id: 't1', note: 'kept',
    entryEvidence: { image: 'blob:e', status: 'captured' },
    charts: { executed: { img: 'blob:x', note: 'n' }, annotated: { imgs: ['/_qm/image/p/t/a.png', 'blob:y'], persistedPaths: ['p/t/a.png', null] }, empty: null },
  };
  const draft = { profileId: 'p1', tradeId: 't1', trade };
  const before = structuredClone(draft);
  const asData = async (src) => (String(src).startsWith('blob:') ? `data:image/png;base64,${src.slice(5)}` : src);
  const written = await withImagesAsData(draft, asData);
  assert.deepEqual(written.trade, {
    ...trade,
    entryEvidence: { image: 'data:image/png;base64,e', status: 'captured' },
    charts: {
      executed: { img: 'data:image/png;base64,x', note: 'n' },
      annotated: { imgs: ['/_qm/image/p/t/a.png', 'data:image/png;base64,y'], persistedPaths: ['p/t/a.png', null] },
      empty: null,
    },
  });
  assert.deepEqual(draft, before);
});

test('a draft kept as the page went takes each new image from the same place of the draft on disk, or leaves it empty', () => {
  const left = {
    tradeId: 't1', trade: { emotion: 'typed last', charts: {
      executed: { img: HELD_IMAGE_MARK, note: 'n' },
      annotated: { imgs: ['file:p1/t1/a.png', HELD_IMAGE_MARK, HELD_IMAGE_MARK] },
    } },
  };
  const disk = {
    tradeId: 't1', trade: { emotion: 'older', charts: {
      executed: { img: 'data:image/png;base64,AAA', note: '' },
      annotated: { imgs: ['file:p1/t1/a.png', 'data:image/jpeg;base64,BBB'] },
    } },
  };
  assert.deepEqual(withLeftImagesFrom(left, disk), {
    tradeId: 't1', trade: { emotion: 'typed last', charts: {
      executed: { img: 'data:image/png;base64,AAA', note: 'n' },
      annotated: { imgs: ['file:p1/t1/a.png', 'data:image/jpeg;base64,BBB', ''] },
    } },
  });
  assert.deepEqual(withLeftImagesFrom(left, null).trade.charts.executed.img, '');
});
