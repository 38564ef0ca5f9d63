import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';

import { AI_RETRY_WAIT_MS, aiRequestFingerprint, createAiClient, withStoredImagesRead } from '../../src/ai/client.js';
import { STORED_IMAGE_PATH } from '../../src/ai/stored-screenshots.js';
import {
  AI_PENDING_LIFETIME_MS, AI_PENDING_REQUEST_KEY, createPendingJournal, pendingMessagesKey,
} from '../../src/ai/pending-journal.js';
import {
  AI_ACCOUNT_CHECKING_TEXT, AI_NO_BALANCE_TEXT, AI_SESSION_REJECTED_KEPT_TEXT, PREFLIGHT_TEXTS,
} from '../../src/ai/rules.js';
import { HostError } from '../../src/platform/index.js';
import { memoryStore } from './memory-store.js';

const UNREACHABLE = 'Could not reach Quillmark AI: check your connection and retry the same request to check for a saved answer.';
// The host's rejection when the service cannot be reached.
const unreachable = () => new HostError(UNREACHABLE, 'unreachable');
const png = (n) => ({ type: 'image', source: { media_type: 'image/png', data: 'iVBORw0KGgo='.repeat(n) } });
const ask = (images = 0) => [{ role: 'user', content: [{ type: 'text', text: 'How was my week?' }, ...Array.from({ length: images }, () => png(1))] }];

/**
 * A host of its own: the store's flat documents in memory (patch_json applies path edits as the
 * host does), and AI commands answered by `answers[cmd]` in turn. Every call is logged.
 */
function fakeHost(answers = {}) {
  const store = memoryStore();
  const { docs } = store;
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push({ cmd, args: structuredClone(args) });
    // As the host does, a recoverable request's messages are kept once before it is sent.
    const kept = pendingMessagesKey(args?.requestId);
    if (cmd === 'desktop_ai_respond' && args.recoverable && !docs.has(kept)) docs.set(kept, structuredClone(args.messages));
    const stored = store.answer(cmd, args);
    if (stored !== undefined) return stored;
    const queue = answers[cmd];
    const next = Array.isArray(queue) ? queue.shift() : queue;
    if (next === undefined) throw new Error(`unscripted ${cmd}`);
    if (next instanceof Error) throw next;
    return typeof next === 'function' ? next(args) : structuredClone(next);
  };
  // As the host does, screenshots sent as bytes are kept per request, named by their digest.
  const images = new Map();
  const invokeWithBytes = async (cmd, args, blob) => {
    assert.equal(cmd, 'keep_ai_image');
    assert.ok(blob instanceof Blob);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    calls.push({ cmd, args: structuredClone(args), size: bytes.length });
    const name = `${createHash('sha256').update(bytes).digest('hex')}.png`;
    images.set(`${args.requestId}/${name}`, Buffer.from(bytes).toString('base64'));
    return name;
  };
  const hostInvoke = async (cmd, args) => {
    if (cmd !== 'forget_ai_images') return invoke(cmd, args);
    calls.push({ cmd, args: structuredClone(args) });
    for (const key of [...images.keys()]) if (key.startsWith(`${args.requestId}/`)) images.delete(key);
    return null;
  };
  return { docs, calls, images, invoke: hostInvoke, invokeWithBytes, journalDoc: () => docs.get(AI_PENDING_REQUEST_KEY) ?? {} };
}

function client(host, overrides = {}) {
  let clock = 1_000_000;
  const waits = [];
  const quotes = [];
  const preferences = new Map();
  let ids = 0;
  const ports = {
    invoke: host.invoke,
    journal: createPendingJournal({ invoke: host.invoke, invokeWithBytes: host.invokeWithBytes, now: () => clock }),
    now: () => clock,
    wait: async (ms) => { waits.push(ms); clock += ms; },
    randomId: () => `0f8fad5b-d9cb-469f-a165-7086772895${String(ids++).padStart(2, '0')}`,
    sha256Hex: async (text) => createHash('sha256').update(text, 'utf8').digest('hex'),
    accountId: () => 'acct-1',
    connection: () => 'online',
    accountChecking: () => false,
    effort: () => 'low',
    profile: () => ({ id: 'p1', name: 'Futures' }),
    sessionId: 'run-1',
    confirmation: (id) => preferences.get(id) ?? null,
    saveConfirmation: async (id, pref) => { preferences.set(id, pref); },
    quote: async (texts) => { quotes.push(texts); return { accepted: true, dontShowAgain: true }; },
    changed: () => {},
    warn: () => {},
    ...overrides,
  };
  return { ai: createAiClient(ports), waits, quotes, preferences };
}

