import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HostError } from '../../src/platform/host-error.js';
import {
  isProfileWriteConflictError,
  mergeProfileSaveSnapshots,
  profileSaveContent,
  profileSaveContentEqual,
  profileSaveEqual,
} from '../../src/profiles/profile-merge.js';
import { createStoreBridge } from '../../src/profiles/store-bridge.js';
import { createFakeHost } from './fake-host.js';

test('save contents compare without copies exactly as their copies compare', () => {
  const doc = (integrity, over = {}) => ({ trades: [{ id: 't' }], backtest: { balance: 1, integrity }, ...over });
  const cases = [
    [doc({ lastCheckedAt: 'a' }), doc({ lastCheckedAt: 'b' })],
    [doc({ lastCheckedAt: 'a' }), doc({})],
    [doc({ lastCheckedAt: 'a', repairs: [] }), doc({ lastCheckedAt: 'a', repairs: [1] })],
    [doc({ lastCheckedAt: 'a' }), doc({ lastCheckedAt: 'a' }, { trades: [] })],
    [doc([]), doc([])],
    [doc(null), doc({})],
    [{ lastCheckedAt: 1 }, { lastCheckedAt: 2 }],
    [{ backtest: { lastCheckedAt: 1 } }, { backtest: { lastCheckedAt: 2 } }],
    [{ backtest: [] }, { backtest: [] }],
    [{ trades: [], x: 1 }, { trades: [], y: 1 }],
    [[1], [1]], [null, null], [null, {}],
  ];
  for (const [a, b] of cases) {
    const copied = profileSaveEqual(profileSaveContent(a), profileSaveContent(b));
    assert.equal(profileSaveContentEqual(a, b), copied, JSON.stringify([a, b]));
    assert.equal(profileSaveContentEqual(b, a), copied, JSON.stringify([b, a]));
  }
});

test('structural equality ignores key order and compares arrays by element', () => {
  const cases = [
    [{ a: 1, b: [1, { c: 2 }] }, { b: [1, { c: 2 }], a: 1 }, true],
    [[1, 2], [2, 1], false], [{ a: undefined }, {}, false], [{}, [], false], [null, {}, false], [1, 1, true], ['1', 1, false],
  ];
  for (const [a, b, eq] of cases) assert.equal(profileSaveEqual(a, b), eq, JSON.stringify([a, b]));
});

test('three-way merge of profile documents', () => {
  const base = { trades: [1], weeklyReflections: { w1: 'a' }, aiContextMode: 'smart' };
  const cases = [
    ['different members merge', { ...base, trades: [1, 2] }, { ...base, weeklyReflections: { w1: 'a', w2: 'b' } },
      { trades: [1, 2], weeklyReflections: { w1: 'a', w2: 'b' }, aiContextMode: 'smart' }],
    ['a deletion on one side survives', { trades: [1], weeklyReflections: { w1: 'a' } }, { ...base, trades: [] },
      { trades: [], weeklyReflections: { w1: 'a' } }],
    ['the same change on both sides', { ...base, trades: [3] }, { ...base, trades: [3] }, { ...base, trades: [3] }],
  ];
  for (const [name, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(base, current, proposed), expected, name);
  }
  assert.throws(() => mergeProfileSaveSnapshots(base, { ...base, trades: [1, 2] }, { ...base, trades: [1, 3] }),
    /Conflicting profile changes at trades/);
});

test('backtest execution members move as one group, from whichever side changed them', () => {
  const bt = (over) => ({ backtest: { balance: 100, drawings: [], integrity: { lastCheckedAt: 't0' }, ...over } });
  const open = { positions: [{ id: 'p' }] };
  const cases = [
    ['the disk changed the account, this window a drawing', bt({}),
      bt({ orders: [1], balance: 90, integrity: { lastCheckedAt: 't1' } }), bt({ drawings: ['d'], integrity: { lastCheckedAt: 't2' } }),
      bt({ orders: [1], balance: 90, drawings: ['d'], integrity: { lastCheckedAt: 't1' } })],
    ['this window placed an order, the disk added a drawing', bt({}),
      bt({ drawings: ['d'] }), bt({ orders: [{ id: 'o1' }], balance: 95 }),
      bt({ orders: [{ id: 'o1' }], balance: 95, drawings: ['d'] })],
    ['this window closed its position, the disk added a drawing', bt(open),
      bt({ ...open, drawings: ['d'] }), bt({ positions: [], closedPositions: [{ id: 'p' }], balance: 120 }),
      bt({ positions: [], closedPositions: [{ id: 'p' }], balance: 120, drawings: ['d'] })],
  ];
  for (const [name, base, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(base, current, proposed), expected, name);
  }
  assert.throws(() => mergeProfileSaveSnapshots(bt({}), bt({ orders: [1] }), bt({ balance: 50 })), /Conflicting execution changes/);
});

