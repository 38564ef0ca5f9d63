import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createMainDownloadRequester, NOT_ACKNOWLEDGED, REQUEST_ACK_EVENT, WINDOW_REQUEST_EVENT,
} from '../../../src/backtest/setup/window-requests.js';

function fakeBus() {
  const handlers = new Map();
  const sent = [];
  const timers = { pending: new Map(), next: 1 };
  const bus = {
    sent,
    handlers,
    listen: async (event, handler) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return () => handlers.set(event, handlers.get(event).filter((h) => h !== handler));
    },
    emit: async (event, payload) => {
      sent.push({ event, payload });
    },
    deliver: (event, payload) => (handlers.get(event) ?? []).forEach((h) => h({ payload })),
    timers: {
      setTimeout: (fn) => {
        const id = timers.next++;
        timers.pending.set(id, fn);
        return id;
      },
      clearTimeout: (id) => timers.pending.delete(id),
    },
    fireTimers: () => [...timers.pending.values()].forEach((fn) => fn()),
    pendingTimers: () => timers.pending.size,
  };
  return bus;
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

test('a request resolves on its own acknowledgement and leaves nothing behind', async () => {
  const bus = fakeBus();
  let n = 0;
  const request = createMainDownloadRequester({ ...bus, randomId: () => `r${++n}` });
  const answer = request('p1', '2024-03-01', 'XAUUSD');
  const again = request('p1', '2024-03-01', 'XAUUSD');
  await flush();
  assert.equal(bus.sent.length, 1, 'one request per profile, end and symbol at a time');
  assert.deepEqual(bus.sent[0], { event: WINDOW_REQUEST_EVENT, payload: { profileId: 'p1', requestedEnd: '2024-03-01', symbol: 'XAUUSD', requestId: 'r1' } });
  bus.deliver(REQUEST_ACK_EVENT, { requestId: 'other', profileId: 'p1' });
  bus.deliver(REQUEST_ACK_EVENT, { requestId: 'r1', profileId: 'p1' });
  await answer;
  await again;
  assert.equal(bus.pendingTimers(), 0);
  assert.equal(bus.handlers.get(REQUEST_ACK_EVENT).length, 0);
});

test('without an acknowledgement within 10 s the request fails with the message', async () => {
  const bus = fakeBus();
  const request = createMainDownloadRequester({ ...bus, randomId: () => 'r1' });
  const answer = request('p1', '2024-03-01', 'XAUUSD');
  await flush();
  bus.fireTimers();
  await assert.rejects(answer, (e) => e === NOT_ACKNOWLEDGED);
  assert.equal(bus.handlers.get(REQUEST_ACK_EVENT).length, 0);
  await flush();
  request('p1', '2024-03-01', 'XAUUSD');
  await flush();
  assert.equal(bus.sent.length, 2, 'a failed request can be sent again');
});