const BALANCE = { remaining: 90, limit: 100 };
const DONE = { status: 'completed', text: 'Solid week.', credits: 1 };
const aiCalls = (host) => host.calls.filter((c) => c.cmd.startsWith('desktop_ai_'));

test('the preflight refuses before anything is asked: 21 images, an unreadable one, too much text, too costly', async () => {
  const tooCostly = Array.from({ length: 34 }, () => png(1));
  const cases = [
    [ask(21), {}, PREFLIGHT_TEXTS.tooManyImages],
    [[{ role: 'user', content: [{ type: 'image', source: { media_type: 'image/gif', data: 'AAAA' } }] }], {}, PREFLIGHT_TEXTS.unreadable],
    [[{ role: 'user', content: [{ type: 'image', source: { media_type: 'image/png', data: 'A'.repeat(3_000_001) } }] }], {}, PREFLIGHT_TEXTS.imageTooLarge],
    [[{ role: 'user', content: 'x'.repeat(15_000 * 16 + 1) }], {}, PREFLIGHT_TEXTS.tooMuchText],
    [[{ role: 'user', content: tooCostly.slice(0, 20) }, { role: 'user', content: tooCostly.slice(20) }], { effort: () => 'max' }, PREFLIGHT_TEXTS.tooManyImages],
  ];
  for (const [messages, ports, text] of cases) {
    const host = fakeHost();
    const { ai } = client(host, ports);
    await assert.rejects(ai.callAIWithProvider(messages), { message: text });
    assert.deepEqual(host.calls, [], text);
  }
});

test('34 chart units cost 105 credits at max (refused) and 70 at high (sent)', async () => {
  const ohlc = (tf) => ({ timeframe: tf, candles: [[1, 2, 3, 4]] });
  const block = `SIMULATED EXECUTION AND STRUCTURED OHLC EVIDENCE (chart):\n${JSON.stringify({ series: ['1m', '5m', '15m', '1h', '4h', '1D', '1W', '1M', '2h', '30m', '3m', '2D', '10m', '20m'].map(ohlc) })}\nEVIDENCE RULES: none`;
  const messages = [{ role: 'user', content: [{ type: 'text', text: block }, ...Array.from({ length: 20 }, () => png(1))] }];
  const max = fakeHost();
  await assert.rejects(client(max, { effort: () => 'max' }).ai.callAIWithProvider(messages), { message: PREFLIGHT_TEXTS.tooCostly });
  assert.deepEqual(max.calls, []);
  const high = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: DONE });
  const { ai, quotes } = client(high, { effort: () => 'high' });
  await ai.callAIWithProvider(messages);
  assert.match(quotes[0].body, /^This AI request will use 70 credits \(\(1 request \+ 34 chart evidence units\) × 2 high reasoning\)/);
});

test('"reset, reset, completed": three requests with one request id, 2 s apart; the journal keeps the answer until acknowledged', async () => {
  const host = fakeHost({
    desktop_ai_credit_balance: BALANCE,
    desktop_ai_respond: [unreachable(), unreachable(), DONE],
  });
  const { ai, waits } = client(host);
  const result = await ai.callAIWithProvider(ask());
  assert.equal(result.text, 'Solid week.');
  const sent = host.calls.filter((c) => c.cmd === 'desktop_ai_respond');
  assert.equal(sent.length, 3);
  assert.equal(new Set(sent.map((c) => c.args.requestId)).size, 1);
  assert.deepEqual(waits, [AI_RETRY_WAIT_MS, AI_RETRY_WAIT_MS]);
  assert.equal(result.requestId, sent[0].args.requestId);
  const records = Object.values(host.journalDoc());
  assert.equal(records.length, 1);
  assert.equal(records[0].result.text, 'Solid week.');
  assert.equal(records[0].sessionId, 'run-1');
  // The messages are kept beside the small record (by the host, as it sends them), not in the
  // journal every reader reads, and the page never writes them itself.
  assert.equal(records[0].payload.messages, undefined);
  assert.deepEqual(host.docs.get(pendingMessagesKey(records[0].requestId)), ask());
  assert.equal(host.calls.filter((c) => c.cmd === 'write_json').length, 0);
  // Each change was a small edit: the whole document was never sent.
  for (const call of host.calls.filter((c) => c.cmd === 'patch_json')) {
    for (const edit of call.args.updates) assert.ok(edit.path.length >= 1);
  }
  assert.equal(ai.state.activeJob, null);
  assert.equal(ai.state.inFlight, false);
});