test('two windows that each open the chart stamp when they persisted it without clashing: the later stamp stays', () => {
  const bt = (over) => ({ backtest: { replayCursorTime: 100, lastOpenedAt: '2026-12-17T10:00:00.000Z', ...over } });
  const earlier = '2026-12-17T10:05:00.000Z';
  const later = '2026-12-17T10:06:00.000Z';
  const cases = [
    ['the other window opened later, this one stepped', bt({ lastOpenedAt: later }), bt({ replayCursorTime: 160, lastOpenedAt: earlier }),
      bt({ replayCursorTime: 160, lastOpenedAt: later })],
    ['this window stepped later', bt({ lastOpenedAt: earlier }), bt({ replayCursorTime: 160, lastOpenedAt: later }),
      bt({ replayCursorTime: 160, lastOpenedAt: later })],
    ['a document from before the stamp', bt({ lastOpenedAt: null }), bt({ replayCursorTime: 160, lastOpenedAt: later }),
      bt({ replayCursorTime: 160, lastOpenedAt: later })],
  ];
  for (const [name, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(bt({}), current, proposed), expected, name);
  }
  // The memory's daily pass ran in one window; the other saved the member as it starts it.
  assert.deepEqual(mergeProfileSaveSnapshots({ trades: [] }, { trades: [], autoSummaryLastNyDate: '' }, { trades: [], autoSummaryLastNyDate: '2026-12-17' }),
    { trades: [], autoSummaryLastNyDate: '2026-12-17' });
  // What the trader changed still clashes.
  assert.throws(() => mergeProfileSaveSnapshots(bt({}), bt({ replayCursorTime: 120, lastOpenedAt: later }),
    bt({ replayCursorTime: 160, lastOpenedAt: earlier })), /Conflicting profile changes at backtest.replayCursorTime/);
});

test('two windows scrolled apart do not clash over where the chart is: the range of the window saving last stays whole', () => {
  const range = (from, to) => ({ from, to });
  const bt = (over) => ({ backtest: { replayCursorTime: 100, visibleRange: range(10, 90), visibleRangeBySymbol: { EURUSD: range(10, 90), GBPUSD: range(5, 50) }, ...over } });
  const cases = [
    ['both scrolled the shown market', bt({ visibleRange: range(10, 120), visibleRangeBySymbol: { EURUSD: range(10, 120), GBPUSD: range(5, 50) } }),
      bt({ replayCursorTime: 160, visibleRange: range(40, 90), visibleRangeBySymbol: { EURUSD: range(40, 90), GBPUSD: range(5, 50) } }),
      bt({ replayCursorTime: 160, visibleRange: range(40, 90), visibleRangeBySymbol: { EURUSD: range(40, 90), GBPUSD: range(5, 50) } })],
    ['each scrolled another market', bt({ visibleRangeBySymbol: { EURUSD: range(10, 90), GBPUSD: range(7, 70) } }),
      bt({ visibleRangeBySymbol: { EURUSD: range(30, 90), GBPUSD: range(5, 50) } }),
      bt({ visibleRangeBySymbol: { EURUSD: range(30, 90), GBPUSD: range(7, 70) } })],
    ['only the other window scrolled', bt({ visibleRange: range(20, 90) }), bt({ replayCursorTime: 160 }),
      bt({ replayCursorTime: 160, visibleRange: range(20, 90) })],
  ];
  for (const [name, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(bt({}), current, proposed), expected, name);
  }
});

test('trades and coach conversations merge entry by entry: different entries, or different members of one, never clash', () => {
  const t = (id, over = {}) => ({ id, pair: 'EURUSD', lessons: '', ...over });
  const doc = (trades, conversations = [{ id: 'c1', messages: [] }]) => ({ trades, conversations });
  const base = doc([t('t1'), t('t2')]);
  const cases = [
    ['a lesson there, another member of the same trade here',
      doc([t('t1', { lessons: 'waited' }), t('t2')]), doc([t('t1', { result: 'Loss' }), t('t2')]),
      doc([t('t1', { lessons: 'waited', result: 'Loss' }), t('t2')])],
    ['a trade added there, one changed here', doc([t('t1'), t('t2'), t('t3')]), doc([t('t1', { lessons: 'x' }), t('t2')]),
      doc([t('t1', { lessons: 'x' }), t('t2'), t('t3')])],
    ['a trade deleted here that was not changed there, and one added here', doc([t('t1'), t('t2', { lessons: 'y' })]), doc([t('t2'), t('t4')]),
      doc([t('t2', { lessons: 'y' }), t('t4')])],
    ['the order changed here, a member there', doc([t('t1', { lessons: 'z' }), t('t2')]), doc([t('t2'), t('t1')]),
      doc([t('t2'), t('t1', { lessons: 'z' })])],
    ['a conversation each', doc([t('t1'), t('t2')], [{ id: 'c1', messages: ['hi'] }]), doc([t('t1'), t('t2')], [{ id: 'c1', messages: [] }, { id: 'c2', messages: [] }]),
      doc([t('t1'), t('t2')], [{ id: 'c1', messages: ['hi'] }, { id: 'c2', messages: [] }])],
  ];
  for (const [name, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(base, current, proposed), expected, name);
  }
  const clashes = [
    ['one member changed on both sides', doc([t('t1', { lessons: 'a' }), t('t2')]), doc([t('t1', { lessons: 'b' }), t('t2')]), /at trades\.t1\.lessons/],
    ['deleted there, changed here', doc([t('t1')]), doc([t('t1'), t('t2', { lessons: 'b' })]), /at trades\.t2/],
    ['a trade without a text id', doc([t('t1', { lessons: 'a' }), { pair: 'GBPUSD' }]), doc([t('t1'), t('t2', { lessons: 'b' })]), /at trades/],
  ];
  for (const [name, current, proposed, error] of clashes) {
    assert.throws(() => mergeProfileSaveSnapshots(base, current, proposed), error, name);
  }
});

