import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../src/lib/store.js';

test('update changes a slice in place and tells its subscribers until their signal aborts', () => {
  const store = createStore({ app: { view: 'journal' }, profiles: { trades: [] } });
  const app = store.get('app');
  const seen = [];
  const controller = new AbortController();
  store.subscribe((slice, name) => seen.push([name, slice.view ?? slice.trades.length]), { signal: controller.signal });
  store.subscribe(() => seen.push(['profiles only']), { slice: 'profiles' });
  store.update('app', { view: 'weekly' });
  store.update('profiles', (s) => { s.trades.push({ id: 'a' }); });
  store.update('profiles', () => ({ trades: [] }));
  controller.abort();
  store.update('app', { view: 'chat' });
  assert.equal(store.get('app'), app, 'a slice stays the same object');
  assert.equal(app.view, 'chat');
  assert.deepEqual(seen, [['app', 'weekly'], ['profiles', 1], ['profiles only'], ['profiles', 0], ['profiles only']]);
  assert.equal(store.subscriberCount(), 1);
});

test('a slice is named once, and an unknown slice is an error', () => {
  const store = createStore({ app: {} });
  assert.throws(() => store.addSlice('app', {}), /exists already/);
  assert.throws(() => store.get('journal'), /no store slice "journal"/);
  assert.throws(() => store.update('journal', {}), /no store slice "journal"/);
});
