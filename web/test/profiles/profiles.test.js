import test from 'node:test';
import assert from 'node:assert/strict';
import { createStoreBridge } from '../../src/profiles/store-bridge.js';
import { createInitialState } from '../../src/profiles/state.js';
import { LEGACY_SAVE_MIGRATED_KEY, SCREEN_HOOKS, createProfiles } from '../../src/profiles/profiles.js';
import { createFakeHost, editsSent } from './fake-host.js';
import { createBacktestEngine } from '../../src/backtest/engine/index.js';
import { createBacktestSession } from '../../src/backtest/replay-model/session.js';
import { bindSessionToDocument } from '../../src/backtest/replay-model/document-session.js';
import { backtestState, candle, packedBars, T0 } from '../backtest/fixtures.js';
import { screenHooks } from './screen-hooks.js';

import { openWindow } from './open-window.js';

const quietLog = { error() {}, warn() {}, log() {} };
const NOW = Date.UTC(2026, 0, 15, 12);

const memoryStorage = (entries = {}) => {
  const map = new Map(Object.entries(entries));
  return {
    get length() { return map.size; },
    key: (i) => [...map.keys()][i] ?? null,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    map,
  };
};

const journal = (trades = []) => ({ trades, sections: [], conversations: [], activeConvoId: null, weeklyReflections: {} });
const globalWith = (...ids) => ({ profiles: ids.map((id) => ({ id, name: id.toUpperCase(), type: 'journal', createdAt: 'x' })), activeProfileId: ids[0] ?? null });

test('a version-3 backtest is backed up before its first write and loads as version 4', async () => {
  const old = { trades: [], backtest: { version: 3, symbol: 'XAUUSD', symbols: ['xauusd', 'XAUUSD', 'eurusd'], balance: 9000 } };
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: old } });
  const w = await openWindow(host);
  assert.equal(w.state.backtestState.version, 4);
  assert.deepEqual(w.state.backtestState.symbols, ['XAUUSD', 'EURUSD']);
  await w.profiles.saveProfileData();
  const writes = host.calls.filter((c) => c.cmd === 'write_json').map((c) => c.args.key);
  assert.deepEqual(writes, ['migration_backup_p1_before_v4', 'profile_p1']);
  assert.deepEqual(host.files.get('migration_backup_p1_before_v4'), old);
  assert.equal(host.files.get('profile_p1').backtest.version, 4);
});

test('a failed migration backup blocks every save of that profile and leaves its file alone', async () => {
  const old = { trades: [{ id: 't1' }], backtest: { version: 3 } };
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: old } });
  const invoke = host.invoke.bind(host);
  host.invoke = (cmd, args) => (cmd === 'write_json' && args.key.startsWith('migration_backup_')
    ? Promise.reject('Is a directory (os error 21)') : invoke(cmd, args));
  const w = await openWindow(host);
  await assert.rejects(w.profiles.saveProfileData(), /Is a directory/);
  w.state.trades.push({ id: 't2' });
  await assert.rejects(w.profiles.saveProfileData(), /Is a directory/);
  assert.deepEqual(host.files.get('profile_p1'), old);
  assert.ok(w.toasts.includes('Profile could not be saved. Keep this window open and retry.'));
});

test('a profile that cannot be read blocks saving and keeps its file', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: [1, 2] } });
  const w = await openWindow(host);
  assert.ok(w.toasts.includes('Profile could not be loaded. Reopen it before making changes.'));
  await assert.rejects(w.profiles.saveProfileData());
  assert.deepEqual(host.files.get('profile_p1'), [1, 2]);
});

test('saves write in call order, a failure does not stop the next, and a failed entry clears', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal() } });
  const w = await openWindow(host);
  const invoke = host.invoke.bind(host);
  let failNext = true;
  host.invoke = (cmd, args) => {
    if (cmd === 'write_json' && failNext) {
      failNext = false;
      return Promise.reject('No space left on device (os error 28)');
    }
    return invoke(cmd, args);
  };
  w.state.weeklyReflections = { w1: 'one' };
  const first = w.profiles.saveProfileData();
  w.state.weeklyReflections = { w1: 'two' };
  const second = w.profiles.saveProfileData();
  w.state.weeklyReflections = { w1: 'three' };
  const third = w.profiles.saveProfileData();
  await assert.rejects(first, /No space/);
  await second;
  await third;
  const written = host.calls.filter((c) => c.cmd === 'write_json').map((c) => c.args.value.weeklyReflections.w1);
  assert.deepEqual(written, ['two', 'three']);
  assert.equal(host.files.get('profile_p1').weeklyReflections.w1, 'three');
  assert.equal(w.profiles.failedProfileSaves.size, 0);
});