test('a backtest trade\'s evidence built in two windows: the ready one stays over a failed one, else the later build', () => {
  const evidence = (status, generatedAt, over = {}) => ({ status, generatedAt, timeframes: [], ...over });
  const doc = (backtestEvidence, over = {}) => ({ trades: [{ id: 't1', lessons: '', backtestEvidence, ...over }] });
  const preparing = doc(evidence('preparing', '2026-12-18T03:00:00.000Z'));
  const ready = evidence('ready', '2026-12-18T03:00:05.000Z');
  const cases = [
    ['ready and a lesson there, failed here later', preparing, doc(ready, { lessons: 'waited' }),
      doc(evidence('unavailable', '2026-12-18T03:00:09.000Z')), doc(ready, { lessons: 'waited' })],
    ['both ready: the later build', preparing, doc(ready), doc(evidence('ready', '2026-12-18T03:00:07.000Z')),
      doc(evidence('ready', '2026-12-18T03:00:07.000Z'))],
    ['one build changed on both sides: its members merge', doc(ready), doc({ ...ready, aiIncludedTimeframes: ['5m'] }),
      doc({ ...ready, note: 'n' }), doc({ ...ready, aiIncludedTimeframes: ['5m'], note: 'n' })],
  ];
  for (const [name, base, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(base, current, proposed), expected, name);
  }
});

// A window over a host whose compare-and-save rule is its own, not the page's.
async function openWindow(doc) {
  const host = createFakeHost({ docs: { profile_p: doc } });
  const bridge = createStoreBridge({ host, log: { error() {}, warn() {}, log() {} }, toast: () => {}, later: (fn) => fn() });
  await bridge.init();
  return { host, bridge };
}

const KEY = 'quillmark_profile_p';
const stamped = (stamp, over = {}) => ({ trades: [], backtest: { balance: 100, integrity: { lastCheckedAt: stamp, repairs: [] } }, ...over });
const writesOf = (host) => host.calls.filter((c) => c.cmd === 'write_json').length;

test('a save that changes only the validation stamp sends no write', async () => {
  const { host, bridge } = await openWindow(stamped('t0'));
  await bridge.setItem(KEY, JSON.stringify(stamped('t1')));
  assert.equal(writesOf(host), 0);
  assert.deepEqual(host.files.get('profile_p'), stamped('t0'));
});

test('a clash on the validation stamp alone writes no conflict copy', async () => {
  const { host, bridge } = await openWindow(stamped('t0'));
  // Another window re-validates between this window's read of the disk and its write.
  const invoke = host.invoke;
  host.invoke = async (cmd, args) => {
    const answer = await invoke(cmd, args);
    if (cmd === 'read_json' && args.key === 'profile_p') host.files.set('profile_p', stamped('t-b'));
    return answer;
  };
  await bridge.setItem(KEY, JSON.stringify(stamped('t-a', { trades: [{ id: 't1' }] })));
  assert.deepEqual(host.conflicts, []);
  assert.deepEqual(host.files.get('profile_p').trades, [{ id: 't1' }]);
});

test('a conflict is recognised by its code, never by its text', () => {
  const text = 'Another window saved this profile. Your pending changes were preserved in /x. Reopen the profile before retrying.';
  const cases = [
    ['a host conflict', new HostError(text, 'conflict'), true],
    ['a conflict with another text', new HostError('anything', 'conflict'), true],
    ['the conflict text with the disk-failure code', new HostError(text, 'io'), false],
    ['the conflict text as a bare string', text, false],
    ['the conflict text in a plain Error', new Error(text), false],
    ['nothing', undefined, false],
  ];
  for (const [name, error, expected] of cases) assert.equal(isProfileWriteConflictError(error), expected, name);
});
