import test from 'node:test';
import assert from 'node:assert/strict';
import { removeCancelledProfile } from '../../src/backtest/creator/cancelled-cleanup.js';

// Ports over a profile with two store documents; `failing` names the steps that fail once.
function portsOver(failing = new Set()) {
  const done = [];
  const step = (name) => {
    if (failing.has(name)) {
      failing.delete(name);
      return Promise.reject(new Error(`${name} failed`));
    }
    done.push(name);
    return Promise.resolve();
  };
  return {
    done,
    ports: {
      settled: async () => done.push('settled'),
      invoke: (command) => step(command),
      storeKeys: (id) => [`profile:${id}`, `status:${id}`],
      removeItem: (key) => step(key),
      forgetStatus: (id) => done.push(`forget ${id}`),
      removeProfile: (id) => done.push(`list ${id}`),
      saveGlobal: () => step('saveGlobal'),
    },
  };
}

const everything = ['settled', 'delete_backtest_profile_data', 'delete_profile_markdown', 'profile:p1', 'status:p1', 'forget p1', 'list p1', 'saveGlobal'];

test('a cancelled creation loses its data, documents, cached status and list entry, the list saved last', async () => {
  const { done, ports } = portsOver();
  assert.equal(await removeCancelledProfile('p1', ports), null);
  assert.deepEqual(done, everything);
});

test('a failed removal keeps the profile in the list and a retry finishes the job', async () => {
  const cases = ['delete_backtest_profile_data', 'delete_profile_markdown', 'profile:p1', 'status:p1'];
  for (const failingStep of cases) {
    const { done, ports } = portsOver(new Set([failingStep]));
    const error = await removeCancelledProfile('p1', ports);
    assert.equal(error?.message, `${failingStep} failed`, failingStep);
    assert.ok(!done.includes('list p1'), `${failingStep}: the profile stays listed`);
    assert.ok(!done.includes('saveGlobal'), failingStep);
    done.length = 0;
    assert.equal(await removeCancelledProfile('p1', ports), null, `${failingStep}: retry`);
    assert.ok(done.includes('list p1') && done.includes('saveGlobal'), `${failingStep}: retry`);
  }
});

test('a profile list that could not be saved is reported, so the cleanup can be retried', async () => {
  const { ports } = portsOver(new Set(['saveGlobal']));
  assert.equal((await removeCancelledProfile('p1', ports))?.message, 'saveGlobal failed');
  assert.equal(await removeCancelledProfile('p1', ports), null);
});
