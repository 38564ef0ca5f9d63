import assert from 'node:assert/strict';
import { test } from 'node:test';

import { HostError } from '../../src/platform/host-error.js';

import { createProfileWriteQueue } from '../../src/profiles/profile-write-queue.js';
import { buildQuitRecoveryRecord, quitRecoveryKey, validateQuitRecoveryRecord } from '../../src/app/recovery-record.js';
import {
  classifyRecoveryCopies, deduplicateRecoveryTrades, discardOrphanCopy, NEEDS_REVIEW_HEADING, planRecoveryMerge,
  PROFILE_UNAVAILABLE_TEXT, readRecoveryCopies, RECOVERY_APPLIED_TEXT, recoverQuitRecoveryCopy, recoveryLineText,
} from '../../src/recovery/recovery-review.js';

test('recovery keys keep only letters, digits, "_" and "-" of each segment', () => {
  const table = [
    ['ab.c_1', 'main', 'quit_recovery_abc_1_main'],
    ['lz4k2_9f', 'backtest-charts', 'quit_recovery_lz4k2_9f_backtest-charts'],
    ['../x y', 'trading-rules', 'quit_recovery_xy_trading-rules'],
    ['é1', 'ma/in', 'quit_recovery_1_main'],
  ];
  for (const [requestId, label, key] of table) assert.equal(quitRecoveryKey(requestId, label), key);
});

const trade = (id, extra = {}) => ({ id, pair: 'EURUSD', notes: '', ...extra });
const sim = (id, executionId) => trade(id, { simulation: { source: 'simulated-backtest', executionId } });
const doc = (trades, extra = {}) => ({ trades, sections: [], notes: 'n', ...extra });
const record = (fields) => buildQuitRecoveryRecord({ now: 0, label: 'main', profileId: 'p1', ...fields });

test('recovery merge: what is added, and what is never added twice', () => {
  const table = [
    {
      name: 'trades already present add nothing',
      baseline: doc([trade('a')]), current: doc([trade('a'), trade('b')]), snapshot: doc([trade('a'), trade('b')]),
      trades: ['a', 'b'], added: [],
    },
    {
      name: 'a new trade of the copy joins trades added elsewhere',
      baseline: doc([trade('a')]), current: doc([trade('a'), trade('x')]), snapshot: doc([trade('a'), trade('b')]),
      trades: ['a', 'x', 'b'], added: ['b'],
    },
    {
      name: 'repeated ids in the copy keep the first',
      baseline: doc([]), current: doc([]), snapshot: doc([trade('b', { notes: 'first' }), trade('b', { notes: 'second' })]),
      trades: ['b'], added: ['b'], notes: ['first'],
    },
    {
      name: 'an execution already journaled under another id is not added',
      baseline: doc([]), current: doc([sim('j1', 'e1')]), snapshot: doc([sim('j2', 'e1'), sim('j3', 'e2'), sim('j4', 'e2')]),
      trades: ['j1', 'j3'], added: ['j3'], skipped: ['j2', 'j4'],
    },
    {
      name: 'a note edited in the copy is kept beside a trade deleted elsewhere',
      baseline: doc([trade('a'), trade('b')]), current: doc([trade('b')]), snapshot: doc([trade('a'), trade('b', { notes: 'late' })]),
      trades: ['b'], added: [], notes: ['late'],
    },
  ];
  for (const c of table) {
    const { document, addedTradeIds, skippedTradeIds } = planRecoveryMerge(c);
    if (c.skipped) assert.deepEqual(skippedTradeIds, c.skipped, c.name);
    assert.deepEqual(document.trades.map((t) => t.id), c.trades, c.name);
    assert.deepEqual(addedTradeIds, c.added, c.name);
    if (c.notes) assert.deepEqual(document.trades.map((t) => t.notes), c.notes, c.name);
  }
});

test('recovery merge refuses competing changes', () => {
  const table = [
    { name: 'same trade edited on both sides', baseline: doc([trade('a')]), current: doc([trade('a', { notes: 'x' })]), snapshot: doc([trade('a', { notes: 'y' })]) },
    { name: 'trade edited in the copy, deleted elsewhere', baseline: doc([trade('a')]), current: doc([]), snapshot: doc([trade('a', { notes: 'y' })]) },
    { name: 'same member changed on both sides', baseline: doc([], { notes: 'n' }), current: doc([], { notes: 'x' }), snapshot: doc([], { notes: 'y' }) },
  ];
  for (const c of table) assert.throws(() => planRecoveryMerge(c), /Conflicting/, c.name);
});

test('deduplicateRecoveryTrades keeps the first of each id and execution id', () => {
  const kept = deduplicateRecoveryTrades([sim('1', 'e'), sim('2', 'e'), trade('1'), trade('3'), trade(''), trade(3)]);
  assert.deepEqual(kept.map((t) => t.id), ['1', '3']);
});

test('classification: resolved and missing copies are left out; damaged ones need review; orphans can be discarded', () => {
  const entries = [
    { key: 'quit_recovery_a_main', value: record({}) },
    { key: 'quit_recovery_b_main', value: { ...record({}), resolved: true } },
    { key: 'quit_recovery_c_main', value: null },
    { key: 'quit_recovery_d_main', value: { version: 9 } },
    { key: 'quit_recovery_e_main', value: record({ profileId: 'gone' }) },
    { key: 'quit_recovery_f_trading-rules', value: record({ profileId: null }) },
  ];
  const offered = classifyRecoveryCopies(entries, { profileIds: ['p1'] });
  assert.deepEqual(offered.map((o) => [o.key, o.status]), [
    ['quit_recovery_a_main', 'recoverable'],
    ['quit_recovery_d_main', 'needs-review'],
    ['quit_recovery_e_main', 'orphan'],
    ['quit_recovery_f_trading-rules', 'recoverable'],
  ]);
  assert.equal(offered[2].error, PROFILE_UNAVAILABLE_TEXT);
  assert.equal(recoveryLineText(offered[0].record), 'main · 1970-01-01T00:00:00.000Z');
  assert.equal(recoveryLineText({ createdAt: 'T' }), 'Window · T');
  assert.equal(validateQuitRecoveryRecord({ ...record({}), snapshot: { trades: 'x' } }).error, "The recovery copy's trades are damaged.");
});

