// The desktop transport against a stand-in for the shell's end of the app scheme: the page posts
// each message to the app's origin, large ones in pieces.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { errorCode, HostError } from '../../src/platform/host-error.js';
import { connectWebkitTransport, PIECE_LENGTH } from '../../src/platform/transport-webkit.js';

const KEPT = JSON.stringify({ ok: true, value: null });
const JSON_HEADERS = new Headers({ 'content-type': 'application/json' });

// `answer(message, post)` gives the reply text of a whole message; pieces are joined here the
// way the shell joins them and answered as kept until the last.
function fakeScope({ key = 'k'.repeat(64), answer, answerPiece = () => KEPT, status = 200 }) {
  const posted = [];
  const uploads = new Map();
  const scope = {
    __quillmarkRunKey: key,
    location: { href: 'quillmark://app/index.html?window=main' },
    async fetch(address, init) {
      const url = new URL(address);
      const post = { path: url.pathname, query: url.search, method: init.method, length: init.body.length };
      posted.push(post);
      let text = init.body;
      const upload = url.searchParams.get('upload');
      if (upload !== null) {
        text = (uploads.get(upload) ?? '') + init.body;
        uploads.set(upload, text);
        if (!url.searchParams.has('last')) {
          const reply = answerPiece(post);
          return { ok: status === 200, headers: JSON_HEADERS, text: async () => reply };
        }
      }
      const reply = await answer(JSON.parse(text), post);
      return { ok: status === 200, headers: JSON_HEADERS, text: async () => reply };
    },
  };
  return { scope, posted };
}

test('every request is posted to the bridge with the run key', async () => {
  const { scope, posted } = fakeScope({ answer: async (whole) => JSON.stringify({ ok: true, value: whole }) });
  const transport = connectWebkitTransport(scope);
  const message = { kind: 'invoke', cmd: 'read_json', args: { key: 'a' } };
  assert.deepEqual(await transport.request(message), { key: 'k'.repeat(64), message });
  assert.deepEqual(posted.map(({ path, query, method }) => ({ path, query, method })),
    [{ path: '/__bridge', query: '', method: 'POST' }]);
});

test('a large message goes in pieces that join to the same text, with no surrogate pair parted', async () => {
  const { scope, posted } = fakeScope({ answer: async (whole) => JSON.stringify({ ok: true, value: whole.message.args.value }) });
  const transport = connectWebkitTransport(scope);
  // Pairs of UTF-16 units everywhere, so a plain cut every PIECE_LENGTH units would part one.
  const value = `a${'😀'.repeat(PIECE_LENGTH)}b`;
  assert.equal(await transport.request({ kind: 'invoke', cmd: 'write_json', args: { value } }), value);
  const pieces = posted.map((post) => new URLSearchParams(post.query));
  assert.ok(pieces.length >= 3, `pieces: ${pieces.length}`);
  assert.deepEqual(pieces.map((query) => query.get('piece')), pieces.map((_, index) => String(index)));
  assert.equal(new Set(pieces.map((query) => query.get('upload'))).size, 1);
  assert.deepEqual(pieces.map((query) => query.has('last')), pieces.map((_, index) => index === pieces.length - 1));
  assert.ok(posted.every((post) => post.length <= PIECE_LENGTH));
});

test('messages leave in call order: a small one waits for a large one sent before it', async () => {
  const order = [];
  const { scope } = fakeScope({
    answer: async (whole) => {
      order.push(whole.message.cmd);
      return KEPT;
    },
    answerPiece: () => {
      order.push('piece');
      return KEPT;
    },
  });
  const transport = connectWebkitTransport(scope);
  await Promise.all([
    transport.request({ kind: 'invoke', cmd: 'first', args: { value: 'x'.repeat(2 * PIECE_LENGTH) } }),
    transport.request({ kind: 'invoke', cmd: 'second', args: {} }),
    transport.request({ kind: 'invoke', cmd: 'third', args: {} }),
  ]);
  assert.deepEqual(order, ['piece', 'piece', 'first', 'second', 'third']);
});

test('a refused piece ends its message with the answer, and later messages still go', async () => {
  const refusal = JSON.stringify({ ok: false, error: 'a message piece arrived out of order', code: 'invalid-args' });
  const { scope, posted } = fakeScope({ answer: async () => JSON.stringify({ ok: true, value: 1 }), answerPiece: () => refusal });
  const transport = connectWebkitTransport(scope);
  await assert.rejects(transport.request({ kind: 'invoke', cmd: 'write_json', args: { value: 'x'.repeat(3 * PIECE_LENGTH) } }),
    (error) => error.message === 'a message piece arrived out of order' && errorCode(error) === 'invalid-args');
  assert.equal(posted.length, 1, 'no piece after the refused one');
  assert.equal(await transport.request({ kind: 'invoke', cmd: 'x', args: {} }), 1);
});