test('a conflict is shown with its text and reloading from disk lets the next save succeed', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 'a' }]) } });
  const a = await openWindow(host);
  const b = await openWindow(host);
  b.state.trades[0] = { id: 'a', lessons: 'from b' };
  await b.profiles.saveProfileData();
  a.state.trades[0] = { id: 'a', lessons: 'from a' };
  await assert.rejects(a.profiles.saveProfileData());
  assert.equal(a.conflicts.length, 1);
  assert.match(a.conflicts[0][0], /^Another window saved this profile\. Your pending changes were preserved in \/data\/profiles\/p1\.conflict-1\.json/);
  assert.ok(!a.toasts.some((t) => t.startsWith('Another window')));
  await a.profiles.reloadProfileFromDisk('p1');
  assert.deepEqual(a.state.trades, [{ id: 'a', lessons: 'from b' }]);
  a.state.trades.push({ id: 'again' });
  await a.profiles.saveProfileData();
  assert.deepEqual(host.files.get('profile_p1').trades, [{ id: 'a', lessons: 'from b' }, { id: 'again' }]);
  assert.equal(host.conflicts.length, 1);
});

test('a trade deleted elsewhere leaves this window without undoing its own reflection', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 't1' }, { id: 't2' }]) } });
  const a = await openWindow(host);
  const b = await openWindow(host);
  a.state.weeklyReflections = { '2026-01-12': 'kept' };
  await a.profiles.saveProfileData();
  b.state.trades = b.state.trades.filter((t) => t.id !== 't1');
  await b.profiles.saveProfileData();
  await a.profiles.refreshAfterTradeDeletion({ profileId: 'p1', token: 'tok1' });
  assert.deepEqual(a.state.trades.map((t) => t.id), ['t2']);
  const stored = host.files.get('profile_p1');
  assert.deepEqual(stored.trades.map((t) => t.id), ['t2']);
  assert.equal(stored.weeklyReflections['2026-01-12'], 'kept');
  const writes = host.calls.filter((c) => c.cmd === 'write_json').length;
  await a.profiles.refreshAfterTradeDeletion({ profileId: 'p1', token: 'tok1' });
  assert.equal(host.calls.filter((c) => c.cmd === 'write_json').length, writes, 'a handled token is ignored');
});

// A running backtest session over the window's loaded document, as the workspace builds it; its
// writes are the store's (here the window's state).
function sessionOver(w, { barsOf = {}, current = candle(T0, 100, 100, 100, 100) } = {}) {
  const held = bindSessionToDocument({
    token: w.profiles.backtestSessionToken, state: () => w.state.backtestState,
    write: (next) => {
      w.state.backtestState = next;
    },
  });
  const reads = [];
  const session = createBacktestSession({
    createEngine: (ports) => createBacktestEngine(held.read(), {
      profileId: 'p1', now: () => NOW, currentCandle: () => current, read: held.read, commit: held.commit, ports,
    }),
    loadBars: (symbol) => new Promise((resolve) => reads.push(() => resolve(barsOf[symbol] ?? []))),
    isCurrent: held.isCurrent,
    timers: { setTimer: () => 0, clearTimer: () => {} },
  });
  return { session, engine: session.engine, reads };
}

test('a refresh replaces the backtest state with the stored one, and the running session reads and writes the new one', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: { trades: [], backtest: backtestState({ balance: 500 }) } } });
  const a = await openWindow(host);
  const { engine } = sessionOver(a);
  const loaded = a.state.backtestState;
  const token = a.profiles.backtestSessionToken();
  host.files.get('profile_p1').backtest.balance = 700;
  host.files.get('profile_p1').trades = [{ id: 'j1', pair: 'EURUSD' }];
  await a.profiles.refreshActiveProfileAfterBacktestJournal({ source: 'backtest-charts', payload: { profileId: 'p1', journalTradeId: 'j1' } });
  assert.notEqual(a.state.backtestState, loaded, 'the stored state is a new object');
  assert.equal(loaded.balance, 500, 'the state before is left as it was');
  assert.equal(a.state.backtestState.balance, 700);
  assert.deepEqual(a.state.trades.map((t) => t.id), ['j1']);
  assert.equal(a.profiles.backtestSessionToken(), token, 'the same document goes on');
  assert.equal(engine.state.balance, 700, 'the session sees the new state');
  assert.ok(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 110 }));
  assert.equal(a.state.backtestState.positions.length, 1, 'its write lands on the new state');
  assert.equal(a.state.backtestState.balance, 700);
  await a.profiles.saveProfileData();
  const adopted = a.state.backtestState;
  await a.profiles.refreshAfterTradeDeletion({ profileId: 'p1', token: 'x' });
  assert.notEqual(a.state.backtestState, adopted);
  assert.deepEqual(a.state.backtestState.positions.map((p) => p.side), ['buy']);
  assert.equal(engine.state, a.state.backtestState);
});

