import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createPendingJournal, AI_PENDING_REQUEST_KEY } from '../../src/ai/pending-journal.js';
import { createRecoveredAnswers, recoveredAnswersKey } from '../../src/ai/recovered-answers.js';
import { AFTER_RESTART_TEXT, READY_TEXT, createAiRecovery } from '../../src/ai/recovery.js';
import { createFiling } from '../../src/ai/filing.js';
import { createJournalDocuments, traderSummaryKey } from '../../src/ai/documents.js';
import { html } from '../../src/lib/index.js';
import { jobBarParts, recoveredListMarkup } from '../../src/ai/view.js';

const jobBarMarkup = (state) => {
  const parts = jobBarParts(state);
  return parts && html`${parts}`;
};
import { memoryStore } from './memory-store.js';

const NOW = 50_000_000;

function setUp(jobAnswers, records, sessionId = 'run-now', delivered = () => false, account = { id: 'acct-1' }) {
  const store = memoryStore(new Map([[AI_PENDING_REQUEST_KEY, structuredClone(records)]]));
  const { docs } = store;
  const asked = [];
  const invoke = async (cmd, args) => {
    const stored = store.answer(cmd, args);
    if (stored !== undefined) return stored;
    if (cmd === 'forget_ai_images') return null;
    asked.push(args);
    const next = jobAnswers[args.requestId];
    if (next instanceof Error) throw next;
    return typeof next === 'function' ? next() : next;
  };
  const toasts = [];
  const client = { state: { activeJob: null, inFlight: false, recoveryBusy: false } };
  const recovery = createAiRecovery({
    invoke, client, sessionId, now: () => NOW, hasHost: () => true, accountId: () => account.id, connection: () => 'online',
    journal: createPendingJournal({ invoke, now: () => NOW }),
    answers: createRecoveredAnswers({ invoke, now: () => NOW }),
    toast: (t) => toasts.push(t), changed: () => {}, delivered,
  });
  return { docs, asked, toasts, client, recovery, journal: () => docs.get(AI_PENDING_REQUEST_KEY), answers: () => docs.get(recoveredAnswersKey('acct-1')) ?? [] };
}

const record = (requestId, more = {}) => ({
  requestId, createdAt: NOW - 60_000, payload: { feature: 'trade_analysis' }, recoverable: true, accountId: 'acct-1',
  profileId: 'p1', profileName: 'Futures', sessionId: 'run-before', destination: { kind: 'summary' }, ...more,
});

test('a pass files finished answers, drops finished and unknown requests, adopts a running one, and leaves others alone', async () => {
  const t = setUp({
    done: { status: 'completed', text: 'Cut losers faster.' },
    gone: new Error('ai_request_not_found'),
    failed: { status: 'failed' },
    busy: { status: 'running' },
  }, {
    a: record('done'), b: record('gone'), c: record('failed'), d: record('busy'),
    e: record('other-account', { accountId: 'acct-2' }),
    f: record('fresh', { sessionId: 'run-now', result: { status: 'completed', text: 'x' }, receivedAt: NOW - 1_000 }),
  });
  assert.equal(await t.recovery.recoverPendingAiAnswers(), true);
  assert.deepEqual(Object.keys(t.journal()).sort(), ['d', 'e', 'f']);
  assert.deepEqual(t.asked.map((a) => `${a.requestId}:${a.action}`).sort(), ['busy:status', 'done:status', 'failed:status', 'gone:status']);
  const [answer] = t.answers();
  assert.equal(t.answers().length, 1);
  assert.equal(answer.text, 'Cut losers faster.');
  assert.equal(answer.afterRestart, true);
  assert.equal(answer.savedAt, NOW);
  assert.deepEqual(t.toasts, [AFTER_RESTART_TEXT]);
  assert.equal(t.client.state.activeJob.requestId, 'busy');
  assert.equal(t.client.state.activeJob.recovered, true);
  // A second pass archives nothing twice; the stop asked for goes as "stop".
  t.client.state.activeJob.stopRequested = true;
  await t.recovery.recoverPendingAiAnswers();
  assert.equal(t.answers().length, 1);
  assert.equal(t.asked.at(-1).action, 'stop');
});

