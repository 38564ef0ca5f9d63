import { createHash } from 'node:crypto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStoreBridge, unreadableDocumentText } from '../../src/profiles/store-bridge.js';
import { SK_GLOBAL } from '../../src/profiles/keys.js';
import { createFakeHost } from './fake-host.js';

const quietLog = { error() {}, warn() {}, log() {} };
const CONFLICT = /^Another window saved this profile\. Your pending changes were preserved in /;

function makeBridge(host, extra = {}) {
  const toasts = [];
  const bridge = createStoreBridge({ host, log: quietLog, toast: (t) => toasts.push(t), later: (fn) => fn(), ...extra });
  return { bridge, toasts };
}

test('hydration mirrors the documents, reads each once and skips unreadable ones', async () => {
  const host = createFakeHost({
    docs: {
      global: { profiles: [{ id: 'p1', name: 'One' }], activeProfileId: 'p1' },
      quillmark_ui_settings_v1: { replayChartSettingsByScope: { s: 1 } },
      profile_p1: { trades: [], backtest: { chartTools: { t: 1 } } },
    },
    broken: { profile_bad: 'expected value at line 1 column 2' },
  });
  let ui = null;
  let seeds = null;
  const { bridge } = makeBridge(host, {
    onSharedUiSettings: (doc) => { ui = doc; },
    startChartPreferences: (s, active) => { seeds = [s, active]; },
  });
  await bridge.init();
  assert.ok(bridge.isReady());
  assert.equal(bridge.getItem('quillmark_global_v1'), JSON.stringify(host.files.get('global')));
  assert.deepEqual(JSON.parse(bridge.getItem('quillmark_profile_p1')).trades, []);
  // A profile that is not the active one is read when first needed.
  assert.ok(bridge.isUnread('quillmark_profile_bad'));
  assert.throws(() => bridge.getItem('quillmark_profile_bad'), /was not read yet/);
  assert.equal(await bridge.loadItem('quillmark_profile_bad'), null);
  assert.ok(bridge.isUnreadable('quillmark_profile_bad'));
  assert.deepEqual(ui, { replayChartSettingsByScope: { s: 1 } });
  assert.deepEqual(seeds, [[{ id: 'p1', name: 'One', tools: { t: 1 } }], 'p1']);
  const reads = host.calls.filter((c) => c.cmd === 'read_json').map((c) => c.args.key);
  assert.equal(new Set(reads).size, reads.length);
});

test('hydration turns no profile back into text until someone reads it, and then the text is the document', async () => {
  const profiles = { profile_p1: { trades: [{ id: 't1', pair: 'EURUSD' }] }, profile_p2: { trades: [{ id: 't2' }] } };
  const host = createFakeHost({ docs: { global: { profiles: [{ id: 'p1' }, { id: 'p2' }], activeProfileId: 'p1' }, ...profiles } });
  const { bridge } = makeBridge(host);
  const stringify = JSON.stringify;
  const written = [];
  JSON.stringify = (value, ...rest) => {
    // The fake host's own fingerprints stringify its stored copies: only the bridge's are counted.
    if (value?.trades && ![...host.files.values()].includes(value)) written.push(value);
    return stringify(value, ...rest);
  };
  try {
    await bridge.init();
  } finally {
    JSON.stringify = stringify;
  }
  assert.deepEqual(written, []);
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'read_json').map((c) => c.args.key), ['global', 'quillmark_ui_settings_v1', 'profile_p1']);
  assert.equal(await bridge.loadItem('quillmark_profile_p2'), stringify(profiles.profile_p2));
  assert.deepEqual(JSON.parse(bridge.getItem('quillmark_profile_p1')), profiles.profile_p1);
  const fingerprint = createHash('sha256').update(stringify(profiles.profile_p1)).digest('hex');
  assert.ok(bridge.isKnownOnDisk('quillmark_profile_p1', fingerprint));
});

