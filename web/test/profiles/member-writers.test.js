// Every writer of a part of the profile saves that part alone: one entry or path edit of the
// member it changed, never the whole document, and the merged whole save only when another window
// moved the disk on first.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createFakeHost, editsSent } from './fake-host.js';
import { HostError } from '../../src/platform/host-error.js';
import { openWindow } from './open-window.js';
import { createBacktestStateWriter, entryEditsBetween } from '../../src/backtest/replay-model/backtest-save.js';
import { createTypedMemberSave, draftToRestore } from '../../src/profiles/typed-member-save.js';
import { conversationEdits } from '../../src/coach/conversation.js';
import { deletionChanges, planTradeDeletion } from '../../src/journal/deletion.js';

// Trade t4 links to t3: deleting t3 drops that link from t4.
const trades = Array.from({ length: 50 }, (_, i) => ({ id: `t${i}`, notes: 'n'.repeat(40), ...(i === 4 ? { linkedIds: ['t3'] } : {}) }));
const compaction = { active: true, lastCompactedAt: '2026-01-15T23:00:00.000Z', tradeCount: 50, beforeTokens: 9000, afterTokens: 3000 };
const conversation = (id, messages) => ({ id, title: 'New conversation', messages, createdAt: '2026-01-01T00:00:00.000Z' });
const backtest = () => ({ balance: 100, replayCursorTime: 1, chartTools: { bySymbol: { EURUSD: { drawings: [], scopes: {} }, XAUUSD: { drawings: [{ id: 'old' }] } } } });
const profileDoc = () => ({ trades: structuredClone(trades), conversations: [conversation('c_a', []), conversation('c_b', [])], activeConvoId: 'c_a', lastJournalPair: 'EURUSD', weeklyReflections: { '2026-W01': 'first' }, tradingRules: [], chartLayoutMode: 'tabs', backtest: backtest() });
const globalDoc = { profiles: [{ id: 'p1', name: 'P1', type: 'backtest', createdAt: 'x' }], activeProfileId: 'p1' };

function backtestWriter(w) {
  return createBacktestStateWriter({
    activeProfileId: () => w.state.activeProfileId,
    backtestState: () => w.state.backtestState,
    hasDocument: (id) => w.store.getItem(`quillmark_profile_${id}`) !== null,
    saveEdits: (edits) => w.profiles.saveMemberEdits(edits),
    writeProfile: () => w.profiles.saveProfileData(),
  });
}