test('three unreachable attempts keep the record; asked again, an unknown id is sent afresh with that id, and a refusal drops it', async () => {
  const host = fakeHost({
    desktop_ai_credit_balance: BALANCE,
    desktop_ai_respond: [unreachable(), unreachable(), unreachable(), new HostError('ai_provider_busy', 'unreachable')],
    desktop_ai_job: [new Error('ai_request_not_found')],
  });
  const { ai, quotes } = client(host);
  await assert.rejects(ai.callAIWithProvider(ask()), { message: UNREACHABLE });
  assert.equal(Object.keys(host.journalDoc()).length, 1);
  await assert.rejects(ai.callAIWithProvider(ask()), { message: 'ai_provider_busy' });
  const sent = host.calls.filter((c) => c.cmd === 'desktop_ai_respond' || c.cmd === 'desktop_ai_job');
  assert.deepEqual(sent.map((c) => c.cmd), ['desktop_ai_respond', 'desktop_ai_respond', 'desktop_ai_respond', 'desktop_ai_job', 'desktop_ai_respond']);
  assert.equal(new Set(sent.map((c) => c.args.requestId)).size, 1);
  assert.deepEqual(sent.at(-1).args.messages, ask());
  assert.equal(quotes.length, 1);
  assert.deepEqual(host.journalDoc(), {});
  assert.equal(host.docs.has(pendingMessagesKey(sent[0].args.requestId)), false);
});

test('screenshots go to the host once as bytes and are named by reference; a run after a restart sends the kept messages; the acknowledgement forgets them', async () => {
  const host = fakeHost({
    desktop_ai_credit_balance: BALANCE,
    desktop_ai_respond: [unreachable(), unreachable(), unreachable(), DONE],
    desktop_ai_job: [new Error('ai_request_not_found')],
  });
  const shot = (n) => ({ type: 'image', source: { media_type: 'image/png', data: 'iVBORw0KGgoA'.repeat(n) } });
  const messages = [{ role: 'user', content: [{ type: 'text', text: 'Look at these.' }, shot(2), shot(3)] }];
  await assert.rejects(client(host).ai.callAIWithProvider(messages), { message: UNREACHABLE });
  const keeps = host.calls.filter((c) => c.cmd === 'keep_ai_image');
  assert.deepEqual(keeps.map((c) => [c.args.mime, c.size]), [['image/png', 18], ['image/png', 27]]);
  const [record] = Object.values(host.journalDoc());
  assert.equal(record.payload.messages, undefined);
  const sent = host.calls.filter((c) => c.cmd === 'desktop_ai_respond').map((c) => c.args.messages);
  assert.equal(sent.length, 3);
  const named = sent[0][0].content.slice(1).map((part) => part.source);
  assert.deepEqual(named.map((source) => Object.keys(source).sort()), [['image', 'media_type'], ['image', 'media_type']]);
  assert.deepEqual(named.map((source) => host.images.get(`${record.requestId}/${source.image}`)), [shot(2).source.data, shot(3).source.data]);
  for (const again of sent) assert.deepEqual(again, sent[0]);
  assert.deepEqual(host.docs.get(pendingMessagesKey(record.requestId)), sent[0]);

  // The next run of the page (a restart) asks the same question: the kept messages go as they are.
  const later = client(host).ai;
  const result = await later.callAIWithProvider(messages);
  assert.equal(result.requestId, record.requestId);
  assert.equal(host.calls.filter((c) => c.cmd === 'keep_ai_image').length, 2);
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'desktop_ai_respond').at(-1).args.messages, sent[0]);
  await createPendingJournal({ invoke: host.invoke, now: () => 1_000_000 }).removeRequest(record.requestId, 'acct-1');
  assert.deepEqual(host.journalDoc(), {});
  assert.equal(host.images.size, 0);
  assert.equal(host.docs.has(pendingMessagesKey(record.requestId)), false);
});