test('a profile not shown at start is read once when first needed, and a write to it is made over what is stored', async () => {
  const stored = { trades: [{ id: 'x1' }, { id: 'x2' }], weeklyReflections: { w: 'kept' }, backtest: { chartTools: { t: 3 } } };
  const host = createFakeHost({
    docs: { global: { profiles: [{ id: 'p1' }, { id: 'p2', name: 'Two' }], activeProfileId: 'p1' }, profile_p1: { trades: [] }, profile_p2: stored },
  });
  const heard = [];
  const { bridge } = makeBridge(host, { profileRead: (seed) => heard.push(seed) });
  await bridge.init();
  const key = 'quillmark_profile_p2';
  const reads = () => host.calls.filter((c) => c.cmd === 'read_json' && c.args.key === 'profile_p2').length;
  assert.equal(reads(), 0);
  assert.ok(bridge.isUnread(key));
  assert.equal(bridge.knownDisk(key), null, 'nothing is edited over bytes this window has not read');
  // Two asking at once share one read; the chart tools it carries are handed on once.
  const [a, b] = await Promise.all([bridge.loadItem(key), bridge.loadItem(key)]);
  assert.equal(a, b);
  assert.deepEqual(JSON.parse(a), stored);
  assert.equal(reads(), 1);
  assert.deepEqual(heard, [{ id: 'p2', name: 'Two', tools: { t: 3 } }]);
  assert.ok(!bridge.isUnread(key));
  await bridge.loadItem(key);
  assert.equal(reads(), 1, 'a document read stays read');
});

test('a write to a profile not read yet reads it first, so it merges with what is stored instead of replacing it', async () => {
  const host = createFakeHost({
    docs: { global: { profiles: [{ id: 'p1' }, { id: 'p2' }], activeProfileId: 'p1' }, profile_p1: { trades: [] }, profile_p2: { trades: [{ id: 'x1' }], notes: '' } },
  });
  const { bridge } = makeBridge(host);
  await bridge.init();
  const key = 'quillmark_profile_p2';
  // Another window adds a trade after this window started.
  host.files.set('profile_p2', { trades: [{ id: 'x1' }, { id: 'x2' }], notes: '' });
  // A change made from the document as this window first saw it (the caller names that text as its base).
  await bridge.setItem(key, JSON.stringify({ trades: [{ id: 'x1' }], notes: 'mine' }), JSON.stringify({ trades: [{ id: 'x1' }], notes: '' }));
  assert.deepEqual(host.files.get('profile_p2'), { trades: [{ id: 'x1' }, { id: 'x2' }], notes: 'mine' });
  assert.equal(host.conflicts.length, 0);
});

test('a profile deleted while its first read is under way stays deleted', async () => {
  const host = createFakeHost({
    docs: { global: { profiles: [{ id: 'p1' }, { id: 'p2' }], activeProfileId: 'p1' }, profile_p1: { trades: [] }, profile_p2: { trades: [{ id: 'x1' }] } },
  });
  const { bridge } = makeBridge(host);
  await bridge.init();
  const key = 'quillmark_profile_p2';
  const reading = bridge.loadItem(key);
  await bridge.removeItem(key);
  assert.equal(await reading, null);
  assert.equal(bridge.getItem(key), null);
  assert.ok(!host.files.has('profile_p2'));
});

test('a read the host answered in another form than the stored bytes is parsed whole at start', async () => {
  const doc = { trades: [{ id: 't1' }], backtest: { chartTools: { t: 2 } } };
  const host = createFakeHost({ docs: { global: { profiles: [{ id: 'p1', name: 'One' }], activeProfileId: 'p1' }, profile_p1: doc } });
  // The host's tree form: members in order of name.
  host.invokeForText = async (cmd, args) => {
    const { value, fingerprint } = await host.invoke(cmd, args);
    return JSON.stringify({ fingerprint, value });
  };
  let seeds = null;
  const { bridge } = makeBridge(host, { startChartPreferences: (s) => { seeds = s; } });
  await bridge.init();
  assert.deepEqual(JSON.parse(bridge.getItem('quillmark_profile_p1')), doc);
  assert.deepEqual(seeds, [{ id: 'p1', name: 'One', tools: { t: 2 } }]);
});