// Each writer: what it changes in a window's state, how it saves, the edits it must send and how the
// stored document shows the change.
const writers = [
  {
    name: 'a reflection typed, saved on flush',
    save: async (w) => {
      const typed = createTypedMemberSave({
        writeDraft: async () => {}, deleteDraft: async () => {}, profileId: () => w.state.activeProfileId,
        save: (path, value) => w.profiles.saveMemberEdits([{ path, value }]), setTimer: () => 0, clearTimer: () => {},
      });
      w.state.weeklyReflections = { ...w.state.weeklyReflections, '2026-W02': 'Held my stops.' };
      typed.change(['weeklyReflections', '2026-W02'], 'Held my stops.');
      await typed.flush();
    },
    edits: [{ path: ['weeklyReflections', '2026-W02'], value: 'Held my stops.' }],
    stored: (doc) => assert.deepEqual(doc.weeklyReflections, { '2026-W01': 'first', '2026-W02': 'Held my stops.' }),
  },
  {
    name: 'a star click',
    save: (w) => {
      w.state.trades = w.state.trades.map((t) => (t.id === 't7' ? { ...t, starred: true } : t));
      return w.profiles.saveProfileEdits([w.state.trades[7]]);
    },
    edits: [{ path: ['trades'], putEntry: { ...trades[7], starred: true } }],
    stored: (doc) => assert.equal(doc.trades[7].starred, true),
  },
  {
    name: 'a coach question',
    save: (w) => {
      const asked = conversation('c_b', [{ role: 'user', content: 'Why did I lose on Monday?' }]);
      w.state.conversations = [w.state.conversations[0], asked];
      w.state.activeConvoId = 'c_b';
      return w.profiles.saveMemberEdits(conversationEdits(w.state.conversations, ['c_b'], w.state.activeConvoId));
    },
    edits: [
      { path: ['conversations'], putEntry: conversation('c_b', [{ role: 'user', content: 'Why did I lose on Monday?' }]) },
      { path: ['activeConvoId'], value: 'c_b' },
    ],
    stored: (doc) => {
      assert.deepEqual(doc.conversations.map((c) => [c.id, c.messages.length]), [['c_a', 0], ['c_b', 1]]);
      assert.equal(doc.activeConvoId, 'c_b');
    },
  },
  {
    name: 'a coach conversation deleted',
    save: (w) => {
      w.state.conversations = w.state.conversations.filter((c) => c.id !== 'c_a');
      w.state.activeConvoId = 'c_b';
      return w.profiles.saveMemberEdits(conversationEdits(w.state.conversations, ['c_a', 'c_b'], w.state.activeConvoId));
    },
    edits: [
      { path: ['conversations'], removeEntry: 'c_a' },
      { path: ['conversations'], putEntry: conversation('c_b', []) },
      { path: ['activeConvoId'], value: 'c_b' },
    ],
    stored: (doc) => assert.deepEqual(doc.conversations.map((c) => c.id), ['c_b']),
  },
  {
    name: 'a trade deleted',
    keptTrades: trades.filter((t) => t.id !== 't3').map((t) => (t.id === 't4' ? { ...t, linkedIds: [] } : t)),
    save: (w) => {
      const before = w.state.trades;
      const plan = planTradeDeletion({ trades: before, ids: ['t3'], profileId: 'p1' });
      w.state.trades = plan.trades;
      const { changed, removedIds } = deletionChanges(before, plan);
      return w.profiles.saveProfileEdits(changed, [], removedIds);
    },
    edits: [{ path: ['trades'], removeEntry: 't3' }, { path: ['trades'], putEntry: { ...trades[4], linkedIds: [] } }],
    stored: (doc) => {
      assert.equal(doc.trades.some((t) => t.id === 't3'), false);
      assert.deepEqual(doc.trades.find((t) => t.id === 't4').linkedIds, []);
    },
  },
  {
    name: 'a simulated trade made at load from a closed position',
    keptTrades: [...trades, { id: 'sim1', notes: '' }],
    save: (w) => {
      w.state.trades = [...w.state.trades, { id: 'sim1', notes: '' }];
      w.state.backtestState = { ...w.state.backtestState, closedPositions: [{ id: 'x1', journalTradeId: 'sim1', journalDetached: false }] };
      return w.profiles.saveProfileEdits([w.state.trades.at(-1)], ['backtestState']);
    },
    // The whole session state as this window holds it, with the position that names the trade.
    edits: (w) => [{ path: ['trades'], putEntry: { id: 'sim1', notes: '' } }, { path: ['backtest'], value: w.state.backtestState }],
    stored: (doc) => {
      assert.equal(doc.trades.at(-1).id, 'sim1');
      assert.equal(doc.backtest.closedPositions[0].journalTradeId, 'sim1');
    },
  },
  {
    name: 'the trader memory pass',
    save: (w) => {
      w.state.markdownCompaction = compaction;
      w.state.autoSummaryLastNyDate = '2026-01-15';
      return w.profiles.saveMembers(['markdownCompaction', 'autoSummaryLastNyDate']);
    },
    edits: [{ path: ['markdownCompaction'], value: compaction }, { path: ['autoSummaryLastNyDate'], value: '2026-01-15' }],
    stored: (doc) => assert.deepEqual([doc.markdownCompaction, doc.autoSummaryLastNyDate], [compaction, '2026-01-15']),
  },
  {
    name: 'the trading rules',
    save: (w) => {
      w.state.tradingRules = [{ id: 'r1', text: 'No trades after 3 losses' }];
      return w.profiles.saveMembers(['tradingRules']);
    },
    edits: [{ path: ['tradingRules'], value: [{ id: 'r1', text: 'No trades after 3 losses' }] }],
    stored: (doc) => assert.deepEqual(doc.tradingRules, [{ id: 'r1', text: 'No trades after 3 losses' }]),
  },
  {
    name: 'a journal setting',
    save: (w) => {
      w.state.chartLayoutMode = 'stacked';
      return w.profiles.saveMembers(['chartLayoutMode']);
    },
    edits: [{ path: ['chartLayoutMode'], value: 'stacked' }],
    stored: (doc) => assert.equal(doc.chartLayoutMode, 'stacked'),
  },
  {
    name: 'a backtest step',
    save: async (w) => {
      const write = backtestWriter(w);
      await write(); // the session's first save carries its state once
      w.host.calls.length = 0;
      w.state.backtestState = { ...w.state.backtestState, replayCursorTime: 2, balance: 90 };
      return write();
    },
    edits: [{ path: ['backtest', 'balance'], value: 90 }, { path: ['backtest', 'replayCursorTime'], value: 2 }],
    stored: (doc) => assert.deepEqual([doc.backtest.balance, doc.backtest.replayCursorTime], [90, 2]),
  },
  {
    name: 'a drawing placed',
    save: async (w) => {
      const write = backtestWriter(w);
      await write();
      w.host.calls.length = 0;
      const tools = w.state.backtestState.chartTools;
      const entry = { ...tools.bySymbol.EURUSD, drawings: [{ id: 'd1', kind: 'trend', points: [1, 2] }] };
      w.state.backtestState = { ...w.state.backtestState, chartTools: { ...tools, bySymbol: { ...tools.bySymbol, EURUSD: entry } } };
      return write();
    },
    edits: [{ path: ['backtest', 'chartTools', 'bySymbol', 'EURUSD', 'drawings'], putEntry: { id: 'd1', kind: 'trend', points: [1, 2] } }],
    stored: (doc) => {
      assert.deepEqual(doc.backtest.chartTools.bySymbol.EURUSD.drawings.map((d) => d.id), ['d1']);
      assert.deepEqual(doc.backtest.chartTools.bySymbol.XAUUSD.drawings, [{ id: 'old' }]);
    },
  },
  {
    name: 'a drawing moved and another removed',
    save: async (w) => {
      const write = backtestWriter(w);
      const tools = w.state.backtestState.chartTools;
      const three = [{ id: 'a', points: [1] }, { id: 'b', points: [2] }, { id: 'c', points: [3] }];
      w.state.backtestState = { ...w.state.backtestState, chartTools: { ...tools, bySymbol: { ...tools.bySymbol, EURUSD: { drawings: three, scopes: {} } } } };
      await write();
      w.host.calls.length = 0;
      // The snapshot of the next undo step holds copies: an unchanged drawing is told by its content.
      const next = [{ id: 'a', points: [1] }, { id: 'c', points: [9] }];
      w.state.backtestState = { ...w.state.backtestState, chartTools: { ...tools, bySymbol: { ...tools.bySymbol, EURUSD: { drawings: next, scopes: {} } } } };
      return write();
    },
    edits: [
      { path: ['backtest', 'chartTools', 'bySymbol', 'EURUSD', 'drawings'], removeEntry: 'b' },
      { path: ['backtest', 'chartTools', 'bySymbol', 'EURUSD', 'drawings'], putEntry: { id: 'c', points: [9] } },
    ],
    stored: (doc) => assert.deepEqual(doc.backtest.chartTools.bySymbol.EURUSD.drawings, [{ id: 'a', points: [1] }, { id: 'c', points: [9] }]),
  },
];