test('a screenshot stored with a trade is named by its stored place and never handed over as bytes', async () => {
  const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: DONE });
  const shot = (n) => ({ type: 'image', source: { media_type: 'image/png', data: 'iVBORw0KGgoA'.repeat(n) } });
  const place = { profileId: 'p1', path: 'p1/t1/entry.png' };
  const storedScreenshot = (mime, data) => (mime === 'image/png' && data === shot(2).source.data ? place : null);
  const journal = createPendingJournal({ invoke: host.invoke, invokeWithBytes: host.invokeWithBytes, now: () => 1_000_000, storedScreenshot });
  await client(host, { journal }).ai.callAIWithProvider([{ role: 'user', content: [{ type: 'text', text: 'Look.' }, shot(2), shot(3)] }]);
  assert.deepEqual(host.calls.filter((c) => c.cmd === 'keep_ai_image').map((c) => c.size), [27]);
  const [sent] = host.calls.filter((c) => c.cmd === 'desktop_ai_respond').map((c) => c.args.messages[0].content.slice(1));
  assert.deepEqual(sent[0], { type: 'image', source: { media_type: 'image/png', stored: place } });
  assert.deepEqual(Object.keys(sent[1].source).sort(), ['image', 'media_type']);
});

test('the fingerprint stands each screenshot by the digest of its text and is the plain one without screenshots', async () => {
  const sha = async (text) => createHash('sha256').update(text, 'utf8').digest('hex');
  const payload = (messages) => ({ effort: 'low', feature: 'ai_request', messages, recoverable: true });
  const plain = [{ role: 'user', content: 'Hello' }];
  assert.equal(await aiRequestFingerprint(sha, { accountId: 'a', profileId: 'p', payload: payload(plain) }),
    await sha(JSON.stringify(['a', 'p', payload(plain)])));
  const withImage = [{ role: 'user', content: [png(1)] }];
  const digested = [{ role: 'user', content: [{ type: 'image', source: { media_type: 'image/png', data: `sha256:${await sha(png(1).source.data)}` } }] }];
  assert.equal(await aiRequestFingerprint(sha, { accountId: 'a', profileId: 'p', payload: payload(withImage) }),
    await sha(JSON.stringify(['a', 'p', payload(digested)])));
});

test('a running answer is followed every 2.5 s until it completes; the same question reuses its id without a quote', async () => {
  const host = fakeHost({
    desktop_ai_credit_balance: BALANCE,
    desktop_ai_respond: [{ status: 'running' }],
    desktop_ai_job: [{ status: 'running' }, { status: 'preparing' }, DONE],
  });
  const { ai, waits, quotes } = client(host);
  const first = await ai.callAIWithProvider(ask());
  assert.deepEqual(waits, [2500, 2500]);
  assert.equal(quotes.length, 1);
  const second = await ai.callAIWithProvider(ask());
  assert.equal(second.requestId, first.requestId);
  assert.equal(quotes.length, 1);
  assert.equal(host.calls.filter((c) => c.cmd === 'desktop_ai_respond').length, 1);
});