test('with the backtest chart open, another window\'s whole save is merged into the live session, and a clash waits for the next save', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: { trades: [], backtest: backtestState({ balance: 500 }) } } });
  const notices = [];
  const a = await openWindow(host);
  const b = await openWindow(host, { written: (key, change) => notices.push({ key, ...change }) });
  a.settings.view = 'backtestCharts';
  const { engine } = sessionOver(a);
  const token = a.profiles.backtestSessionToken();
  // The chart moved on here and has not written it yet; the other window opens a position and journals a trade.
  a.state.backtestState = { ...a.state.backtestState, chartTimeframe: '15m' };
  b.state.backtestState = { ...b.state.backtestState, balance: 450, positions: [{ id: 'pos_b', side: 'buy' }] };
  b.state.trades = [{ id: 'j1', pair: 'XAUUSD' }];
  await b.profiles.saveProfileData();
  for (const notice of notices) await a.profiles.refreshChangedDocument(notice.key, notice);
  assert.deepEqual(engine.state.positions.map((p) => p.id), ['pos_b'], 'the session sees the position');
  assert.equal(engine.state.chartTimeframe, '15m', 'and keeps its own unwritten change');
  assert.deepEqual(a.state.trades.map((t) => t.id), ['j1']);
  assert.equal(a.profiles.backtestSessionToken(), token, 'the session goes on');
  await a.profiles.saveProfileData();
  assert.deepEqual(a.conflicts, []);
  const stored = host.files.get('profile_p1');
  assert.deepEqual([stored.backtest.balance, stored.backtest.chartTimeframe, stored.trades.length], [450, '15m', 1]);
  // Both windows change the account: this window keeps its own, and its next save says they clash.
  notices.length = 0;
  a.state.backtestState = { ...a.state.backtestState, balance: 300 };
  b.state.backtestState = { ...b.state.backtestState, balance: 200 };
  await b.profiles.saveProfileData();
  for (const notice of notices) await a.profiles.refreshChangedDocument(notice.key, notice);
  assert.equal(engine.state.balance, 300);
  await a.profiles.saveProfileData().catch(() => {});
  assert.equal(a.conflicts.length, 1);
  assert.equal(host.files.get('profile_p1').backtest.balance, 200);
});

// The host as one window sees it: `afterNext(cmd, fn)` runs `fn` once the host has answered that
// window's next `cmd` of the profile, before the window gets the answer (another window's save, or
// this window's own, landing while an answer is on its way).
function hookedHost(host) {
  const view = Object.create(host);
  const hooks = new Map();
  view.invoke = async (cmd, args) => {
    const answer = await host.invoke(cmd, args);
    const hook = args?.key === 'profile_p1' ? hooks.get(cmd) : undefined;
    if (hook) {
      hooks.delete(cmd);
      await hook();
    }
    return answer;
  };
  view.afterNext = (cmd, fn) => hooks.set(cmd, fn);
  return view;
}

async function playerAndOther() {
  const host = createFakeHost({
    docs: { global: globalWith('p1'), profile_p1: { ...journal([{ id: 'j1', lessons: '' }]), backtest: backtestState({ replayCursorTime: T0 }) } },
  });
  const notices = [];
  const playerHost = hookedHost(host);
  const player = await openWindow(playerHost);
  const other = await openWindow(host, { written: (key, change) => notices.push({ key, ...change }) });
  player.settings.view = 'backtestCharts';
  const stepTo = (time) => {
    player.state.backtestState = { ...player.state.backtestState, replayCursorTime: time };
  };
  const savePresent = () => player.profiles.saveMemberEdits([{ path: ['backtest', 'replayCursorTime'], value: player.state.backtestState.replayCursorTime }]);
  return { host, notices, playerHost, player, other, stepTo, savePresent };
}

