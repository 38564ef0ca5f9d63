import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createProfiles } from '../../src/profiles/profiles.js';
import { screenHooks } from '../profiles/screen-hooks.js';
import { createInitialState } from '../../src/profiles/state.js';
import { createStoreBridge } from '../../src/profiles/store-bridge.js';
import { createFakeHost } from '../profiles/fake-host.js';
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

const quietLog = { error() {}, warn() {}, log() {} };

/**
 * One window over a fake host holding `docs`: its store bridge and profile service, and the ports
 * the review gives the runner (the profile written through the service, flat documents directly).
 */
async function openWindow(docs) {
  const host = createFakeHost({ docs });
  const store = createStoreBridge({ host, log: quietLog });
  await store.init();
  const state = createInitialState();
  const settings = { theme: 'black', view: 'journal', isSecondaryQuillmarkWindow: false };
  const profiles = createProfiles({
    state,
    settings: { read: () => settings, write: (patch) => Object.assign(settings, patch) },
    store,
    ui: screenHooks(),
    log: quietLog,
  });
  profiles.load();
  const ports = {
    writeProfile: profiles.writeProfileFromDisk,
    readJson: (key) => host.invoke('read_json', { key }),
    writeJson: (key, value) => host.invoke('write_json', { key, value, expected: null }),
  };
  return { host, state, profiles, ports };
}

const withProfile = (profile, flat = {}) => ({
  global: { profiles: [{ id: 'p1', name: 'P1', type: 'journal' }], activeProfileId: 'p1' },
  ...(profile ? { profile_p1: profile } : {}),
  ...flat,
});
const profileWrites = (host) => host.calls.filter((c) => c.cmd === 'write_json' && c.args.key === 'profile_p1');

test('recovering a copy writes the profile through its write queue, the window shows it, and the copy is resolved', async () => {
  const key = 'quit_recovery_r_main';
  const copy = record({ baseline: doc([trade('a')]), snapshot: doc([trade('a'), trade('b')]), draft: trade('b', { notes: 'typing' }) });
  const w = await openWindow(withProfile(doc([trade('a')]), { [key]: copy }));
  let release;
  w.profiles.queue.setRecoveryBarrier('p1', new Promise((resolve) => { release = resolve; }));
  const running = recoverQuitRecoveryCopy({ key, record: copy }, { ...w.ports, now: () => 5 });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(profileWrites(w.host), [], 'the barrier holds the write back');
  release();
  const result = await running;
  assert.deepEqual(result, { ok: true, message: RECOVERY_APPLIED_TEXT, profileId: 'p1' });
  assert.deepEqual(w.host.files.get('profile_p1').trades.map((t) => t.id), ['a', 'b']);
  assert.deepEqual(w.state.trades.map((t) => t.id), ['a', 'b'], 'the window\'s state follows the written profile');
  assert.equal(w.host.files.get(key).resolved, true);
  assert.deepEqual(w.host.files.get('trade_draft'), { profileId: 'p1', isNew: false, tradeId: 'b', trade: trade('b', { notes: 'typing' }), savedAt: 5 });
});

test('a save of the window queued behind the recovery, taken from the state before it, keeps the recovered trades', async () => {
  const key = 'quit_recovery_r_main';
  const copy = record({ baseline: doc([trade('a')]), snapshot: doc([trade('a'), trade('b')]) });
  const w = await openWindow(withProfile(doc([trade('a')]), { [key]: copy }));
  let release;
  w.profiles.queue.setRecoveryBarrier('p1', new Promise((resolve) => { release = resolve; }));
  const recovering = recoverQuitRecoveryCopy({ key, record: copy }, w.ports);
  // The trader edits a reflection while the recovery waits; that save's snapshot predates it.
  w.state.weeklyReflections = { w1: 'typed meanwhile' };
  const saving = w.profiles.saveProfileData();
  release();
  assert.equal((await recovering).ok, true);
  await saving;
  const stored = w.host.files.get('profile_p1');
  assert.deepEqual(stored.trades.map((t) => t.id), ['a', 'b']);
  assert.deepEqual(stored.weeklyReflections, { w1: 'typed meanwhile' });
});

// Another window saves the profile with `added` just before this window's first write of it reaches the host.
function raceFirstProfileWrite(host, added) {
  const invoke = host.invoke.bind(host);
  let raced = false;
  host.invoke = async (cmd, args) => {
    if (cmd === 'write_json' && args.key === 'profile_p1' && !raced) {
      raced = true;
      const current = host.files.get('profile_p1');
      host.files.set('profile_p1', { ...current, trades: [...current.trades, added] });
    }
    return invoke(cmd, args);
  };
}

test('a trade another window saved between the recovery\'s read and its write is kept beside the recovered one', async () => {
  const key = 'quit_recovery_r_main';
  const copy = record({ baseline: doc([trade('a')]), snapshot: doc([trade('a'), trade('b')]) });
  const w = await openWindow(withProfile(doc([trade('a')]), { [key]: copy }));
  raceFirstProfileWrite(w.host, trade('z'));
  const result = await recoverQuitRecoveryCopy({ key, record: copy }, w.ports);
  assert.equal(result.ok, true);
  assert.deepEqual(w.host.files.get('profile_p1').trades.map((t) => t.id), ['a', 'z', 'b']);
  assert.equal(w.host.conflicts.length, 0);
  assert.equal(w.host.files.get(key).resolved, true);
});

test('a conflict, a missing profile or a competing draft needs review and leaves the copy unresolved', async () => {
  const key = 'quit_recovery_r_main';
  const cases = [
    {
      name: 'another window saved the same trade otherwise between the read and the write',
      profile: doc([trade('a')]),
      copy: record({ baseline: doc([trade('a')]), snapshot: doc([trade('a'), trade('b')]) }),
      race: trade('b', { notes: 'there' }),
      error: /^Another window saved this profile/,
      stored: ['a', 'b'],
    },
    { name: 'profile gone', profile: null, copy: record({ baseline: doc([]), snapshot: doc([trade('b')]) }), error: /^The original profile is unavailable/ },
    {
      name: 'competing draft',
      profile: doc([]),
      flat: { trade_draft: { profileId: 'p1', tradeId: 'other' } },
      copy: record({ baseline: doc([]), snapshot: doc([]), draft: trade('b') }),
      error: /^Another trade draft exists/,
    },
    { name: 'clash', profile: doc([trade('a', { notes: 'x' })]), copy: record({ baseline: doc([trade('a')]), snapshot: doc([trade('a', { notes: 'y' })]) }), error: /Conflicting/ },
  ];
  for (const c of cases) {
    const w = await openWindow(withProfile(c.profile, { ...c.flat, [key]: c.copy }));
    if (c.race) raceFirstProfileWrite(w.host, c.race);
    const before = JSON.stringify(w.host.files.get('profile_p1'));
    const result = await recoverQuitRecoveryCopy({ key, record: c.copy }, w.ports);
    assert.equal(result.ok, false, c.name);
    assert.equal(result.heading, NEEDS_REVIEW_HEADING, c.name);
    assert.match(result.error, c.error, c.name);
    assert.equal(w.host.files.get(key).resolved, undefined, c.name);
    if (c.stored) assert.deepEqual(w.host.files.get('profile_p1').trades.map((t) => t.id), c.stored, c.name);
    else assert.equal(JSON.stringify(w.host.files.get('profile_p1')), before, c.name);
  }
});