test('an answer of this page run is "ready"; a service that cannot be reached leaves the journal unchanged', async () => {
  const ready = setUp({ mine: { status: 'completed', text: 'ok' } }, { a: record('mine', { sessionId: 'run-now' }) });
  await ready.recovery.recoverPendingAiAnswers();
  assert.deepEqual(ready.toasts, [READY_TEXT]);
  const down = setUp({ x: new Error('Could not reach Quillmark accounts. Check your connection and try again.') }, { a: record('x') });
  await down.recovery.recoverPendingAiAnswers();
  assert.deepEqual(Object.keys(down.journal()), ['a']);
  down.client.state.inFlight = true;
  assert.equal(await down.recovery.recoverPendingAiAnswers(), false);
});

test('each request is settled on its own: an expired one goes with its message, one the network failed stays, and the answers after both are offered', async () => {
  const expired = new Error('ai_response_expired');
  const t = setUp({
    old: expired,
    first: { status: 'completed', text: 'First answer.' },
    offline: new Error('Could not reach Quillmark AI: connection refused'),
    released: new Error('ai_request_released'),
    last: { status: 'completed', text: 'Last answer.' },
  }, { a: record('old'), b: record('first'), c: record('offline'), d: record('released'), e: record('last') });
  assert.equal(await t.recovery.recoverPendingAiAnswers(), true);
  assert.deepEqual(t.asked.map((a) => a.requestId), ['old', 'first', 'offline', 'released', 'last']);
  assert.deepEqual(Object.keys(t.journal()), ['c']);
  assert.deepEqual(t.answers().map((a) => a.text), ['First answer.', 'Last answer.']);
  assert.deepEqual(t.toasts, [
    'This answer is no longer available for server recovery. Check your saved analysis.',
    AFTER_RESTART_TEXT,
    'The earlier request did not complete. Retry to start a new request.',
    AFTER_RESTART_TEXT,
  ]);
  // The record the network failed is asked about again on the next pass.
  await t.recovery.recoverPendingAiAnswers();
  assert.equal(t.asked.at(-1).requestId, 'offline');
  assert.deepEqual(Object.keys(t.journal()), ['c']);
});

test('a session the service rejects ends the pass: every request waits in the journal for the next sign-in', async () => {
  const account = { id: 'acct-1' };
  const t = setUp({
    // The rejection signs the window out (the page's port does so as it answers).
    first: () => {
      if (account.id === 'acct-1' && !account.rejected) {
        account.rejected = true;
        account.id = null;
        throw new Error('unauthenticated');
      }
      return { status: 'running' };
    },
    second: { status: 'completed', text: 'Asked only once signed in again.' },
  }, { a: record('first'), b: record('second') }, 'run-now', () => false, account);
  assert.equal(await t.recovery.recoverPendingAiAnswers(), true);
  assert.deepEqual(t.asked.map((a) => a.requestId), ['first']);
  assert.deepEqual(Object.keys(t.journal()), ['a', 'b']);
  assert.equal(await t.recovery.recoverPendingAiAnswers(), false, 'no pass runs signed out');
  account.id = 'acct-1';
  t.asked.length = 0;
  await t.recovery.recoverPendingAiAnswers();
  assert.deepEqual(t.asked.map((a) => a.requestId), ['first', 'second']);
});

test('an answer its place holds already (saved before its page closed) leaves the journal quietly and is never offered', async () => {
  const held = new Set(['saved']);
  const t = setUp({
    saved: { status: 'completed', text: 'Filed before the page closed.' },
    lost: { status: 'completed', text: 'Never reached its chat.' },
  }, {
    a: record('saved', { result: { status: 'completed', text: 'Filed before the page closed.' }, receivedAt: NOW - 1_000 }),
    b: record('lost'),
  }, 'run-now', (answer) => held.has(answer.requestId));
  await t.recovery.recoverPendingAiAnswers();
  assert.deepEqual(t.journal(), {});
  assert.deepEqual(t.answers().map((a) => a.requestId), ['lost']);
  assert.deepEqual(t.toasts, [AFTER_RESTART_TEXT]);
});