test('the status check fails with "unreachable" after a long answer: the pending record stays, and is asked about again', async () => {
  const host = fakeHost({
    desktop_ai_credit_balance: BALANCE,
    // The service held the request for minutes, then said it is still running.
    desktop_ai_respond: [{ status: 'running' }],
    desktop_ai_job: [{ status: 'running' }, unreachable(), DONE],
  });
  const { ai, waits } = client(host);
  await assert.rejects(ai.callAIWithProvider(ask()), { message: 'Could not check the analysis. Its answer will be checked again automatically.' });
  assert.deepEqual(waits, [2500]);
  const records = Object.values(host.journalDoc());
  assert.equal(records.length, 1);
  const [{ requestId }] = records;
  assert.equal(records[0].result, undefined);
  assert.ok(host.docs.has(pendingMessagesKey(requestId)), 'the messages stay kept with the record');
  // Asked again, the same request is checked by its id, never sent afresh.
  const answered = await ai.callAIWithProvider(ask());
  assert.equal(answered.requestId, requestId);
  assert.equal(answered.text, DONE.text);
  assert.deepEqual(aiCalls(host).filter((c) => c.cmd !== 'desktop_ai_credit_balance').map((c) => [c.cmd, c.args.action ?? null, c.args.requestId]), [
    ['desktop_ai_respond', null, requestId],
    ['desktop_ai_job', 'status', requestId],
    ['desktop_ai_job', 'status', requestId],
    ['desktop_ai_job', 'status', requestId],
  ]);
});

test('a stop answered "stopping" ends the wait for the request, which is then asked about until it has ended', async () => {
  let ai;
  const host = fakeHost({
    desktop_ai_credit_balance: BALANCE,
    // The host ends a stopped request's wait with what the stop was answered.
    desktop_ai_respond: () => {
      Object.assign(ai.state.activeJob, { stopRequested: true, stopResult: { status: 'stopping' } });
      return { status: 'stopping' };
    },
    desktop_ai_job: [{ status: 'stopping' }, { status: 'cancelled', credits: 0 }],
  });
  const made = client(host, { wait: async (ms) => { if (made.waits.push(ms) > 5) throw new Error('never asked again'); } });
  ({ ai } = made);
  await assert.rejects(ai.callAIWithProvider(ask()), { message: /^Analysis stopped before generation/ });
  assert.deepEqual(aiCalls(host).filter((c) => c.cmd === 'desktop_ai_job').map((c) => c.args.action), ['stop', 'stop']);
});

test('one request at a time per window', async () => {
  let release;
  const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: () => new Promise((r) => { release = r; }) });
  const { ai } = client(host);
  const first = ai.callAIWithProvider(ask());
  while (!release) await new Promise((r) => setImmediate(r));
  await assert.rejects(ai.callAIWithProvider(ask(1)), { message: /already in progress/ });
  release(DONE);
  await first;
});

test('terminal states fail with their texts and drop the record; not enough credits sends nothing', async () => {
  const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: [{ status: 'cancelled', credits: 2 }] });
  const { ai } = client(host);
  await assert.rejects(ai.callAIWithProvider(ask()), { message: 'Analysis stopped. The quoted Quillmark Credits were charged.' });
  assert.deepEqual(host.journalDoc(), {});
  const poor = fakeHost({ desktop_ai_credit_balance: { remaining: 0, limit: 10 } });
  await assert.rejects(client(poor).ai.callAIWithProvider(ask()), { message: /^Not enough Quillmark Credits/ });
  assert.deepEqual(aiCalls(poor).map((c) => c.cmd), ['desktop_ai_credit_balance']);
});

test('a stopped request the service never saw is not sent again', async () => {
  const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_job: [new Error('ai_request_not_found')] });
  const { ai } = client(host);
  const messages = ask();
  // A record left by an earlier run, its stop asked for.
  const fp = createHash('sha256').update(JSON.stringify(['acct-1', 'p1', { effort: 'low', feature: 'ai_request', messages, recoverable: true }])).digest('hex');
  host.docs.set(AI_PENDING_REQUEST_KEY, { [fp]: { requestId: '0f8fad5b-d9cb-469f-a165-708677289599', createdAt: 999_000, payload: {}, recoverable: true, accountId: 'acct-1', stopRequested: true } });
  await assert.rejects(ai.callAIWithProvider(messages), { message: 'The stopped request was not submitted. No Quillmark Credits were used.' });
  assert.equal(host.calls.filter((c) => c.cmd === 'desktop_ai_respond').length, 0);
});

