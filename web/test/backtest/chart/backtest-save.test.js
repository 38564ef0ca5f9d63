import test from 'node:test';
import assert from 'node:assert/strict';
import { createProfileWriteQueue } from '../../../src/profiles/profile-write-queue.js';
import { BACKTEST_SESSION_MISSING_TEXT, createBacktestStateWriter } from '../../../src/backtest/chart/backtest-save.js';

const trades = Array.from({ length: 200 }, (_, i) => ({ id: `t${i}`, symbol: 'EURUSD', notes: 'x'.repeat(100) }));

// A writer over a stored document whose writes are recorded; `fail` makes the next write fail.
function writerOver(stored) {
  const queue = createProfileWriteQueue();
  const disk = new Map([['p1', stored === null ? null : JSON.stringify(stored)]]);
  const writes = [];
  const state = { profileId: 'p1', backtest: { balance: 10_000, positions: [{ id: 'a', qty: 1 }], chartState: { symbol: 'EURUSD' } } };
  const failWith = { error: null };
  const wholeProfileWrites = [];
  const writeBacktestStateNow = createBacktestStateWriter({
    activeProfileId: () => state.profileId,
    backtestState: () => state.backtest,
    queue,
    readDocument: (id) => disk.get(id) ?? null,
    writeDocument: async (id, text) => {
      if (failWith.error) throw failWith.error;
      writes.push(text);
      disk.set(id, text);
    },
    writeProfile: async () => wholeProfileWrites.push(state.profileId),
  });
  return { queue, disk, writes, state, failWith, wholeProfileWrites, writeBacktestStateNow };
}

test('a step writes the profile document with only its backtest member replaced', async () => {
  const { disk, writes, state, writeBacktestStateNow } = writerOver({ version: 3, trades, settings: { theme: 'dark' }, backtest: { balance: 1 } });
  await writeBacktestStateNow();
  assert.equal(writes.length, 1);
  const written = JSON.parse(disk.get('p1'));
  assert.deepEqual(written.backtest, state.backtest);
  assert.deepEqual(written.trades, trades);
  assert.deepEqual(written.settings, { theme: 'dark' });
  assert.equal(written.version, 3);
});

test('the state is copied when the save is asked for, so later steps do not leak into a queued write', async () => {
  const { disk, state, queue, writeBacktestStateNow } = writerOver({ trades: [], backtest: {} });
  let release;
  const earlier = new Promise((resolve) => { release = resolve; });
  queue.queueProfileWrite('p1', () => earlier);
  const saved = writeBacktestStateNow();
  state.backtest.balance = 5;
  state.backtest.positions.push({ id: 'b', qty: 2 });
  release();
  await saved;
  const written = JSON.parse(disk.get('p1')).backtest;
  assert.equal(written.balance, 10_000);
  assert.deepEqual(written.positions.map((p) => p.id), ['a']);
});

test('writes of one profile go out in order and each reads what the one before left', async () => {
  const { disk, state, writes, writeBacktestStateNow } = writerOver({ trades: [], backtest: {} });
  const saves = [1, 2, 3].map((balance) => {
    state.backtest.balance = balance;
    return writeBacktestStateNow();
  });
  await Promise.all(saves);
  assert.deepEqual(writes.map((text) => JSON.parse(text).backtest.balance), [1, 2, 3]);
  assert.equal(JSON.parse(disk.get('p1')).backtest.balance, 3);
});

test('a failed write is recorded with the document it tried, and a later success clears it', async () => {
  const { queue, failWith, writeBacktestStateNow } = writerOver({ trades: [], backtest: {} });
  failWith.error = new Error('disk full');
  await assert.rejects(writeBacktestStateNow(), /disk full/);
  assert.equal(queue.hasFailedSave('p1'), true);
  assert.equal(queue.failedProfileSaves.get('p1').message, 'disk full');
  failWith.error = null;
  await writeBacktestStateNow();
  assert.equal(queue.hasFailedSave('p1'), false);
});

test('a profile not stored yet is saved whole; one whose document went meanwhile is not written and says so', async () => {
  const fresh = writerOver(null);
  await fresh.writeBacktestStateNow();
  assert.deepEqual(fresh.wholeProfileWrites, ['p1']);
  assert.equal(fresh.writes.length, 0);

  const { queue, disk, writes, wholeProfileWrites, writeBacktestStateNow } = writerOver({ trades: [], backtest: {} });
  let release;
  const earlier = new Promise((resolve) => { release = resolve; });
  queue.queueProfileWrite('p1', () => earlier);
  const saved = writeBacktestStateNow();
  disk.set('p1', null);
  release();
  await assert.rejects(saved, { message: BACKTEST_SESSION_MISSING_TEXT });
  assert.equal(writes.length, 0);
  assert.equal(wholeProfileWrites.length, 0);
  assert.equal(queue.hasFailedSave('p1'), true);
});

test('nothing is written without an active profile or a backtest state', async () => {
  for (const change of [(s) => { s.profileId = null; }, (s) => { s.backtest = null; }]) {
    const { state, writes, writeBacktestStateNow } = writerOver({ trades: [], backtest: {} });
    change(state);
    await writeBacktestStateNow();
    assert.equal(writes.length, 0);
  }
});
