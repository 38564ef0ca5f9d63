// The kernel's pieces without a page: registries, the bus, mount-scoped helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBus } from '../../src/app/bus.js';
import { createRegistry } from '../../src/app/registry.js';
import { createScopes } from '../../src/app/scope.js';

test('a registry refuses a second entry of a name and an unknown name', () => {
  const views = createRegistry('view');
  views.register('journal', 1);
  assert.throws(() => views.register('journal', 2), /the view "journal" is registered twice/);
  assert.throws(() => views.get('jurnal'), /no view "jurnal" is registered/);
  assert.equal(views.find('jurnal'), undefined);
  assert.equal(views.get('journal'), 1);
  assert.throws(() => views.register('', 3), /needs a name/);
});

test('the bus delivers until the signal aborts, and a failing handler does not stop the others', () => {
  const bus = createBus();
  const seen = [];
  const controller = new AbortController();
  const quietError = console.error;
  console.error = () => {};
  try {
    bus.on('trades:changed', () => { throw new Error('broken'); });
    bus.on('trades:changed', (p) => seen.push(p), { signal: controller.signal });
    bus.emit('trades:changed', 1);
    controller.abort();
    bus.emit('trades:changed', 2);
  } finally {
    console.error = quietError;
  }
  assert.deepEqual(seen, [1]);
  assert.equal(bus.count(), 1);
  bus.on('x', () => seen.push('late'), { signal: controller.signal });
  bus.emit('x');
  assert.deepEqual(seen, [1], 'an aborted signal registers nothing');
});

test('scoped listeners, timers and observers end with their signal and are counted while live', async () => {
  const scopes = createScopes();
  const target = new EventTarget();
  const controller = new AbortController();
  const { signal } = controller;
  let clicks = 0;
  let ticks = 0;
  let fired = 0;
  const observed = { disconnected: 0, disconnect() { this.disconnected += 1; } };
  scopes.listen(target, 'click', () => { clicks += 1; }, { signal });
  scopes.interval(() => { ticks += 1; }, 1, { signal });
  scopes.timeout(() => { fired += 1; }, 60_000, { signal });
  scopes.observer(observed, { signal });
  assert.deepEqual(scopes.live(), { listeners: 1, timers: 2, observers: 1 });
  target.dispatchEvent(new Event('click'));
  controller.abort();
  target.dispatchEvent(new Event('click'));
  const before = ticks;
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(scopes.live(), { listeners: 0, timers: 0, observers: 0 });
  assert.deepEqual({ clicks, fired, ticks: ticks - before, disconnected: observed.disconnected }, { clicks: 1, fired: 0, ticks: 0, disconnected: 1 });
});

test('a timer that fired no longer counts', async () => {
  const scopes = createScopes();
  const controller = new AbortController();
  await new Promise((resolve) => scopes.timeout(resolve, 1, { signal: controller.signal }));
  assert.equal(scopes.live().timers, 0);
  controller.abort();
  assert.equal(scopes.live().timers, 0, 'aborting after it fired does not count it twice');
});