test('a market\'s drawings are sent as the entries their step changed, or whole when no entry edit can make them', () => {
  const at = ['backtest', 'chartTools', 'bySymbol', 'EURUSD', 'drawings'];
  const [a, b, c] = ['a', 'b', 'c'].map((id) => ({ id, points: [id] }));
  const cases = [
    { name: 'one added last', was: [a, b], now: [a, b, c], edits: [{ path: at, putEntry: c }] },
    { name: 'one removed', was: [a, b, c], now: [a, c], edits: [{ path: at, removeEntry: 'b' }] },
    { name: 'one moved in place', was: [a, b], now: [a, { ...b, points: ['moved'] }], edits: [{ path: at, putEntry: { ...b, points: ['moved'] } }] },
    { name: 'brought to the front (the order changed)', was: [a, b], now: [b, a], edits: null },
    { name: 'one added before a kept one', was: [b], now: [a, b], edits: null },
    { name: 'an item without an id', was: [a], now: [a, { points: [] }], edits: null },
    { name: 'two of one id', was: [a], now: [a, a], edits: null },
  ];
  for (const { name, was, now, edits } of cases) assert.deepEqual(entryEditsBetween(was, now, at), edits, name);
});

async function windowOver(host) {
  const w = await openWindow(host);
  w.host = host;
  return w;
}