test('a failing chart preference start is reported and hydration goes on', async () => {
  const host = createFakeHost();
  const { bridge, toasts } = makeBridge(host, { startChartPreferences: () => Promise.reject(new Error('x')) });
  await bridge.init();
  assert.ok(bridge.isReady());
  assert.deepEqual(toasts, ['Shared chart settings could not load. Your saved profiles remain available. Restart Quillmark and retry.']);
});

test('a document that could not be read is never written or deleted', async () => {
  const host = createFakeHost({ broken: { global: 'parse error at line 1' } });
  const { bridge, toasts } = makeBridge(host);
  await bridge.init();
  await assert.rejects(bridge.setItem('quillmark_global_v1', '{"theme":"white"}'), (e) => e === unreadableDocumentText('global'));
  await assert.rejects(bridge.removeItem('quillmark_global_v1', true));
  assert.equal(bridge.getItem('quillmark_global_v1'), null);
  assert.ok(!host.calls.some((c) => c.cmd === 'write_json' || c.cmd === 'delete_json'));
  assert.deepEqual(toasts, [unreadableDocumentText('global'), unreadableDocumentText('global')]);
});

test('two windows changing different members merge; the same member clashes once', async () => {
  const host = createFakeHost({ docs: { profile_p: { trades: [], weeklyReflections: {} } } });
  const a = makeBridge(host).bridge;
  const b = makeBridge(host).bridge;
  await a.init(() => ['p']);
  await b.init(() => ['p']);
  const key = 'quillmark_profile_p';
  await a.setItem(key, JSON.stringify({ trades: [{ id: 't1' }], weeklyReflections: {} }));
  await b.setItem(key, JSON.stringify({ trades: [], weeklyReflections: { w: 'x' } }));
  assert.deepEqual(host.files.get('profile_p'), { trades: [{ id: 't1' }], weeklyReflections: { w: 'x' } });
  assert.equal(host.conflicts.length, 0);

  const bText = JSON.stringify({ trades: [{ id: 't1', lessons: 'other' }], weeklyReflections: { w: 'x' } });
  await assert.rejects(b.setItem(key, bText), CONFLICT);
  assert.equal(host.conflicts.length, 1);
  assert.equal(b.getItem(key), JSON.stringify({ trades: [], weeklyReflections: { w: 'x' } }), 'mirror restored');
  const writes = host.calls.filter((c) => c.cmd === 'write_json').length;
  await assert.rejects(b.setItem(key, bText), CONFLICT);
  assert.equal(host.conflicts.length, 1, 'no second copy');
  assert.equal(host.calls.filter((c) => c.cmd === 'write_json').length, writes, 'no host write for the same clash');
  assert.deepEqual(host.files.get('profile_p'), { trades: [{ id: 't1' }], weeklyReflections: { w: 'x' } });
});

test('write-through details', async () => {
  const host = createFakeHost({ docs: { profile_p: { trades: [1] } } });
  const { bridge, toasts } = makeBridge(host);
  await bridge.init(() => ['p']);
  const key = 'quillmark_profile_p';
  // A proposal the disk already holds is not written again.
  const stored = { trades: [1, 2] };
  host.files.set('profile_p', stored);
  const before = host.calls.length;
  await bridge.setItem(key, JSON.stringify({ trades: [1, 2] }));
  assert.equal(host.files.get('profile_p'), stored);
  assert.ok(!host.calls.slice(before).some((c) => c.cmd === 'write_json' && c.args.expected));
  // A first write of a new profile sends expected null.
  await bridge.setItem('quillmark_profile_new', '{"trades":[]}');
  assert.equal(host.calls.at(-1).args.expected, null);
  assert.equal(host.calls.at(-1).args.key, 'profile_new');
  // Text that is not JSON restores the mirror and writes nothing.
  await assert.rejects(bridge.setItem(key, '{'));
  assert.equal(bridge.getItem(key), JSON.stringify({ trades: [1, 2] }));
  // The document deleted on disk: no merge, expected is the baseline, the host keeps a conflict copy.
  host.files.delete('profile_p');
  await assert.rejects(bridge.setItem(key, '{"trades":[9]}'), CONFLICT);
  assert.equal(host.conflicts.length, 1);
  assert.deepEqual(toasts, []);
  // Any other failure toasts.
  host.invoke = async () => { throw 'disk full'; };
  await assert.rejects(bridge.setItem('trade_draft', '{}'), /disk full/);
  assert.deepEqual(toasts, ['Quillmark could not save this change. Please retry.']);
  assert.equal(bridge.getItem('trade_draft'), null);
});

