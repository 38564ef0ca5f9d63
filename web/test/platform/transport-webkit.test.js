// The desktop transport against a stand-in for WebKit's script message handler.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { errorCode, HostError } from '../../src/platform/host-error.js';
import { connectWebkitTransport } from '../../src/platform/transport-webkit.js';

function fakeScope({ key = 'k'.repeat(64), answer }) {
  const posted = [];
  const scope = {
    __quillmarkRunKey: key,
    webkit: {
      messageHandlers: {
        quillmark: {
          postMessage(text) {
            posted.push(JSON.parse(text));
            return answer(JSON.parse(text));
          },
        },
      },
    },
  };
  return { scope, posted };
}

test('every request carries the run key with the message', async () => {
  const { scope, posted } = fakeScope({ answer: async () => JSON.stringify({ ok: true, value: 7 }) });
  const transport = connectWebkitTransport(scope);
  const message = { kind: 'invoke', cmd: 'read_json', args: { key: 'a' } };
  assert.equal(await transport.request(message), 7);
  assert.deepEqual(posted, [{ key: 'k'.repeat(64), message }]);
});

const replies = [
  { name: 'a value', raw: JSON.stringify({ ok: true, value: { a: [1, null] } }), value: { a: [1, null] } },
  { name: 'null', raw: JSON.stringify({ ok: true, value: null }), value: null },
  { name: "the host's text and code", raw: JSON.stringify({ ok: false, error: 'command X not found', code: 'not-found' }), error: 'command X not found', code: 'not-found' },
  { name: 'a text without a code', raw: JSON.stringify({ ok: false, error: 'old host' }), error: 'old host', code: 'failed' },
  { name: 'an unknown code', raw: JSON.stringify({ ok: false, error: 'x', code: 'teapot' }), error: 'x', code: 'failed' },
  { name: 'no answer (an ignored message)', raw: undefined, error: 'The Quillmark desktop host did not answer.', code: 'failed' },
  { name: 'a damaged answer', raw: '{"ok":', error: 'The Quillmark desktop host did not answer.', code: 'failed' },
];

for (const reply of replies) {
  test(`a reply of ${reply.name} settles the request`, async () => {
    const { scope } = fakeScope({ answer: async () => reply.raw });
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

test('a handler failure rejects with its text', async () => {
  const { scope } = fakeScope({ answer: async () => { throw new Error('gone'); } });
  await assert.rejects(connectWebkitTransport(scope).request({ kind: 'shell', op: 'list' }),
    (error) => String(error) === 'gone' && error.code === 'failed');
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