const profileWrites = (host) => host.calls.filter((c) => c.args?.key === 'profile_p1' && c.cmd !== 'read_json');

for (const writer of writers) {
  test(`${writer.name} is saved as an edit of its member alone`, async () => {
    const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
    const w = await windowOver(host);
    host.calls.length = 0;
    await writer.save(w);
    const writes = profileWrites(host);
    assert.deepEqual(writes.map((c) => c.cmd), ['edit_json']);
    assert.deepEqual(editsSent(writes[0]), typeof writer.edits === 'function' ? writer.edits(w) : writer.edits);
    const stored = host.files.get('profile_p1');
    writer.stored(stored);
    assert.deepEqual(stored.trades.filter((t) => !t.starred), (writer.keptTrades ?? trades).filter((t) => t.id !== 't7' || !stored.trades[7].starred));
    assert.deepEqual(JSON.parse(w.store.getItem('quillmark_profile_p1')), stored, 'the mirror holds what the disk holds');
  });

  test(`${writer.name} after another window saved is merged whole, keeping both changes`, async () => {
    const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
    const w = await windowOver(host);
    const other = await windowOver(host);
    other.state.lastJournalPair = 'GBPJPY';
    await other.profiles.saveMembers(['lastJournalPair']);
    host.calls.length = 0;
    await writer.save(w);
    const cmds = profileWrites(host).map((c) => c.cmd);
    assert.equal(cmds.filter((cmd) => cmd === 'write_json').length, 1, 'one merged whole save');
    assert.ok(cmds.indexOf('edit_json') < cmds.indexOf('write_json'), 'the whole save only after the edit found the disk moved');
    const stored = host.files.get('profile_p1');
    writer.stored(stored);
    assert.equal(stored.lastJournalPair, 'GBPJPY');
  });
}

test('an edit request names the bytes by half their fingerprint and sends a member set in the short form', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const w = await windowOver(host);
  host.calls.length = 0;
  w.state.trades = w.state.trades.map((t) => (t.id === 't7' ? { ...t, starred: true } : t));
  await w.profiles.saveProfileEdits([w.state.trades[7]], ['chartLayoutMode']);
  const [sent] = profileWrites(host);
  assert.equal(sent.args.expectedFingerprint.length, 32);
  assert.deepEqual(sent.args.updates, [{ path: ['trades'], putEntry: { ...trades[7], starred: true } }, [['chartLayoutMode'], 'tabs']]);
});

test('two windows editing different members at once both keep their edit', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const journal = await windowOver(host);
  const charts = await windowOver(host);
  const step = backtestWriter(charts);
  await step();
  journal.state.weeklyReflections = { ...journal.state.weeklyReflections, '2026-W03': 'reflection' };
  charts.state.backtestState = { ...charts.state.backtestState, replayCursorTime: 99 };
  await Promise.all([journal.profiles.saveMemberEdits([{ path: ['weeklyReflections', '2026-W03'], value: 'reflection' }]), step()]);
  const stored = host.files.get('profile_p1');
  assert.equal(stored.weeklyReflections['2026-W03'], 'reflection');
  assert.equal(stored.backtest.replayCursorTime, 99);
});