for (const { playsOn, why } of [
  { playsOn: true, why: 'its read clashed with the present it played on, and the lesson stayed out of its state' },
  { playsOn: false, why: 'its read took the session\'s present back to what the disk held before its own save' },
]) {
  test(`with the backtest chart open, a merge whose read was answered before this window's own save reads again (${why})`, async () => {
    const { host, notices, playerHost, player, other, stepTo, savePresent } = await playerAndOther();
    // The journal tab writes a lesson whole; the playing tab reads the profile to merge it in, and
    // before the answer arrives its replay steps on and its present is saved.
    other.state.trades = [{ id: 'j1', lessons: 'waited for the retest' }];
    await other.profiles.saveProfileData();
    playerHost.afterNext('read_json', async () => {
      stepTo(T0 + 60);
      await savePresent();
      if (playsOn) stepTo(T0 + 120);
    });
    await player.profiles.refreshChangedDocument(notices[0].key, notices[0]);
    const present = playsOn ? T0 + 120 : T0 + 60;
    assert.equal(player.state.backtestState.replayCursorTime, present, 'the playing tab keeps its present');
    assert.equal(player.state.trades[0].lessons, 'waited for the retest', 'and takes the lesson');
    await savePresent();
    assert.deepEqual([player.conflicts, host.conflicts], [[], []]);
    const stored = host.files.get('profile_p1');
    assert.deepEqual([stored.backtest.replayCursorTime, stored.trades[0].lessons], [present, 'waited for the retest']);
  });
}

for (const { how, otherFirst } of [
  { how: 'as an edit, and another window wrote after it', otherFirst: false },
  { how: 'whole, merged, because another window wrote before it', otherFirst: true },
]) {
  test(`a save made whole behind this window's save of its present (${how}) merges over that present`, async () => {
    const { host, playerHost, player, other, stepTo, savePresent } = await playerAndOther();
    const otherWrites = async () => {
      other.state.weeklyReflections = { w1: 'patient entries' };
      await other.profiles.saveProfileData();
    };
    if (otherFirst) await otherWrites();
    // Once the present has landed the replay steps on.
    playerHost.afterNext(otherFirst ? 'write_json' : 'edit_json', async () => {
      if (!otherFirst) await otherWrites();
      stepTo(T0 + 120);
    });
    stepTo(T0 + 60);
    const present = savePresent();
    // The trade's evidence was saved while the present was on its way; its edit finds the disk moved.
    player.state.trades = [{ id: 'j1', lessons: '', backtestEvidence: { status: 'ready' } }];
    const evidence = player.profiles.saveProfileEdits([player.state.trades[0]]);
    await Promise.all([present, evidence]);
    assert.deepEqual([player.conflicts, host.conflicts], [[], []]);
    const stored = host.files.get('profile_p1');
    assert.deepEqual(
      [stored.backtest.replayCursorTime, stored.trades[0].backtestEvidence, stored.weeklyReflections],
      [T0 + 120, { status: 'ready' }, { w1: 'patient entries' }],
    );
  });
}

test('a candle read of a session that ends after another profile was loaded changes neither profile\'s state', async () => {
  const open = {
    id: 'pos_e', orderId: null, symbol: 'EURUSD', side: 'buy', quantity: 0.1, initialQuantity: 0.1, contractSize: 100000,
    entry: 1.1, sl: 1.09, initialSl: 1.09, tp: 1.2, openedAt: T0, lastEvaluatedTime: T0, lastPrice: null,
    initialRisk: 100, openFee: 0, closeFees: 0, realizedGross: 0, partialCloses: [], balanceBeforeEntry: 10000, status: 'open',
  };
  const host = createFakeHost({
    docs: {
      global: globalWith('p1', 'p2'),
      profile_p1: { trades: [], backtest: backtestState({ symbols: ['XAUUSD', 'EURUSD'], positions: [open] }) },
      profile_p2: { trades: [], backtest: backtestState({ balance: 2000 }) },
    },
  });
  const a = await openWindow(host);
  // EURUSD falls through the stop two minutes on.
  const eurusd = packedBars([[(T0 + 60) * 1000, 1.1, 1.1, 1.095, 1.1], [(T0 + 120) * 1000, 1.1, 1.1, 1.08, 1.085]]);
  const { session, engine, reads } = sessionOver(a, { barsOf: { EURUSD: eurusd } });
  const step = session.syncOtherMarkets(T0 + 120);
  assert.equal(reads.length, 1, 'the EURUSD candles are being read');
  await a.store.loadItem('quillmark_profile_p2');
  a.state.activeProfileId = 'p2';
  a.profiles.loadProfileData('p2');
  const other = a.state.backtestState;
  reads[0]();
  assert.equal(await step, false, 'the step is dropped');
  assert.equal(a.state.backtestState, other);
  assert.equal(other.balance, 2000);
  assert.deepEqual(other.positions, []);
  assert.deepEqual(engine.state.positions.map((p) => p.id), ['pos_e'], 'the old session keeps to what it saw');
  assert.ok(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 110 }));
  assert.equal(a.state.backtestState, other, 'and writes nothing');
  assert.deepEqual(other.positions, []);
});

