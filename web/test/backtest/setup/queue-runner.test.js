import test from 'node:test';
import assert from 'node:assert/strict';
import { createDownloadQueue } from '../../../src/backtest/setup/queue-runner.js';
import { windowedStatusFor } from '../../../src/backtest/setup/queue-plan.js';
import { createdBacktestFields } from '../../../src/backtest/setup/profile-setup.js';
import { stampStatus } from '../../../src/backtest/setup/download-status.js';
import { downloadDetailsLines } from '../../../src/backtest/setup/status-text.js';
import { addDays, daysBetween } from '../../../src/backtest/setup/days.js';
import { HostError } from '../../../src/platform/host-error.js';

const LATEST = '2026-12-13';
const NOW = Date.UTC(2026, 11, 14, 12);

/** A host that keeps the shared cache as feed code → set of days; downloads can be held or made to fail. */
function fakeHost({ fail = () => null, unpublished = [] } = {}) {
  const cache = new Map();
  const calls = [];
  const held = [];
  const host = { calls, held, holdDownloads: false, cache };
  const daysOf = (code) => {
    if (!cache.has(code)) cache.set(code, new Set());
    return cache.get(code);
  };
  host.store = (code, from, to) => {
    for (let d = from; d <= to; d = addDays(d, 1)) daysOf(code).add(d);
  };
  host.call = async (command, args) => {
    calls.push({ command, args });
    if (command === 'cached_dukascopy_days') {
      return [...daysOf(args.symbol)].filter((d) => d >= args.fromDate && d <= args.toDate).sort();
    }
    if (command === 'download_dukascopy_m1') {
      if (host.holdDownloads) await new Promise((resolve, reject) => held.push({ resolve, reject }));
      const error = fail(args);
      if (error) throw error;
      host.store(args.symbol, args.fromDate, args.toDate);
      // A day the feed publishes nothing for is never stored and always reported missing.
      const missingDays = unpublished.filter((d) => d >= args.fromDate && d <= args.toDate);
      for (const d of missingDays) daysOf(args.symbol).delete(d);
      return { missingDays };
    }
    return null;
  };
  host.downloads = () => calls.filter((c) => c.command === 'download_dukascopy_m1').map((c) => c.args);
  return host;
}

function setup(host, { markets = ['XAUUSD', 'EURUSD'], clock = { t: NOW } } = {}) {
  const state = createdBacktestFields({ name: 'P', startDate: '2024-01-01', periodMode: 'automatic', markets }, { latestDay: LATEST });
  const status = windowedStatusFor('p1', state, { latestDay: LATEST });
  const saved = [];
  const toasts = [];
  let busyFlag = false;
  const queue = createDownloadQueue({
    call: host.call,
    now: () => clock.t,
    yieldToPage: () => Promise.resolve(),
    save: async (s, completedSymbol) => {
      stampStatus(s, saved.at(-1)?.status.revision, clock.t);
      saved.push({ status: structuredClone(s), completedSymbol });
    },
    busy: { running: () => busyFlag, set: (v) => { busyFlag = v; } },
    needsAttention: (id, symbol, text) => toasts.push(text),
  });
  return { state, status, saved, toasts, queue, clock, busy: () => busyFlag };
}

async function waitFor(condition) {
  for (let i = 0; i < 10_000 && !condition(); i += 1) await new Promise((resolve) => setImmediate(resolve));
  assert.ok(condition(), 'condition not reached');
}

test('a new automatic profile: first requests inside 2023-12-18…2024-02-29, ≤ 7 days each, no day twice, first market opens the chart', async () => {
  const host = fakeHost();
  host.store('EURUSD', '2024-01-10', '2024-01-12'); // already in the shared cache
  const { status, queue, saved, busy } = setup(host);
  let firstAt = null;
  await queue.runQueue(status, {
    onFirst: (symbol) => {
      firstAt = { symbol, downloads: host.downloads().length };
    },
  });
  const downloads = host.downloads();
  const seen = new Set(['EURUSD|2024-01-10', 'EURUSD|2024-01-11', 'EURUSD|2024-01-12']);
  for (const d of downloads) {
    assert.ok(d.fromDate >= '2023-12-18' && d.toDate <= '2024-02-29', `${d.fromDate}…${d.toDate}`);
    assert.ok(daysBetween(d.fromDate, d.toDate) < 7, `${d.fromDate}…${d.toDate}`);
    assert.deepEqual([d.priceType, d.profileId, d.forceRedownload], ['mid', 'p1', false]);
    for (let day = d.fromDate; day <= d.toDate; day = addDays(day, 1)) {
      assert.ok(!seen.has(`${d.symbol}|${day}`), `${d.symbol} ${day} twice`);
      seen.add(`${d.symbol}|${day}`);
    }
  }
  assert.equal(seen.size, 2 * (daysBetween('2023-12-18', '2024-02-29') + 1));
  assert.equal(firstAt.symbol, 'XAUUSD');
  assert.ok(downloads.slice(firstAt.downloads).some((d) => d.symbol === 'EURUSD'), 'the second market keeps downloading after the chart opens');
  assert.ok(!downloads.slice(0, firstAt.downloads).some((d) => d.symbol === 'EURUSD'));
  assert.equal(status.phase, 'ready');
  assert.equal(busy(), false);
  assert.ok(saved.some((s) => s.completedSymbol === 'XAUUSD'));
  assert.ok(saved.every((s, i) => i === 0 || s.status.revision === saved[i - 1].status.revision + 1));
});