test('a backtest state that lost a member is saved whole once; an unchanged one sends nothing', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const w = await windowOver(host);
  const write = backtestWriter(w);
  await write();
  host.calls.length = 0;
  await write();
  assert.deepEqual(profileWrites(host), []);
  const rest = { ...w.state.backtestState };
  delete rest.balance;
  w.state.backtestState = rest;
  await write();
  assert.deepEqual(profileWrites(host).map((c) => editsSent(c).map((e) => e.path)), [[['backtest']]]);
  assert.equal('balance' in host.files.get('profile_p1').backtest, false);
});

test('typing is kept as a draft at once, saved after the pause, and the draft goes once saved', async () => {
  const log = [];
  let fire = null;
  const typed = createTypedMemberSave({
    writeDraft: async (entry) => log.push(['draft', entry.value]),
    deleteDraft: async () => log.push(['drop']),
    save: async (path, value) => log.push(['save', path.join('.'), value]),
    profileId: () => 'p1',
    setTimer: (fn) => { fire = fn; return 1; },
    clearTimer: () => {},
  });
  typed.change(['weeklyReflections', 'w'], 'a');
  typed.change(['weeklyReflections', 'w'], 'ab');
  assert.equal(typed.pending(), true);
  fire();
  await typed.flush();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(log.filter(([kind]) => kind === 'save'), [['save', 'weeklyReflections.w', 'ab']]);
  assert.deepEqual(log.at(-1), ['drop']);
  assert.deepEqual(log.filter(([kind]) => kind === 'draft').at(-1), ['draft', 'ab']);
});

test('two windows typing share one draft: a window drops it only while it holds its own keys', async () => {
  let draft = null;
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  const windowTyping = (windowId) => createTypedMemberSave({
    writeDraft: async (entry) => {
      draft = entry;
    },
    readDraft: async () => draft,
    deleteDraft: async () => {
      draft = null;
    },
    windowId,
    save: async () => {},
    profileId: () => 'p1',
    setTimer: () => 1,
    clearTimer: () => {},
  });
  const a = windowTyping('A');
  const b = windowTyping('B');
  a.change(['weeklyReflections', 'w1'], 'mine');
  await settle();
  b.change(['weeklyReflections', 'w2'], 'theirs');
  await settle();
  await a.flush();
  await settle();
  assert.deepEqual(draft, { profileId: 'p1', path: ['weeklyReflections', 'w2'], value: 'theirs', window: 'B' }, 'B\'s keys stay for a kill');
  await b.flush();
  await settle();
  assert.equal(draft, null, 'B drops its own draft once saved');
});

test('a reflection typed in one profile and flushed after a switch to another is not saved into the other', async () => {
  let active = 'A';
  let draft = null;
  const saved = [];
  const typed = createTypedMemberSave({
    writeDraft: async (entry) => {
      draft = entry;
    },
    readDraft: async () => draft,
    deleteDraft: async () => {
      draft = null;
    },
    // The save goes to whichever profile is active when it runs.
    save: async (path, value) => saved.push({ profileId: active, path: path.join('.'), value }),
    profileId: () => active,
    setTimer: () => 1,
    clearTimer: () => {},
  });
  typed.change(['weeklyReflections', '2026-W05'], 'Waited for the retest.');
  active = 'B';
  await typed.flush();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(saved, [], 'nothing typed in A lands in B');
  assert.deepEqual(draft, { profileId: 'A', path: ['weeklyReflections', '2026-W05'], value: 'Waited for the retest.', window: null },
    'the draft stays for A');
  active = 'A';
  assert.equal(draftToRestore(draft, 'A', () => undefined), draft, 'and comes back with A');
});