test('a journal-created event counts only from the backtest window and only what is on disk', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 'a' }]) } });
  const w = await openWindow(host);
  const forged = { profileId: 'p1', journalTradeId: 'x', journalTrade: { id: 'x', pair: '<img src=x>' } };
  await w.profiles.refreshActiveProfileAfterBacktestJournal({ source: 'main', payload: forged });
  await w.profiles.refreshActiveProfileAfterBacktestJournal({ source: 'backtest-charts', payload: forged });
  assert.deepEqual(w.state.trades.map((t) => t.id), ['a']);
});

test('focusing a window after its active profile was deleted elsewhere activates the one on disk', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1', 'p2'), profile_p1: journal(), profile_p2: journal([{ id: 'b' }]) } });
  const a = await openWindow(host);
  const b = await openWindow(host);
  b.profiles.removeProfile('p1');
  await b.profiles.saveGlobal();
  await new Promise((r) => setImmediate(r));
  assert.equal(host.files.has('profile_p1'), false);
  await a.profiles.refreshProfilesAfterWindowFocus();
  assert.equal(a.state.activeProfileId, 'p2');
  assert.deepEqual(a.state.profiles.map((p) => p.id), ['p2']);
  assert.deepEqual(a.state.trades.map((t) => t.id), ['b']);
  assert.deepEqual(a.renders, ['changed']);
});

test('a focus refresh while this window\'s global save is on its way keeps the state it saves', async () => {
  const host = createFakeHost({ docs: { global: { ...globalWith('p1'), tourPendingAfterProfileCreate: true }, profile_p1: journal() } });
  const a = await openWindow(host);
  const invoke = host.invoke.bind(host);
  let release;
  host.invoke = (cmd, args) => (cmd === 'patch_json' && args.key === 'global'
    ? new Promise((resolve, reject) => { release = () => invoke(cmd, args).then(resolve, reject); })
    : invoke(cmd, args));
  a.state.tourPendingAfterProfileCreate = false;
  const saved = a.profiles.saveGlobal();
  await a.profiles.refreshProfilesAfterWindowFocus();
  assert.equal(a.state.tourPendingAfterProfileCreate, false, 'the older document on disk was not loaded');
  while (!release) await new Promise((resolve) => setImmediate(resolve));
  release();
  await saved;
  assert.equal(host.files.get('global').tourPendingAfterProfileCreate, false);
});

test('a refresh whose global read is answered after this window\'s global save keeps what it saved, and runs again after it', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal() } });
  const a = await openWindow(host);
  const invoke = host.invoke.bind(host);
  // The refresh's read of the global document is taken now and answered only when released.
  let release;
  host.invoke = (cmd, args) => {
    if (cmd !== 'read_json' || args.key !== 'global' || release) return invoke(cmd, args);
    const answer = invoke(cmd, args);
    return new Promise((resolve) => { release = () => resolve(answer); });
  };
  const refreshed = a.profiles.refreshProfilesAfterWindowFocus();
  while (!release) await new Promise((resolve) => setImmediate(resolve));
  const id = a.profiles.createProfile('Made here', 'journal');
  await a.profiles.saveGlobal();
  // Meanwhile another window saved a trade to the active profile.
  host.files.set('profile_p1', journal([{ id: 't1', pair: 'EURUSD' }]));
  release();
  await refreshed;
  assert.ok(a.state.profiles.some((p) => p.id === id), 'the older list read before the save was not taken');
  while (a.state.trades.length === 0) await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(a.state.trades.map((t) => t.id), ['t1'], 'the refresh ran again after the save');
  assert.ok(host.files.get('global').profiles.some((p) => p.id === id));
});

test('deleting a profile removes its files and nothing of the others', async () => {
  const host = createFakeHost({
    docs: { global: globalWith('p1', 'p2'), profile_p1: journal([{ id: 'keep' }]), profile_p2: journal([{ id: 't1' }, { id: 't2' }]) },
  });
  const w = await openWindow(host);
  w.profiles.removeProfile('p2');
  await w.profiles.saveGlobal();
  await new Promise((r) => setImmediate(r));
  const commands = host.calls.filter((c) => c.cmd.startsWith('delete_')).map((c) => [c.cmd, c.args]);
  assert.deepEqual(commands, [
    ['delete_json', { key: 'profile_p2' }],
    ['delete_profile_markdown', { profileId: 'p2' }],
    ['delete_trade_images', { profileId: 'p2', tradeId: 't1' }],
    ['delete_trade_images', { profileId: 'p2', tradeId: 't2' }],
  ]);
  assert.ok(host.files.has('profile_p1'));
  assert.deepEqual(host.files.get('global').profiles.map((p) => p.id), ['p1']);
  w.profiles.removeProfile('p1');
  assert.equal(w.state.activeProfileId, null);
});