test('every host call names the feed code, never the display symbol', async () => {
  const host = fakeHost();
  const { status, queue } = setup(host, { markets: ['US500'] });
  await queue.runQueue(status);
  assert.ok(host.calls.length > 2);
  for (const c of host.calls.filter((x) => x.args.symbol !== undefined)) assert.equal(c.args.symbol, 'USA500IDXUSD', c.command);
  assert.equal(status.markets.US500.through, '2024-02-29');
});

test('another download running: the queue waits as "queued" and calls nothing', async () => {
  const host = fakeHost();
  const { status } = setup(host);
  const blocked = createDownloadQueue({ call: host.call, now: () => NOW, save: async () => {}, busy: { running: () => true, set() {} } });
  await blocked.runQueue(status);
  assert.equal(status.phase, 'queued');
  assert.deepEqual(host.calls, []);
});

test('pause stops the request in flight and the queue; resume carries on', async () => {
  const host = fakeHost();
  const { status, queue } = setup(host, { markets: ['XAUUSD'] });
  host.holdDownloads = true;
  const running = queue.runQueue(status);
  await waitFor(() => host.held.length === 1);
  assert.equal(await queue.pause(status), true);
  assert.deepEqual(host.calls.at(-1), { command: 'cancel_dukascopy_download', args: {} }, 'only a creation cancel names a profile');
  host.held.shift().reject('Download cancelled. Every completed day remains saved and can be resumed later.');
  await running;
  assert.equal(status.phase, 'paused');
  assert.equal(status.markets.XAUUSD.phase, 'paused');
  assert.equal(status.markets.XAUUSD.error, '');
  assert.equal(queue.poll(status), false, 'the poll leaves a paused profile alone');
  const count = host.downloads().length;
  host.holdDownloads = false;
  assert.equal(await queue.resume(status), '');
  await waitFor(() => !queue.isRunning('p1'));
  assert.ok(host.downloads().length > count);
  assert.equal(status.phase, 'ready');
  assert.equal(status.markets.XAUUSD.through, '2024-02-29');
});

test('a failing segment needs attention and is not requested again for 15 s', async () => {
  let failing = true;
  const host = fakeHost({ fail: (args) => (args.symbol === 'EURUSD' && failing ? new Error('Dukascopy answered 503') : null) });
  const clock = { t: NOW };
  const { status, queue, toasts } = setup(host, { clock });
  await queue.runQueue(status);
  assert.equal(status.phase, 'needs-attention');
  assert.equal(status.markets.EURUSD.phase, 'needs-attention');
  assert.equal(status.markets.EURUSD.error, 'Market data server answered 503');
  assert.equal(status.markets.XAUUSD.through, '2024-02-29');
  assert.deepEqual(toasts, ['EURUSD needs attention. Completed market data remains available; open Download details to resume.']);
  const eurusd = () => host.downloads().filter((d) => d.symbol === 'EURUSD').length;
  assert.equal(eurusd(), 1);

  clock.t += 5_000;
  assert.equal(queue.poll(status), false, 'the 5-second poll skips a profile needing attention');
  clock.t += 9_999;
  await queue.runQueue(status); // e.g. the chart loading again
  assert.equal(eurusd(), 1, 'held for 15 s');
  assert.equal(status.phase, 'needs-attention');

  failing = false;
  clock.t += 1;
  await queue.runQueue(status);
  assert.ok(eurusd() > 1);
  assert.equal(status.phase, 'ready');
  assert.equal(status.markets.EURUSD.through, '2024-02-29');
});