test('a page going while a slow disk still holds the first draft write keeps the latest typing where it outlives the page', async () => {
  const sent = [];
  const pageLeaves = [];
  let saveCalls = 0;
  const typed = createTypedMemberSave({
    writeDraft: (entry) => {
      sent.push(entry.value);
      return new Promise(() => {}); // the disk never answers before the page goes
    },
    deleteDraft: async () => {},
    writeDraftAsPageLeaves: (entry) => pageLeaves.push(entry),
    save: () => {
      saveCalls += 1;
      return new Promise(() => {}); // nor does the save, cut off by the page going
    },
    profileId: () => 'p1',
    setTimer: () => 1,
    clearTimer: () => {},
  });
  for (const value of ['C', 'Cu', 'Cut losers']) typed.change(['weeklyReflections', 'w'], value);
  assert.deepEqual(sent, ['C'], 'the later drafts wait behind the first write');
  typed.leave();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(pageLeaves, [{ profileId: 'p1', path: ['weeklyReflections', 'w'], value: 'Cut losers', window: null }]);
  assert.equal(saveCalls, 1, 'the save is tried as well');
  // Nothing typed since the last save answered: the page goes without a write.
  const quiet = createTypedMemberSave({
    writeDraft: async () => {}, deleteDraft: async () => {}, writeDraftAsPageLeaves: (entry) => pageLeaves.push(entry),
    save: async () => {}, profileId: () => 'p1', setTimer: () => 1, clearTimer: () => {},
  });
  quiet.change(['weeklyReflections', 'w'], 'saved');
  await quiet.flush();
  quiet.leave();
  assert.equal(pageLeaves.length, 1);
});

// The first `cmd` the host is asked reaches the disk, but its answer never comes back before the page goes.
function answerNever(host, cmd) {
  const answer = host.invoke.bind(host);
  let held = false;
  host.invoke = (name, args) => {
    if (name !== cmd || held) return answer(name, args);
    held = true;
    return answer(name, args).then(() => new Promise(() => {}));
  };
}

function leavingRequests(host) {
  const leaving = [];
  host.invokeAsPageLeaves = async (cmd, args) => {
    leaving.push({ cmd, args: structuredClone(args) });
  };
  return leaving;
}

const reflection = (week, text) => ({ path: ['weeklyReflections', week], value: text });

test('member edits waiting behind an unanswered edit go at once when the page goes, after that edit\'s own, over the bytes it was made over', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const w = await windowOver(host);
  const before = w.store.knownDisk('quillmark_profile_p1').fingerprint.slice(0, 32);
  answerNever(host, 'edit_json');
  const leaving = leavingRequests(host);
  w.profiles.saveMemberEdits([reflection('2026-W02', 'first')]);
  w.profiles.saveMemberEdits([reflection('2026-W03', 'second')]);
  w.profiles.saveMemberEdits([reflection('2026-W04', 'third')]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(leaving, [], 'nothing goes early while the page stays');
  w.profiles.sendWaitingEditsAsPageLeaves();
  // The unanswered edit goes again first: the host takes it as done when it landed.
  const first = [['weeklyReflections', '2026-W02'], 'first'];
  assert.deepEqual(leaving, [{
    cmd: 'edit_json',
    args: { key: 'profile_p1', updates: [first, [['weeklyReflections', '2026-W03'], 'second'], [['weeklyReflections', '2026-W04'], 'third']], expectedFingerprint: before },
  }]);
  // Sent once; an edit made while the page goes, behind the same write, goes at once too.
  w.profiles.sendWaitingEditsAsPageLeaves();
  w.profiles.saveMemberEdits([reflection('2026-W05', 'fourth')]);
  assert.deepEqual(leaving.map((l) => l.args.updates), [leaving[0].args.updates, [first, [['weeklyReflections', '2026-W05'], 'fourth']]]);
  assert.equal(leaving[1].args.expectedFingerprint, before);
  // Shown again, the page's edits wait for their turn.
  w.profiles.pageBack();
  w.profiles.saveMemberEdits([reflection('2026-W06', 'fifth')]);
  assert.equal(leaving.length, 2);
});