test('an orphan copy is deleted when discarded; any other copy never is', async () => {
  const deleted = [];
  const deleteJson = async (key) => deleted.push(key);
  await discardOrphanCopy({ key: 'quit_recovery_e_main', status: 'orphan' }, { deleteJson });
  await assert.rejects(discardOrphanCopy({ key: 'quit_recovery_a_main', status: 'recoverable' }, { deleteJson }));
  assert.deepEqual(deleted, ['quit_recovery_e_main']);
});

test('the review reads every listed copy', async () => {
  const store = { quit_recovery_a_main: { version: 1 } };
  const entries = await readRecoveryCopies({
    listFlatKeys: async (prefix) => Object.keys(store).filter((k) => k.startsWith(prefix)),
    readJson: async (key) => store[key] ?? null,
  });
  assert.deepEqual(entries, [{ key: 'quit_recovery_a_main', value: { version: 1 } }]);
});

/** A store of flat and profile documents with the host's compare-and-save for profiles. */
function fakeStore(profiles, flat = {}) {
  const writes = [];
  return {
    profiles,
    flat,
    writes,
    readProfile: async (id) => (profiles[id] ? structuredClone(profiles[id]) : null),
    storeImages: async (_id, trades) => trades,
    writeProfile: async (id, value, expected) => {
      if (JSON.stringify(profiles[id]) !== JSON.stringify(expected)) {
        throw new HostError('Another window saved this profile. Your pending changes were preserved in /x. Reopen the profile before retrying.', 'conflict');
      }
      writes.push(id);
      profiles[id] = value;
    },
    readJson: async (key) => flat[key] ?? null,
    writeJson: async (key, value) => {
      flat[key] = value;
    },
  };
}

test('recovering a copy writes the profile through its write queue and marks the copy resolved', async () => {
  const store = fakeStore({ p1: doc([trade('a')]) });
  const queue = createProfileWriteQueue();
  let release;
  queue.setRecoveryBarrier('p1', new Promise((resolve) => { release = resolve; }));
  const copy = record({ baseline: doc([trade('a')]), snapshot: doc([trade('a'), trade('b')]), draft: trade('b', { notes: 'typing' }) });
  const key = 'quit_recovery_r_main';
  store.flat[key] = copy;
  const running = recoverQuitRecoveryCopy({ key, record: copy }, { queue, ...store, now: () => 5 });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(store.writes, [], 'the barrier holds the write back');
  release();
  const result = await running;
  assert.deepEqual(result, { ok: true, message: RECOVERY_APPLIED_TEXT, profileId: 'p1' });
  assert.deepEqual(store.profiles.p1.trades.map((t) => t.id), ['a', 'b']);
  assert.equal(store.flat[key].resolved, true);
  assert.deepEqual(store.flat.trade_draft, { profileId: 'p1', isNew: false, tradeId: 'b', trade: trade('b', { notes: 'typing' }), savedAt: 5 });
});

test('a conflict, a missing profile or a competing draft needs review and leaves the copy unresolved', async () => {
  const key = 'quit_recovery_r_main';
  const cases = [
    {
      name: 'another window saved between the read and the write',
      store: () => {
        const s = fakeStore({ p1: doc([trade('a')]) });
        const write = s.writeProfile;
        s.writeProfile = async (id, value, expected) => {
          s.profiles.p1 = doc([trade('a'), trade('z')]);
          return write(id, value, expected);
        };
        return s;
      },
      copy: record({ baseline: doc([trade('a')]), snapshot: doc([trade('a'), trade('b')]) }),
      error: /^Another window saved this profile/,
    },
    { name: 'profile gone', store: () => fakeStore({}), copy: record({ baseline: doc([]), snapshot: doc([trade('b')]) }), error: /^The original profile is unavailable/ },
    {
      name: 'competing draft',
      store: () => fakeStore({ p1: doc([]) }, { trade_draft: { profileId: 'p1', tradeId: 'other' } }),
      copy: record({ baseline: doc([]), snapshot: doc([]), draft: trade('b') }),
      error: /^Another trade draft exists/,
    },
    { name: 'clash', store: () => fakeStore({ p1: doc([trade('a', { notes: 'x' })]) }), copy: record({ baseline: doc([trade('a')]), snapshot: doc([trade('a', { notes: 'y' })]) }), error: /Conflicting/ },
  ];
  for (const c of cases) {
    const store = c.store();
    store.flat[key] = c.copy;
    const before = JSON.stringify(store.profiles);
    const result = await recoverQuitRecoveryCopy({ key, record: c.copy }, { queue: createProfileWriteQueue(), ...store });
    assert.equal(result.ok, false, c.name);
    assert.equal(result.heading, NEEDS_REVIEW_HEADING, c.name);
    assert.match(result.error, c.error, c.name);
    assert.equal(store.flat[key].resolved, undefined, c.name);
    if (c.name !== 'another window saved between the read and the write') assert.equal(JSON.stringify(store.profiles), before, c.name);
  }
});