test('the journal drops records older than 25 hours with one small edit', async () => {
  const host = fakeHost();
  const now = 100 * AI_PENDING_LIFETIME_MS;
  host.docs.set(AI_PENDING_REQUEST_KEY, {
    old: { requestId: 'a', createdAt: now - AI_PENDING_LIFETIME_MS - 1 },
    fresh: { requestId: 'b', createdAt: now - 1 },
    empty: {},
  });
  const journal = createPendingJournal({ invoke: host.invoke, now: () => now });
  assert.deepEqual(Object.keys(await journal.read()), ['fresh']);
  await journal.settled();
  assert.deepEqual(Object.keys(host.journalDoc()), ['fresh']);
  assert.equal(await journal.removeRequest('b', null), 1);
  assert.deepEqual(host.journalDoc(), {});
});

test('each applied account status forgets the balance and asks again only while signed in and online', async () => {
  const cases = [
    ['acct-1', 'online', BALANCE, 1],
    [null, 'online', null, 0],
    ['acct-1', 'unauthenticated', null, 0],
  ];
  for (const [account, connection, credits, asked] of cases) {
    const host = fakeHost({ desktop_ai_credit_balance: BALANCE });
    const { ai } = client(host, { accountId: () => account, connection: () => connection });
    ai.state.credits = { remaining: 1, limit: 100 };
    const refreshed = ai.followAccount();
    assert.equal(ai.state.credits, null, 'the old balance is gone at once');
    await refreshed;
    assert.deepEqual(ai.state.credits, credits);
    assert.equal(aiCalls(host).length, asked);
  }
});

test('a shown credit quote is followed by the caller\'s afterQuote, accepted or declined; no quote, no call', async () => {
  for (const accepted of [true, false]) {
    const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: DONE });
    const { ai } = client(host, { quote: async () => ({ accepted, dontShowAgain: false }) });
    let after = 0;
    const asked = ai.callAIWithProvider(ask(), { afterQuote: () => { after += 1; } });
    if (accepted) await asked;
    else await assert.rejects(asked);
    assert.equal(after, 1, `accepted ${accepted}`);
  }
  const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: DONE });
  const { ai, preferences } = client(host);
  preferences.set('acct-1', { firstSuccessful: true, dontShowAgain: true });
  let after = 0;
  await ai.callAIWithProvider(ask(), { afterQuote: () => { after += 1; } });
  assert.equal(after, 0);
});

test('the credit quote for each stored preference: shown unless the trader ticked "don\'t show again", its box never ticked for them', async () => {
  // [stored preference, quote shown; then, the box left as offered: quote shown on the next request]
  const cases = [
    [null, true, true],
    [{ firstSuccessful: false, dontShowAgain: false }, true, true],
    [{ firstSuccessful: false, dontShowAgain: true }, true, true],
    [{ firstSuccessful: true, dontShowAgain: false }, true, true],
    [{ firstSuccessful: true, dontShowAgain: true }, false, false],
  ];
  for (const [stored, shown, shownNext] of cases) {
    const name = JSON.stringify(stored);
    const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: [DONE, DONE, DONE] });
    let quotes = 0;
    // The page's quote answers with its box as the trader left it: here, as it was offered.
    const { ai, preferences } = client(host, {
      quote: async (texts, offered = {}) => {
        quotes += 1;
        return { accepted: true, dontShowAgain: Boolean(offered.dontShowAgain) };
      },
    });
    if (stored) preferences.set('acct-1', stored);
    await ai.callAIWithProvider(ask());
    assert.equal(quotes, shown ? 1 : 0, name);
    assert.deepEqual(preferences.get('acct-1') ?? null, shown ? { firstSuccessful: true, dontShowAgain: false } : stored, name);
    await ai.callAIWithProvider([{ role: 'user', content: 'A second question.' }]);
    assert.equal(quotes - (shown ? 1 : 0), shownNext ? 1 : 0, `${name}: the next request`);
  }
  // Ticked once by the trader, the quote is not shown again.
  const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: [DONE, DONE] });
  let quotes = 0;
  const { ai } = client(host, { quote: async () => { quotes += 1; return { accepted: true, dontShowAgain: true }; } });
  await ai.callAIWithProvider(ask());
  await ai.callAIWithProvider([{ role: 'user', content: 'A second question.' }]);
  assert.equal(quotes, 1);
});