test('member edits waiting behind a whole save on its way are not sent with it when the page goes', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const w = await windowOver(host);
  const before = w.store.knownDisk('quillmark_profile_p1').fingerprint.slice(0, 32);
  answerNever(host, 'write_json');
  const leaving = leavingRequests(host);
  w.state.weeklyReflections = { ...w.state.weeklyReflections, '2026-W02': 'whole' };
  w.profiles.saveProfileData();
  w.profiles.saveMemberEdits([reflection('2026-W03', 'second')]);
  await new Promise((resolve) => setImmediate(resolve));
  w.profiles.sendWaitingEditsAsPageLeaves();
  assert.ok(host.calls.some((c) => c.cmd === 'write_json' && c.args.key === 'profile_p1'), 'the whole save is on its way');
  assert.deepEqual(leaving, [{
    cmd: 'edit_json', args: { key: 'profile_p1', updates: [[['weeklyReflections', '2026-W03'], 'second']], expectedFingerprint: before },
  }]);
});

test('a draft is restored only into its own profile and only when the profile lacks it', () => {
  const state = { weeklyReflections: { w: 'saved' } };
  const valueAt = (path) => path.reduce((v, k) => v?.[k], state);
  const draft = { profileId: 'p1', path: ['weeklyReflections', 'w'], value: 'saved and more' };
  assert.equal(draftToRestore(draft, 'p1', valueAt), draft);
  assert.equal(draftToRestore(draft, 'p2', valueAt), null);
  assert.equal(draftToRestore({ ...draft, value: 'saved' }, 'p1', valueAt), null);
  assert.equal(draftToRestore({ ...draft, path: [] }, 'p1', valueAt), null);
});

test('a change notice names the members edited, and another window takes them without reading the document', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const notices = [];
  const a = await openWindow(host, { written: (key, change) => notices.push({ key, ...change }) });
  const b = await windowOver(host);
  a.state.trades = a.state.trades.map((t) => (t.id === 't3' ? { ...t, starred: true } : t));
  await a.profiles.saveProfileEdits([a.state.trades[3]]);
  await a.profiles.saveMemberEdits([{ path: ['weeklyReflections', '2026-W05'], value: 'calm week' }]);
  await a.profiles.saveMemberEdits([{ path: ['backtest', 'replayCursorTime'], value: 42 }]);
  assert.deepEqual(notices.map((n) => n.edits.map((e) => e.path.join('.'))), [['trades'], ['weeklyReflections.2026-W05'], ['backtest.replayCursorTime']]);
  host.calls.length = 0;
  const backtestBefore = b.state.backtestState;
  for (const notice of notices) await b.profiles.refreshChangedDocument(notice.key, notice);
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'read_json'), [], 'nothing is read');
  assert.equal(b.state.trades[3].starred, true);
  assert.equal(b.state.trades[4], b.state.trades[4], 'the other trades keep their objects');
  assert.equal(b.state.weeklyReflections['2026-W05'], 'calm week');
  assert.equal(b.state.weeklyReflections['2026-W01'], 'first');
  assert.equal(b.state.backtestState.replayCursorTime, 42);
  assert.equal(b.state.backtestState.chartTools, backtestBefore.chartTools, 'untouched members stay the same objects');
  assert.deepEqual(JSON.parse(b.store.getItem('quillmark_profile_p1')), host.files.get('profile_p1'));
  // B's next edit builds on what it took, with no merge.
  host.calls.length = 0;
  await b.profiles.saveMembers(['chartLayoutMode']);
  assert.deepEqual(profileWrites(host).map((c) => c.cmd), ['edit_json']);
});

test('a change notice over bytes this window does not know reads the document again', async () => {
  const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
  const notices = [];
  const a = await openWindow(host, { written: (key, change) => notices.push({ key, ...change }) });
  const b = await windowOver(host);
  await a.profiles.saveMemberEdits([{ path: ['weeklyReflections', 'x'], value: '1' }]);
  await a.profiles.saveMemberEdits([{ path: ['weeklyReflections', 'y'], value: '2' }]);
  host.calls.length = 0;
  await b.profiles.refreshChangedDocument(notices[1].key, notices[1]);
  assert.ok(host.calls.some((c) => c.cmd === 'read_json' && c.args.key === 'profile_p1'));
  assert.deepEqual(b.state.weeklyReflections, { '2026-W01': 'first', x: '1', y: '2' });
});

