import test from 'node:test';
import assert from 'node:assert/strict';
import { createProfileWriteQueue } from '../../src/profiles/profile-write-queue.js';

const deferred = () => {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
};

test('writes of one profile run in call order and a failure does not stop the next', async () => {
  const q = createProfileWriteQueue();
  const order = [];
  const first = deferred();
  const a = q.queueProfileWrite('p', async () => { await first.promise; order.push('a'); });
  const b = q.queueProfileWrite('p', async () => { order.push('b'); throw new Error('disk full'); });
  const c = q.queueProfileWrite('p', async () => { order.push('c'); return 'ok'; });
  first.resolve();
  await a;
  await assert.rejects(b, /disk full/);
  assert.equal(await c, 'ok');
  assert.deepEqual(order, ['a', 'b', 'c']);
  assert.equal(q.profileWriteQueues.size, 0, 'settled queues are forgotten');
});

test('writes of different profiles do not wait for each other', async () => {
  const q = createProfileWriteQueue();
  const hold = deferred();
  q.queueProfileWrite('p1', () => hold.promise);
  assert.equal(await q.queueProfileWrite('p2', async () => 2), 2);
  hold.resolve();
});

test('a rejected barrier fails every write of its profile until removed', async () => {
  const q = createProfileWriteQueue();
  q.setRecoveryBarrier('p', Promise.reject(new Error('Is a directory (os error 21)')));
  let ran = false;
  await assert.rejects(q.queueProfileWrite('p', async () => { ran = true; }), /Is a directory/);
  await assert.rejects(q.queueProfileWrite('p', async () => { ran = true; }), /Is a directory/);
  assert.equal(ran, false);
  q.removeRecoveryBarrier('p');
  await q.queueProfileWrite('p', async () => { ran = true; });
  assert.equal(ran, true);
});

test('a pending barrier holds writes back until it resolves', async () => {
  const q = createProfileWriteQueue();
  const backup = deferred();
  const order = [];
  q.setRecoveryBarrier('p', backup.promise.then(() => order.push('backup')));
  const write = q.queueProfileWrite('p', async () => order.push('write'));
  await Promise.resolve();
  backup.resolve();
  await write;
  assert.deepEqual(order, ['backup', 'write']);
});

test('backup preparation retries kept snapshots and reports what cannot be saved', async () => {
  const q = createProfileWriteQueue();
  q.recordFailedSave('p1', 'boom', { trades: [1] });
  const written = [];
  await q.prepareProfileSavesForBackup([{ id: 'p1', name: 'One' }], async (id, snap) => written.push([id, snap]));
  assert.deepEqual(written, [['p1', { trades: [1] }]]);
  assert.equal(q.hasFailedSave('p1'), false);

  q.recordFailedSave('p2', 'boom', { trades: [] });
  await assert.rejects(
    q.prepareProfileSavesForBackup([{ id: 'p2', name: 'Two' }], async () => { throw new Error('still broken'); }),
    { message: 'Could not save profile "Two": still broken' },
  );
  q.failedProfileSnapshots.delete('p2');
  await assert.rejects(
    q.prepareProfileSavesForBackup([{ id: 'p2', name: 'Two' }], async () => {}),
    { message: 'Profile "Two" has unsaved changes. Reopen it and resolve the save error before backing up.' },
  );
});