test('a stored screenshot that stands by its address goes into the request as its bytes\' base64 text', async () => {
  const messages = [{ role: 'user', content: [
    { type: 'text', text: 'look' },
    { type: 'image', source: { media_type: 'image/png', url: '/_qm/image/p/t/a.png' } },
    { type: 'image', source: { media_type: 'image/jpeg', data: 'QUJD' } },
  ] }, { role: 'assistant', content: 'plain text' }];
  const read = async (src) => (src === '/_qm/image/p/t/a.png' ? { mime: 'image/png', data: 'WFla' } : null);
  const out = await withStoredImagesRead(messages, read);
  // The stored path stays beside the bytes, for the host, under a symbol.
  assert.deepEqual(out[0].content[1], { type: 'image', source: { media_type: 'image/png', data: 'WFla', [STORED_IMAGE_PATH]: 'p/t/a.png' } });
  assert.deepEqual(out[0].content[2], { type: 'image', source: { media_type: 'image/jpeg', data: 'QUJD' } });
  assert.ok(!JSON.stringify(out).includes('p/t/a.png'), 'the path never goes into the request text');
  // The journal names that file for the host instead of handing the bytes back to it.
  const host = fakeHost({});
  const seen = [];
  const journal = createPendingJournal({
    invoke: host.invoke, invokeWithBytes: host.invokeWithBytes, now: () => 1_000_000,
    storedScreenshot: (mime, data, path) => (seen.push(path), path && { profileId: 'p', path }),
  });
  const kept = await journal.keepImages('r1', out);
  assert.deepEqual(kept[0].content[1], { type: 'image', source: { media_type: 'image/png', stored: { profileId: 'p', path: 'p/t/a.png' } } });
  assert.deepEqual(seen, ['p/t/a.png', null]);
  assert.equal(host.calls.filter((c) => c.cmd === 'keep_ai_image').length, 1, 'only the image held as data is kept as a copy');
  const gone = [{ role: 'user', content: [{ type: 'image', source: { media_type: 'image/png', url: '/_qm/image/p/t/gone.png' } }] }];
  await assert.rejects(withStoredImagesRead(gone, read), /could not be read/);
});

test('a session the service rejects ends the request at once: one that may be running stays for the next sign-in, one never taken goes', async () => {
  const rejected = () => new HostError('unauthenticated', 'failed');
  const cases = [
    ['rejected while its job is followed', [{ status: 'running' }], [rejected()], AI_SESSION_REJECTED_KEPT_TEXT, 1],
    ['rejected once sent before without an answer', [unreachable(), rejected()], [], AI_SESSION_REJECTED_KEPT_TEXT, 1],
    ['rejected at its first sending', [rejected()], [], 'unauthenticated', 0],
  ];
  for (const [name, responds, jobs, text, kept] of cases) {
    const sends = responds.length;
    const checks = jobs.length;
    const host = fakeHost({ desktop_ai_credit_balance: BALANCE, desktop_ai_respond: responds, desktop_ai_job: jobs });
    const { ai, waits } = client(host);
    await assert.rejects(ai.callAIWithProvider(ask()), { message: text }, name);
    assert.equal(Object.keys(host.journalDoc()).length, kept, name);
    // Nothing more is asked with the rejected session: no further status, no further sending.
    assert.equal(host.calls.filter((c) => c.cmd === 'desktop_ai_job').length, checks, name);
    assert.equal(host.calls.filter((c) => c.cmd === 'desktop_ai_respond').length, sends, name);
    assert.deepEqual(waits, sends > 1 ? [AI_RETRY_WAIT_MS] : [], name);
    assert.equal(ai.state.activeJob, null, name);
  }
});

test('without an account yet: "checking" while the account is looked up, "sign in" once the session was rejected; nothing is asked', async () => {
  const cases = [
    [{ accountId: () => null, accountChecking: () => true }, AI_ACCOUNT_CHECKING_TEXT],
    [{ accountId: () => null, connection: () => 'unauthenticated' }, AI_NO_BALANCE_TEXT],
  ];
  for (const [ports, text] of cases) {
    const host = fakeHost();
    await assert.rejects(client(host, ports).ai.callAIWithProvider(ask()), { message: text });
    assert.deepEqual(host.calls, [], text);
  }
});