test('deleting a backtest profile also removes its download status and profile market data', async () => {
  const global = globalWith('p1', 'p2');
  global.profiles[1].type = 'backtest';
  const host = createFakeHost({
    docs: { global, profile_p1: journal(), profile_p2: { trades: [], backtest: { version: 4, symbol: 'XAUUSD' } }, backtest_download_p2: { profileId: 'p2' } },
  });
  const w = await openWindow(host);
  w.profiles.removeProfile('p2');
  await new Promise((r) => setImmediate(r));
  assert.equal(host.files.has('backtest_download_p2'), false);
  assert.ok(host.calls.some((c) => c.cmd === 'delete_backtest_profile_data' && c.args.profileId === 'p2'));
  assert.ok(host.files.has('profile_p1'));
});

test('shared UI settings are written as stored now plus only this window\'s changes', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal(), quillmark_ui_settings_v1: { version: 1 } } });
  const a = await openWindow(host);
  const b = await openWindow(host);
  a.state.sharedUiSettings.analyticsBreakEvenThresholdByProfile.p1 = '0.5';
  await a.profiles.persistSharedUiSettings();
  b.state.sharedUiSettings.replayChartSettingsByScope.s1 = { grid: true };
  await b.profiles.persistSharedUiSettings();
  const stored = host.files.get('quillmark_ui_settings_v1');
  assert.deepEqual(stored.analyticsBreakEvenThresholdByProfile, { p1: '0.5' });
  assert.deepEqual(stored.replayChartSettingsByScope, { s1: { grid: true } });
  assert.deepEqual(b.state.sharedUiSettings.analyticsBreakEvenThresholdByProfile, { p1: '0.5' });

  // Both at once, one adding an entry and one removing another: each is sent as its own path edit.
  a.state.sharedUiSettings.replayDrawingDefaultsByScope.s2 = { line: 1 };
  delete b.state.sharedUiSettings.analyticsBreakEvenThresholdByProfile.p1;
  await Promise.all([a.profiles.persistSharedUiSettings(), b.profiles.persistSharedUiSettings()]);
  const both = host.files.get('quillmark_ui_settings_v1');
  assert.deepEqual(both.replayDrawingDefaultsByScope, { s2: { line: 1 } });
  assert.deepEqual(both.analyticsBreakEvenThresholdByProfile, {});
  assert.deepEqual(both.replayChartSettingsByScope, { s1: { grid: true } });
  assert.ok(!host.calls.some((c) => c.cmd === 'write_json' && c.args.key === 'quillmark_ui_settings_v1'));
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'patch_json').at(-1).args.updates, [
    { path: ['analyticsBreakEvenThresholdByProfile', 'p1'], remove: true },
  ]);
});

test('the single-document save is migrated once and never comes back', async () => {
  const legacy = memoryStorage({ quillmark_v5: JSON.stringify({ trades: [{ id: 'old' }], theme: 'white' }) });
  const host = createFakeHost();
  const w = await openWindow(host, { legacyStorage: legacy });
  assert.equal(w.state.profiles.length, 1);
  assert.equal(w.state.profiles[0].name, 'My Strategy');
  assert.equal(w.settings.theme, 'white');
  await new Promise((r) => setImmediate(r));
  const id = w.state.profiles[0].id;
  assert.deepEqual(host.files.get(`profile_${id}`).trades, [{ id: 'old' }]);
  assert.equal(legacy.getItem(LEGACY_SAVE_MIGRATED_KEY), id);
  w.profiles.removeProfile(id);
  await w.profiles.saveGlobal();
  const again = await openWindow(host, { legacyStorage: legacy });
  assert.equal(again.state.profiles.length, 0);
});

test('creating a profile writes its document and the profile list', async () => {
  const host = createFakeHost();
  const w = await openWindow(host);
  const id = w.profiles.createProfile('<b>x</b>"\'', 'journal');
  await new Promise((r) => setImmediate(r));
  assert.match(id, /^p_[0-9a-z]+$/);
  assert.equal(host.files.get('global').profiles[0].name, '<b>x</b>"\'');
  assert.equal(host.files.get(`profile_${id}`).backtest, null);
  assert.equal(w.profiles.nameTakenByOther('other', '<b>x</b>"\''), true);
  assert.equal(w.profiles.nameTakenByOther(id, '<b>x</b>"\''), false);
});