test('a save over the document this window last read or wrote sends only the new document', async () => {
  const host = createFakeHost({ docs: { profile_p: { trades: [{ id: 't1' }], notes: 'a' } } });
  const { bridge } = makeBridge(host);
  await bridge.init(() => ['p']);
  const key = 'quillmark_profile_p';
  for (const notes of ['b', 'c']) {
    const before = host.calls.length;
    await bridge.setItem(key, JSON.stringify({ trades: [{ id: 't1' }], notes }));
    const calls = host.calls.slice(before);
    assert.deepEqual(calls.map((c) => c.cmd), ['write_json']);
    assert.equal(calls[0].args.expected, undefined);
    assert.equal(typeof calls[0].args.expectedFingerprint, 'string');
    assert.deepEqual(host.files.get('profile_p'), { trades: [{ id: 't1' }], notes });
  }
});

test('a save after another window wrote reads and merges; a genuine clash still keeps a copy', async () => {
  const host = createFakeHost({ docs: { profile_p: { trades: [], notes: '' } } });
  const a = makeBridge(host).bridge;
  const b = makeBridge(host).bridge;
  await a.init(() => ['p']);
  await b.init(() => ['p']);
  const key = 'quillmark_profile_p';
  await a.setItem(key, JSON.stringify({ trades: [{ id: 't1' }], notes: '' }));
  const before = host.calls.length;
  await b.setItem(key, JSON.stringify({ trades: [], notes: 'from b' }));
  assert.deepEqual(host.calls.slice(before).map((c) => c.cmd), ['write_json', 'read_json', 'write_json']);
  assert.deepEqual(host.files.get('profile_p'), { trades: [{ id: 't1' }], notes: 'from b' });
  assert.equal(host.conflicts.length, 0);
  await a.setItem(key, JSON.stringify({ trades: [{ id: 't1' }, { id: 't2' }], notes: '' }));
  const merged = { trades: [{ id: 't1' }, { id: 't2' }], notes: 'from b' };
  assert.deepEqual(host.files.get('profile_p'), merged);
  await assert.rejects(b.setItem(key, JSON.stringify({ trades: [{ id: 't1', lessons: 'b' }], notes: 'from b' })), CONFLICT);
  assert.equal(host.conflicts.length, 1);
  assert.deepEqual(host.conflicts[0].value, { trades: [{ id: 't1', lessons: 'b' }], notes: 'from b' });
  assert.deepEqual(host.files.get('profile_p'), merged);
});