test('a day the feed publishes nothing for is asked once more, then a closed day named once in the market\'s status', async () => {
  const host = fakeHost({ unpublished: ['2024-01-15'] });
  const { status, queue } = setup(host, { markets: ['EURUSD'] });
  await queue.runQueue(status);
  assert.equal(status.phase, 'ready');
  assert.equal(status.markets.EURUSD.error, '');
  assert.equal(status.markets.EURUSD.through, '2024-02-29');
  assert.deepEqual(status.markets.EURUSD.noData, ['2024-01-15']);
  const askedFor = (day) => host.downloads().filter((d) => d.fromDate <= day && d.toDate >= day);
  assert.equal(askedFor('2024-01-15').length, 2, 'the segment, then the day once more');
  assert.deepEqual(askedFor('2024-01-15')[1], { ...askedFor('2024-01-15')[0], fromDate: '2024-01-15', toDate: '2024-01-15' });
  const line = downloadDetailsLines(status).lines[0].text;
  assert.equal(line.split('no data published for 2024-01-15').length, 2, line);
  assert.equal(queue.poll(status), false, 'nothing is left to fetch');
  await queue.runQueue(status);
  assert.equal(askedFor('2024-01-15').length, 2, 'the closed day is not asked for again');
});

test('a download the host refuses as busy (another window downloads) leaves the market waiting, queued for the poll', async () => {
  let busyHost = true;
  const refusal = 'Historical market data is already being downloaded or changed. Wait for it to finish and try again.';
  const host = fakeHost({ fail: () => (busyHost ? new HostError(refusal, 'busy') : null) });
  const clock = { t: NOW };
  const { status, queue, toasts } = setup(host, { markets: ['XAUUSD'], clock });
  await queue.runQueue(status);
  assert.equal(status.phase, 'queued');
  assert.equal(status.markets.XAUUSD.phase, 'waiting');
  assert.equal(status.markets.XAUUSD.error, '');
  assert.deepEqual(toasts, [], 'nothing needs attention');

  busyHost = false;
  clock.t += 5_000;
  assert.ok(queue.poll(status), 'the 5-second poll takes it up again');
  await waitFor(() => !queue.isRunning('p1'));
  assert.equal(status.phase, 'ready');
  assert.equal(status.markets.XAUUSD.through, '2024-02-29');
});

test('the same text without the busy code is a failure like any other', async () => {
  const refusal = 'Historical market data is already being downloaded or changed. Wait for it to finish and try again.';
  const host = fakeHost({ fail: () => new HostError(refusal, 'failed') });
  const { status, queue } = setup(host, { markets: ['XAUUSD'] });
  await queue.runQueue(status);
  assert.equal(status.phase, 'needs-attention');
  assert.equal(status.markets.XAUUSD.error, refusal);
});

test('an explicit resume retries a failed market at once', async () => {
  let failing = true;
  const host = fakeHost({ fail: () => (failing ? 'Dukascopy timeout' : null) });
  const { status, queue } = setup(host, { markets: ['XAUUSD'] });
  await queue.runQueue(status);
  assert.equal(status.phase, 'needs-attention');
  failing = false;
  await queue.resume(status);
  await waitFor(() => !queue.isRunning('p1'));
  assert.equal(status.phase, 'ready');
});

test('extension as the replay nears the window end, and chart requests', async () => {
  const host = fakeHost();
  const { status, queue } = setup(host, { markets: ['XAUUSD'] });
  await queue.runQueue(status);
  assert.equal(await queue.extend(status, Date.UTC(2024, 1, 14, 15) / 1000), null);
  assert.equal(await queue.extend(status, Date.UTC(2024, 1, 15, 15) / 1000), '2024-04-29');
  await waitFor(() => !queue.isRunning('p1') && status.markets.XAUUSD.through === '2024-04-29');
  assert.equal(status.phase, 'ready');
  assert.equal(await queue.handleWindowRequest(status, { requestedEnd: '2024-05-10', symbol: 'XAUUSD' }), true);
  await waitFor(() => !queue.isRunning('p1') && status.markets.XAUUSD.through === '2024-05-10');
  status.phase = 'paused';
  assert.equal(await queue.handleWindowRequest(status, { requestedEnd: '2024-06-10' }), false);
});

test('cancelling a creation names the profile to the host', async () => {
  const host = fakeHost();
  const { status, queue } = setup(host);
  const answer = await queue.cancelCreation(status);
  assert.deepEqual(host.calls.at(-1), { command: 'cancel_dukascopy_download', args: { profileId: 'p1' } });
  assert.deepEqual(answer, { running: false, error: '' });
  assert.equal(status.phase, 'paused');
});