test('two windows creating, renaming and deleting profiles at once each keep their change', async () => {
  const host = createFakeHost({ docs: { global: { ...globalWith('p1', 'p2'), theme: 'black' }, profile_p1: journal(), profile_p2: journal() } });
  const a = await openWindow(host);
  const b = await openWindow(host, { ui: { changed: () => {} } });
  // Both windows hold the same list; each changes it without having seen the other's change.
  a.profiles.createProfile('From A', 'journal');
  a.state.profiles.find((p) => p.id === 'p1').name = 'Renamed in A';
  b.state.profiles = b.state.profiles.filter((p) => p.id !== 'p2');
  b.profiles.createProfile('From B', 'backtest');
  b.settings.theme = 'white';
  await Promise.all([a.profiles.saveGlobal(), b.profiles.saveGlobal()]);
  const stored = host.files.get('global');
  assert.deepEqual(stored.profiles.map((p) => p.name).sort(), ['From A', 'From B', 'Renamed in A']);
  assert.equal(stored.theme, 'white');
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'write_json' && c.args.key === 'global'), [], 'never written whole');
  // A later change of either window undoes nothing of the other's, and the window takes what is stored.
  for (const w of [a, b]) {
    w.state.profiles.find((p) => p.name === 'From A').name = 'From A again';
    await w.profiles.saveGlobal();
    assert.deepEqual(host.files.get('global').profiles.map((p) => p.name).sort(), ['From A again', 'From B', 'Renamed in A']);
    assert.deepEqual(w.state.profiles.map((p) => p.name).sort(), ['From A again', 'From B', 'Renamed in A']);
    assert.equal(host.files.get('global').theme, 'white', 'a window that did not change the theme never sends it');
  }
});

test('the profile service refuses to start without each of its screen hooks', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal() } });
  const store = createStoreBridge({ host, log: quietLog });
  const settings = { read: () => ({}), write: () => {} };
  for (const name of SCREEN_HOOKS) {
    const ui = screenHooks();
    delete ui[name];
    assert.throws(() => createProfiles({ state: createInitialState(), settings, store, ui, log: quietLog }), new RegExp(`\\b${name}\\b`));
  }
});

test('a focus refresh while a trade is open in the editor leaves the profile as the editor found it', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 'a', notes: 'mine' }]) } });
  let editorOpen = true;
  const a = await openWindow(host, { ui: { isEditorOpen: () => editorOpen } });
  const b = await openWindow(host);
  b.state.trades = [{ id: 'a', notes: 'theirs' }];
  await b.profiles.saveProfileData();
  await a.profiles.refreshProfilesAfterWindowFocus();
  assert.deepEqual(a.state.trades, [{ id: 'a', notes: 'mine' }]);
  assert.deepEqual(a.renders, []);
  editorOpen = false;
  await a.profiles.refreshProfilesAfterWindowFocus();
  assert.deepEqual(a.state.trades, [{ id: 'a', notes: 'theirs' }]);
});

test('with a trade open in the editor, another window\'s save of a different trade is taken in and this window\'s save builds on it', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 'a', n: 1 }, { id: 'b', n: 1 }]) } });
  const open = 'a';
  const a = await openWindow(host, { ui: { isEditorOpen: (ids) => !ids || ids.includes(open) } });
  const notices = [];
  const b = await openWindow(host, { written: (key, change) => notices.push({ key, ...change }) });
  b.state.trades = b.state.trades.map((t) => (t.id === 'b' ? { ...t, n: 2 } : t));
  await b.profiles.saveEdits([b.state.trades[1]], []);
  for (const notice of notices) await a.profiles.refreshChangedDocument(notice.key, notice);
  assert.equal(a.state.trades[1].n, 2, 'the other trade is taken in under the open editor');
  a.state.trades = a.state.trades.map((t) => (t.id === 'a' ? { ...t, n: 3 } : t));
  await a.profiles.saveEdits([a.state.trades[0]], []);
  assert.deepEqual(a.conflicts, [], 'no clash');
  assert.deepEqual(host.files.get('profile_p1').trades, [{ id: 'a', n: 3 }, { id: 'b', n: 2 }]);
  // A save of the open trade itself is still held back from the editor.
  notices.length = 0;
  b.state.trades = b.state.trades.map((t) => (t.id === 'a' ? { ...t, n: 9 } : t));
  await b.profiles.saveEdits([b.state.trades[0]], []).catch(() => {});
  for (const notice of notices) await a.profiles.refreshChangedDocument(notice.key, notice);
  assert.equal(a.state.trades[0].n, 3);
});

