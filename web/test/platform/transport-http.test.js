// The browser transport's requests that outlive the page: what a tab sends as it goes, or while it
// is hidden, and every document edit, is sent with `keepalive` while the browser has room for it
// (64 KiB of such bodies in flight).
import test from 'node:test';
import assert from 'node:assert/strict';

const sent = [];
const answers = [];
let visibility = 'visible';

// A tab opened from the host's printed address, with a fetch that records each request and answers it when told.
globalThis.window = {
  location: { href: 'http://127.0.0.1:9/?token=run-token' },
  history: { state: null, replaceState: () => {} },
  sessionStorage: { getItem: () => null, setItem: () => {} },
  addEventListener: () => {},
};
globalThis.document = { get visibilityState() { return visibility; } };
globalThis.fetch = (url, init) => {
  if (url === '/_qm/session') return Promise.resolve(new Response(JSON.stringify({ label: 'main', page: 'page-token' })));
  if (url !== '/_qm/request') return new Promise(() => {}); // the event stream, never heard here
  sent.push({ keepalive: init.keepalive, size: init.body.length });
  return new Promise((resolve) => answers.push(() => resolve(new Response(JSON.stringify({ ok: true, value: null }), { headers: { 'Content-Type': 'application/json' } }))));
};

const { createTransport } = await import('../../src/platform/transport-http.js');
const transport = createTransport();
const settle = () => new Promise((resolve) => setImmediate(resolve));
const answerAll = async () => {
  for (const answer of answers.splice(0)) answer();
  await settle();
};
const write = (chars, options, cmd = 'write_json') => transport.request({ kind: 'invoke', cmd, args: { key: 'k', value: 'x'.repeat(chars) } }, undefined, options);

test('a request outlives the page as the page goes, while it is hidden, or as an edit, while the browser has room for it', async () => {
  const cases = [
    { name: 'visible', visibility: 'visible', requests: [{ chars: 100 }], keepalive: [false] },
    { name: 'sent as the page goes', visibility: 'visible', requests: [{ chars: 100, options: { outlivesPage: true } }], keepalive: [true] },
    { name: 'hidden', visibility: 'hidden', requests: [{ chars: 100 }], keepalive: [true] },
    { name: 'hidden, larger than the room', visibility: 'hidden', requests: [{ chars: 70 * 1024 }], keepalive: [false] },
    { name: 'hidden, two that do not fit together', visibility: 'hidden', requests: [{ chars: 40 * 1024 }, { chars: 40 * 1024 }], keepalive: [true, false] },
    { name: 'an edit, visible', visibility: 'visible', requests: [{ chars: 100, cmd: 'edit_json' }], keepalive: [true] },
    { name: 'an edit larger than the room, visible', visibility: 'visible', requests: [{ chars: 70 * 1024, cmd: 'edit_json' }], keepalive: [false] },
  ];
  for (const c of cases) {
    visibility = c.visibility;
    sent.length = 0;
    const replies = c.requests.map(({ chars, options, cmd }) => write(chars, options, cmd));
    await settle();
    assert.deepEqual(sent.map((r) => r.keepalive), c.keepalive, c.name);
    await answerAll();
    await Promise.all(replies);
  }
  // Once answered, the room is free again.
  visibility = 'hidden';
  sent.length = 0;
  const reply = write(40 * 1024);
  await settle();
  assert.deepEqual(sent.map((r) => r.keepalive), [true]);
  await answerAll();
  await reply;
});