test('whether a place holds an answer: the stored summary and review by request id, never for another account, a gone profile or a failed read', async () => {
  const docs = new Map([[traderSummaryKey('p1'), { text: 'kept', requestId: 'r-kept' }]]);
  let failing = false;
  const invoke = async (cmd, args) => {
    if (failing) throw new Error('io');
    return cmd === 'read_json' ? docs.get(args.key) ?? null : null;
  };
  const filing = createFiling({ accountId: () => 'acct-1', profileById: (id) => (id === 'p1' ? { id } : null) });
  const documents = createJournalDocuments({ invoke, now: () => 99 });
  filing.register('summary', documents.fileSummary, documents.holdsSummary);
  filing.register('journal', () => null);
  const answer = { accountId: 'acct-1', profileId: 'p1', requestId: 'r-kept', destination: { kind: 'summary' } };
  const cases = [
    [answer, true], [{ ...answer, requestId: 'r-new' }, false], [{ ...answer, accountId: 'acct-2' }, false],
    [{ ...answer, profileId: 'p9' }, false], [{ ...answer, destination: { kind: 'journal' } }, false], [{ ...answer, destination: null }, false],
  ];
  for (const [given, held] of cases) assert.equal(await filing.holds(given), held, JSON.stringify(given));
  failing = true;
  assert.equal(await filing.holds(answer), false);
});

test('filing: other account, missing profile, unknown place, a newer summary (fresh from disk), and a summary saved', async () => {
  const docs = new Map([[traderSummaryKey('p1'), { text: 'new', requestStartedAt: new Date(10).toISOString() }]]);
  const invoke = async (cmd, args) => (cmd === 'read_json' ? docs.get(args.key) ?? null : docs.set(args.key, args.value) && null);
  const filing = createFiling({ accountId: () => 'acct-1', profileById: (id) => (id === 'p1' ? { id } : null) });
  filing.register('summary', createJournalDocuments({ invoke, now: () => 99 }).fileSummary);
  assert.throws(() => filing.register('summary', () => {}), /registered already/);
  const answer = { accountId: 'acct-1', profileId: 'p1', requestId: 'r', text: 'older', requestStartedAt: 5, destination: { kind: 'summary' } };
  assert.equal((await filing.file({ ...answer, accountId: 'acct-2' })).text, 'Return to the account this analysis belongs to.');
  assert.match((await filing.file({ ...answer, profileId: 'p9' })).text, /^The original journal is no longer available/);
  assert.match((await filing.file({ ...answer, destination: { kind: 'coach' } })).text, /^The original trade, draft, or chat/);
  assert.equal((await filing.file(answer)).text, 'A newer Trader Summary exists. You can still copy this older answer.');
  const saved = await filing.file({ ...answer, requestStartedAt: 20 });
  assert.deepEqual([saved.saved, saved.text], [true, 'Trader Summary saved.']);
  assert.equal(docs.get(traderSummaryKey('p1')).text, 'older');
  assert.equal(docs.get(traderSummaryKey('p1')).generatedAt, new Date(99).toISOString());
  // A stored summary that has only its generation time still counts as newer.
  docs.set(traderSummaryKey('p1'), { text: 'newest', generatedAt: new Date(50).toISOString() });
  assert.equal((await filing.file({ ...answer, requestStartedAt: 20 })).saved, false);
});

test('the job bar: a job with its seconds and stop, stopping, recovered answers; model text never becomes markup', () => {
  const job = { feature: 'coach_deep', createdAt: 1_000, stopping: false };
  const running = jobBarMarkup({ job, answers: [], now: 43_900 }).markup;
  assert.match(running, /Quillmark AI · Deep AI Coach · 42s/);
  assert.match(running, />Stop analysis</);
  assert.match(jobBarMarkup({ job: { ...job, stopping: true }, answers: [], now: 2_000 }).markup, /disabled>Stopping…</);
  assert.equal(jobBarMarkup({ job: null, answers: [], now: 0 }), null);
  const two = jobBarMarkup({ job: null, answers: [{}, {}], now: 0 }).markup;
  assert.match(two, /Analysis ready · 2 answers/);
  assert.match(two, /View answers/);
  assert.match(jobBarMarkup({ job: null, answers: [{}], now: 0 }).markup, /Analysis ready<\/span>[\s\S]*View answer</);
  const hostile = '<img src=x onerror=alert(1)>"><script>x</script>';
  const list = recoveredListMarkup([{ requestId: 'r"1', text: hostile, savedAt: 0, feature: 'ai_request', profileName: '<b>P</b>', destination: null }]).markup;
  assert.ok(!list.includes('<img') && !list.includes('<script') && !list.includes('<b>P'));
  assert.match(list, /&lt;img src=x onerror=alert\(1\)&gt;/);
  assert.match(list, /data-request-id="r&quot;1"/);
  assert.ok(!list.includes('Open original'));
});