test('an edited trade is saved as one entry edit, and the other trades and members stay as stored', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 'a', n: 1 }, { id: 'b', n: 1 }]) } });
  const w = await openWindow(host);
  w.state.trades = w.state.trades.map((t) => (t.id === 'b' ? { ...t, n: 2 } : t));
  w.state.lastJournalPair = 'GBPUSD';
  await w.profiles.saveEdits([w.state.trades[1]], ['lastJournalPair']);
  const writes = host.calls.filter((c) => c.args?.key === 'profile_p1' && c.cmd !== 'read_json');
  assert.deepEqual(writes.map((c) => c.cmd), ['edit_json']);
  assert.deepEqual(editsSent(writes[0]), [
    { path: ['trades'], putEntry: { id: 'b', n: 2 } }, { path: ['lastJournalPair'], value: 'GBPUSD' },
  ]);
  assert.deepEqual(host.files.get('profile_p1').trades, [{ id: 'a', n: 1 }, { id: 'b', n: 2 }]);
  assert.equal(host.files.get('profile_p1').lastJournalPair, 'GBPUSD');
  assert.deepEqual(JSON.parse(w.store.getItem('quillmark_profile_p1')), host.files.get('profile_p1'));
  w.state.trades = [...w.state.trades, { id: 'c' }];
  await w.profiles.saveEdits([w.state.trades[2]], []);
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'edit_json').length, 2, 'the next edit builds on the first');
  assert.deepEqual(host.files.get('profile_p1').trades.map((t) => t.id), ['a', 'b', 'c']);
});

test('an entry edit after another window saved is merged as a whole save, and a clash on the trade is a conflict', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1'), profile_p1: journal([{ id: 'a', n: 1 }]) } });
  const a = await openWindow(host);
  const b = await openWindow(host);
  b.state.weeklyReflections = { w: 'from b' };
  await b.profiles.saveProfileData();
  a.state.trades = [{ id: 'a', n: 2 }];
  await a.profiles.saveEdits([a.state.trades[0]], []);
  assert.deepEqual(host.files.get('profile_p1').trades, [{ id: 'a', n: 2 }]);
  assert.deepEqual(host.files.get('profile_p1').weeklyReflections, { w: 'from b' });
  b.state.trades = [{ id: 'a', n: 3 }];
  await assert.rejects(b.profiles.saveEdits([b.state.trades[0]], []));
  assert.equal(b.conflicts.length, 1);
  assert.deepEqual(host.files.get('profile_p1').trades, [{ id: 'a', n: 2 }]);
});

test('a background write to a profile this window has not read keeps everything stored in it, and leaves the active one alone', async () => {
  const stored = { trades: [{ id: 'x1' }, { id: 'x2' }], weeklyReflections: { w: 'kept' }, conversations: [] };
  const host = createFakeHost({ docs: { global: globalWith('p1', 'p2'), profile_p1: { trades: [{ id: 'a1' }] }, profile_p2: stored } });
  const a = await openWindow(host);
  assert.ok(a.store.isUnread('quillmark_profile_p2'));
  // An answer arrives for a conversation of the other profile, as the coach files one.
  const written = await a.profiles.writeProfileFromDisk('p2', (doc) => ({ ...doc, conversations: [{ id: 'c1', messages: [] }] }), 'gone');
  assert.deepEqual(written.trades.map((t) => t.id), ['x1', 'x2']);
  assert.deepEqual(host.files.get('profile_p2'), { ...stored, conversations: [{ id: 'c1', messages: [] }] });
  assert.deepEqual(a.state.trades.map((t) => t.id), ['a1']);
  // Entered later, the profile shows what is stored.
  await a.store.loadItem('quillmark_profile_p2');
  a.state.activeProfileId = 'p2';
  a.profiles.loadProfileData('p2');
  assert.deepEqual(a.state.trades.map((t) => t.id), ['x1', 'x2']);
  assert.deepEqual(a.state.weeklyReflections, { w: 'kept' });
  assert.deepEqual(a.state.conversations, [{ id: 'c1', messages: [] }]);
});

test('deleting the active profile makes the next one active only once its document is read', async () => {
  const host = createFakeHost({ docs: { global: globalWith('p1', 'p2'), profile_p1: { trades: [{ id: 'a1' }] }, profile_p2: { trades: [{ id: 'b1' }] } } });
  const a = await openWindow(host);
  a.profiles.removeProfile('p1');
  assert.equal(a.state.activeProfileId, null, 'nothing is active while the next profile is read');
  await a.store.loadItem('quillmark_profile_p2');
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(a.state.activeProfileId, 'p2');
  assert.deepEqual(a.state.trades.map((t) => t.id), ['b1']);
  assert.ok(!host.files.has('profile_p1'));
});