test('another window writing between a merged save\'s read and its write is merged too, not a conflict', async () => {
  const host = createFakeHost({ docs: { profile_p: { trades: [], notes: '', backtest: { cursor: 1 } } } });
  const key = 'quillmark_profile_p';
  const a = makeBridge(host).bridge;
  // The playing window `a` steps on after each of b's reads of the profile, while `stepsLeft` lasts.
  let stepsLeft = 0;
  let cursor = 2;
  const step = () => a.setItem(key, JSON.stringify({ ...JSON.parse(a.getItem(key)), backtest: { cursor: (cursor += 1) } }));
  const viaB = {
    ...host,
    async invoke(cmd, args) {
      const answer = await host.invoke(cmd, args);
      if (cmd === 'read_json' && args.key === 'profile_p' && stepsLeft > 0) {
        stepsLeft -= 1;
        await step();
      }
      return answer;
    },
  };
  const b = makeBridge(viaB).bridge;
  await a.init(() => ['p']);
  await b.init(() => ['p']);
  await step();
  stepsLeft = 3;
  await b.setItem(key, JSON.stringify({ trades: [{ id: 't1', lessons: 'waited' }], notes: '', backtest: { cursor: 1 } }));
  assert.deepEqual(host.files.get('profile_p'), { trades: [{ id: 't1', lessons: 'waited' }], notes: '', backtest: { cursor: 6 } });
  assert.equal(host.conflicts.length, 0);
  const merges = host.calls.filter((c) => c.cmd === 'write_json' && c.args.key === 'profile_p' && c.args.value.trades.length);
  assert.equal(merges.length, 5, 'the save over the disk it knew, then a merge over each read');
  assert.ok(merges.every((c) => typeof c.args.expectedFingerprint === 'string'));

  // A window that never stops writing meets the host's compare-and-save after a few rounds.
  stepsLeft = Infinity;
  await assert.rejects(b.setItem(key, JSON.stringify({ trades: [{ id: 't1', lessons: 'waited' }], notes: 'b', backtest: { cursor: 1 } })), CONFLICT);
  assert.equal(host.conflicts.length, 1);
});

test('without a host the bridge keeps everything in memory', async () => {
  const { bridge } = makeBridge({ hasHost: () => false, invoke: () => assert.fail('no host') });
  await bridge.init();
  await bridge.setItem('x', '{"a":1}');
  assert.equal(await bridge.peekItem('x'), '{"a":1}');
  await bridge.removeItem('x');
  assert.equal(bridge.getItem('x'), null);
  const trades = [{ id: 't', charts: { executed: { img: 'data:image/png;base64,AA==' } } }];
  assert.equal(await bridge.chartImagesToFilesForSave('p', trades), trades);
});

test('writes and deletes of one document reach the host one after another, in call order', async () => {
  const host = createFakeHost({ docs: { global: { n: 0 } } });
  const { bridge } = makeBridge(host);
  await bridge.init();
  // The host answers the first write last, as a busy worker thread may.
  const held = [];
  const invoke = host.invoke.bind(host);
  host.invoke = (cmd, args) => (cmd === 'write_json' && args.value.n === 1
    ? new Promise((resolve, reject) => held.push(() => invoke(cmd, args).then(resolve, reject)))
    : invoke(cmd, args));
  const writes = () => host.calls.filter((c) => c.cmd === 'write_json').map((c) => c.args.value.n);
  const first = bridge.setItem(SK_GLOBAL, '{"n":1}');
  const second = bridge.setItem(SK_GLOBAL, '{"n":2}');
  const other = bridge.setItem('quillmark_shared', '{"n":3}');
  await other;
  await new Promise(setImmediate);
  assert.equal(held.length, 1);
  assert.deepEqual(writes(), [3], 'the second write waits for the first; another key does not');
  held[0]();
  await Promise.all([first, second]);
  assert.deepEqual(writes(), [3, 1, 2]);
  assert.deepEqual(host.files.get('global'), { n: 2 });
  assert.equal(bridge.getItem(SK_GLOBAL), '{"n":2}');

  // A failed write does not stop what follows; a delete waits for the write before it.
  let fail;
  host.invoke = (cmd, args) => (cmd === 'write_json' && args.value.n === 4
    ? new Promise((resolve, reject) => { fail = () => reject('disk full'); })
    : invoke(cmd, args));
  const failing = bridge.setItem(SK_GLOBAL, '{"n":4}');
  const removed = bridge.removeItem(SK_GLOBAL);
  await new Promise(setImmediate);
  assert.equal(host.calls.at(-1).cmd, 'write_json', 'the delete waits');
  fail();
  await assert.rejects(failing, /disk full/);
  await removed;
  assert.equal(host.calls.at(-1).cmd, 'delete_json');
  assert.equal(host.files.has('global'), false);
});