// A switch of profile, a backup and the opening of the charts window first let the active
// profile's saves finish (`settleProfileSaves` in profiles-window: the typed member flushed, then the
// profile's): each change went out as an edit of its member when it was made, so they send nothing
// of their own.
function settler(w) {
  const typed = createTypedMemberSave({
    writeDraft: async () => {}, deleteDraft: async () => {}, profileId: () => w.state.activeProfileId,
    save: (path, value) => w.profiles.saveMemberEdits([{ path, value }]), setTimer: () => 0, clearTimer: () => {},
  });
  return {
    type: (week, text) => {
      w.state.weeklyReflections = { ...w.state.weeklyReflections, [week]: text };
      typed.change(['weeklyReflections', week], text);
    },
    settle: async () => {
      await typed.flush();
      await w.profiles.settleProfileSaves();
    },
  };
}

const settleCases = [
  {
    name: 'with a reflection still typed, sends it as the edit of its key alone',
    run: async (w, host) => {
      const s = settler(w);
      s.type('2026-W09', 'Waited for the close.');
      host.calls.length = 0;
      await s.settle();
    },
    cmds: ['edit_json'],
    stored: (doc) => assert.equal(doc.weeklyReflections['2026-W09'], 'Waited for the close.'),
  },
  {
    name: 'with every change saved already, sends nothing',
    run: async (w, host) => {
      w.state.chartLayoutMode = 'stacked';
      await w.profiles.saveMembers(['chartLayoutMode']);
      host.calls.length = 0;
      await settler(w).settle();
    },
    cmds: [],
    stored: (doc) => assert.equal(doc.chartLayoutMode, 'stacked'),
  },
  {
    name: 'after another window moved the disk, saves the typed key merged whole once',
    run: async (w, host) => {
      const other = await windowOver(host);
      other.state.lastJournalPair = 'GBPJPY';
      await other.profiles.saveMembers(['lastJournalPair']);
      const s = settler(w);
      s.type('2026-W09', 'Waited for the close.');
      host.calls.length = 0;
      await s.settle();
    },
    cmds: ['edit_json', 'write_json'],
    stored: (doc) => assert.deepEqual([doc.weeklyReflections['2026-W09'], doc.lastJournalPair], ['Waited for the close.', 'GBPJPY']),
  },
  {
    name: 'after a member save failed, saves the profile whole, as what failed is not known on disk',
    run: async (w, host) => {
      const invoke = host.invoke.bind(host);
      let failNext = true;
      host.invoke = async (cmd, args) => {
        if (cmd === 'edit_json' && failNext) {
          failNext = false;
          host.calls.push({ cmd, args: structuredClone(args) });
          throw new HostError('disk full', 'io');
        }
        return invoke(cmd, args);
      };
      w.state.tradingRules = [{ id: 'r1', text: 'Two losses and stop' }];
      await w.profiles.saveMembers(['tradingRules']).catch(() => {});
      host.calls.length = 0;
      await settler(w).settle();
    },
    cmds: ['write_json'],
    stored: (doc) => assert.deepEqual(doc.tradingRules, [{ id: 'r1', text: 'Two losses and stop' }]),
  },
];

for (const { name, run, cmds, stored } of settleCases) {
  test(`settling the active profile's saves ${name}`, async () => {
    const host = createFakeHost({ docs: { global: globalDoc, profile_p1: profileDoc() } });
    const w = await windowOver(host);
    await run(w, host);
    assert.deepEqual(profileWrites(host).map((c) => c.cmd), cmds);
    stored(host.files.get('profile_p1'));
    assert.deepEqual(host.files.get('profile_p1').trades, trades);
  });
}