const replies = [
  { name: 'a value', raw: JSON.stringify({ ok: true, value: { a: [1, null] } }), value: { a: [1, null] } },
  { name: 'null', raw: JSON.stringify({ ok: true, value: null }), value: null },
  { name: "the host's text and code", raw: JSON.stringify({ ok: false, error: 'command X not found', code: 'not-found' }), error: 'command X not found', code: 'not-found' },
  { name: 'a text without a code', raw: JSON.stringify({ ok: false, error: 'old host' }), error: 'old host', code: 'failed' },
  { name: 'an unknown code', raw: JSON.stringify({ ok: false, error: 'x', code: 'teapot' }), error: 'x', code: 'failed' },
  { name: 'no answer (a refused post)', status: 404, raw: '', error: 'The Quillmark desktop host did not answer.', code: 'failed' },
  { name: 'a damaged answer', raw: '{"ok":', error: 'The Quillmark desktop host did not answer.', code: 'failed' },
];

for (const reply of replies) {
  test(`a reply of ${reply.name} settles the request`, async () => {
    const { scope } = fakeScope({ answer: async () => reply.raw, status: reply.status });
    const request = connectWebkitTransport(scope).request({ kind: 'shell', op: 'label' });
    if ('error' in reply) {
      await assert.rejects(request, (error) => error instanceof HostError && String(error) === reply.error && error.message === reply.error && errorCode(error) === reply.code);
    }
    else assert.deepEqual(await request, reply.value);
  });
}

test('a page the shell gave no run key has no transport', () => {
  const { scope } = fakeScope({ key: null, answer: async () => null });
  assert.equal(connectWebkitTransport(scope), null);
  assert.equal(connectWebkitTransport({}), null);
});

test('a failed post rejects as no answer, and the next request still goes', async () => {
  let calls = 0;
  const { scope } = fakeScope({
    answer: async () => {
      calls += 1;
      if (calls === 1) throw new TypeError('Load failed');
      return JSON.stringify({ ok: true, value: 'next' });
    },
  });
  const transport = connectWebkitTransport(scope);
  await assert.rejects(transport.request({ kind: 'shell', op: 'list' }),
    (error) => String(error) === 'The Quillmark desktop host did not answer.' && error.code === 'failed');
  assert.equal(await transport.request({ kind: 'shell', op: 'list' }), 'next');
});

test('events reach every subscriber, and a failing one stops none', async () => {
  const { scope } = fakeScope({ answer: async () => null });
  const transport = connectWebkitTransport(scope);
  const seen = [];
  await transport.subscribe((event) => seen.push(['a', event]));
  await transport.subscribe(() => { throw new Error('broken subscriber'); });
  await transport.subscribe((event) => seen.push(['b', event.event]));
  const original = console.error;
  console.error = () => {};
  try {
    scope.__quillmarkDeliverEvent(JSON.stringify({ event: 'x', payload: 1, source: null }));
    scope.__quillmarkDeliverEvent(JSON.stringify({ event: 'y', payload: 2, source: 'main' }));
    scope.__quillmarkDeliverEvent('not json');
  } finally {
    console.error = original;
  }
  assert.deepEqual(seen, [['a', { event: 'x', payload: 1, source: null }], ['b', 'x'],
    ['a', { event: 'y', payload: 2, source: 'main' }], ['b', 'y']]);
});

test('a bytes reply resolves with its bytes, aligned, and a body without the head is no answer', async () => {
  const body = (text) => Uint8Array.from(text, (char) => char.charCodeAt(0)).buffer;
  const bodies = [body('QMBYTES\nabcdefgh'), body('QMBYTES\n'), body('QMBYT')];
  const scope = {
    __quillmarkRunKey: 'k'.repeat(64),
    location: { href: 'quillmark://app/index.html?window=main' },
    async fetch() {
      const buffer = bodies.shift();
      return { ok: true, headers: new Headers({ 'content-type': 'application/octet-stream' }), arrayBuffer: async () => buffer };
    },
  };
  const transport = connectWebkitTransport(scope);
  const message = { kind: 'invoke', cmd: 'read_dukascopy_m1_bytes', args: {} };
  const bytes = await transport.request(message);
  assert.ok(bytes instanceof Uint8Array);
  assert.equal(bytes.byteOffset % 8, 0);
  assert.equal(new TextDecoder().decode(bytes), 'abcdefgh');
  assert.equal((await transport.request(message)).byteLength, 0);
  await assert.rejects(transport.request(message), (error) => error instanceof HostError && error.message === 'The Quillmark desktop host did not answer.');
});

// A reply asked for as text answers its value as the host wrote it; refusals still throw their kind.
test('a reply asked for as text is the text of its value, and a refusal keeps its kind', async () => {
  const cases = [
    { reply: '{"ok":true,"value":{"value":{\n  "trades": []\n},"fingerprint":null}}', text: '{"value":{\n  "trades": []\n},"fingerprint":null}' },
    { reply: '{"ok":true,"value":null}', text: 'null' },
    { reply: '{"ok":false,"error":"No such document.","code":"not-found"}', code: 'not-found', message: 'No such document.' },
    { reply: 'not a reply', code: undefined, message: 'The Quillmark desktop host did not answer.' },
  ];
  for (const item of cases) {
    const { scope } = fakeScope({ answer: () => item.reply });
    const request = connectWebkitTransport(scope).request({ kind: 'invoke', cmd: 'read_json', args: {} }, undefined, { asText: true });
    if ('text' in item) assert.equal(await request, item.text);
    else {
      const error = await request.then(() => null, (e) => e);
      assert.ok(error instanceof HostError, item.reply);
      assert.equal(error.message, item.message);
      assert.equal(errorCode(error), item.code ?? errorCode(new HostError('x')));
    }
  }
});
