import test from 'node:test';
import assert from 'node:assert/strict';
import {
  applyWindowRequest, extensionTarget, finishedPhase, nextRequest, pollWanted, pullBackRequestedEnd, reconcileMarket,
  requestExtension, incompleteSegmentError, windowedStatusFor, markSegmentFailed, markPaused, candleReadArgs,
} from '../../../src/backtest/setup/queue-plan.js';
import { createdBacktestFields } from '../../../src/backtest/setup/profile-setup.js';

const LATEST = '2026-12-13';

function newProfile(overrides = {}) {
  const form = { name: 'Gold', startDate: '2024-01-01', periodMode: 'automatic', markets: ['XAUUSD', 'EURUSD'], ...overrides };
  const state = createdBacktestFields(form, { latestDay: LATEST });
  return { state, status: windowedStatusFor('p1', state, { latestDay: LATEST }) };
}

test('a new automatic profile starting 2024-01-01 first wants 2023-12-18 through 2024-02-29', () => {
  const { status } = newProfile();
  assert.equal(status.historyFrom, '2023-12-18');
  assert.equal(status.requestedEnd, '2024-02-29');
  assert.equal(status.endDate, LATEST);
  assert.deepEqual(nextRequest(status), { symbol: 'XAUUSD', from: '2023-12-18', to: '2023-12-24' });
  const custom = newProfile({ periodMode: 'custom', endDate: '2024-01-20' }).status;
  assert.equal(custom.requestedEnd, '2024-01-20');
});

test('extension: 14 days before requestedEnd moves it 60 days on, never past the session end', () => {
  const cases = [
    ['replay at 2024-02-15', '2024-02-15', '2024-12-31', '2024-04-29'],
    ['replay at 2024-02-14', '2024-02-14', '2024-12-31', null],
    ['session end is earlier', '2024-02-20', '2024-03-10', '2024-03-10'],
    ['already at the session end', '2024-02-28', '2024-02-29', null],
  ];
  for (const [name, replayDay, endDate, expected] of cases) {
    const { status } = newProfile();
    Object.assign(status, { automatic: false, endDate, requestedEnd: '2024-02-29' });
    assert.equal(extensionTarget(status, replayDay), expected, name);
  }
  for (const phase of ['paused', 'needs-attention']) {
    const { status } = newProfile();
    status.phase = phase;
    assert.equal(extensionTarget(status, '2024-02-20'), null, phase);
  }
});

test('requestExtension queues the new target after the automatic end follows the latest day', () => {
  const { status } = newProfile({ startDate: '2026-10-01' });
  assert.equal(status.endDate, LATEST);
  status.requestedEnd = '2026-11-29';
  const replay = Date.UTC(2026, 10, 20, 15) / 1000;
  assert.equal(requestExtension(status, replay, '2026-12-20'), '2026-12-20');
  assert.equal(status.endDate, '2026-12-20');
  assert.equal(status.phase, 'queued');
});

test('an active automatic profile pulls an overly far window back to the replay day + 59', () => {
  const { status } = newProfile();
  status.requestedEnd = '2024-06-30';
  assert.equal(pullBackRequestedEnd(status, '2024-02-01'), true);
  assert.equal(status.requestedEnd, '2024-03-31');
  assert.equal(pullBackRequestedEnd(status, '2024-02-01'), false);
});

test('chart window requests raise the target, move the market first, and are refused when stopped', () => {
  const { status } = newProfile({ periodMode: 'custom', endDate: '2024-03-15' });
  assert.equal(applyWindowRequest(status, { requestedEnd: '2024-05-01', symbol: 'EURUSD' }, LATEST), true);
  assert.equal(status.requestedEnd, '2024-03-15', 'never beyond the session end');
  assert.deepEqual(status.priority, ['EURUSD', 'XAUUSD']);
  assert.equal(applyWindowRequest(status, { requestedEnd: '2024-01-05' }, LATEST), true);
  assert.equal(status.requestedEnd, '2024-03-15', 'a request never lowers the target');
  for (const phase of ['paused', 'needs-attention']) {
    status.phase = phase;
    assert.equal(applyWindowRequest(status, { requestedEnd: '2024-03-15' }, LATEST), false, phase);
  }
});

test('the poll skips statuses that are paused or need attention', () => {
  const cases = [['queued', true], ['ready', true], ['downloading', true], ['paused', false], ['needs-attention', false]];
  for (const [phase, expected] of cases) {
    const { status } = newProfile();
    status.phase = phase;
    assert.equal(pollWanted(status), expected, phase);
  }
  const { status } = newProfile();
  for (const m of Object.values(status.markets)) m.ranges = [{ from: '2023-12-18', to: '2024-02-29' }];
  assert.equal(pollWanted(status), false, 'nothing left to fetch');
});

test('held markets are skipped until their hold ends', () => {
  const { status } = newProfile();
  const heldUntil = new Map([['XAUUSD', 15_000]]);
  assert.equal(nextRequest(status, { heldUntil, now: 14_999 }).symbol, 'EURUSD');
  assert.equal(nextRequest(status, { heldUntil, now: 15_000 }).symbol, 'XAUUSD');
  status.markets.EURUSD.ranges = [{ from: '2023-12-18', to: '2024-02-29' }];
  assert.equal(nextRequest(status, { heldUntil, now: 0 }), null);
  status.markets.XAUUSD.detail = 'attempt 3/3 in 4s';
  markSegmentFailed(status, 'XAUUSD', 'boom');
  assert.equal(finishedPhase(status), 'needs-attention');
  assert.equal(status.markets.XAUUSD.detail, '', 'no retry note outlives the final failure');
});

test('reconciling with the cache moves through and readiness', () => {
  const { status } = newProfile();
  const days = [];
  for (let d = new Date(Date.UTC(2023, 11, 18)); d <= new Date(Date.UTC(2024, 1, 29)); d.setUTCDate(d.getUTCDate() + 1)) {
    days.push(d.toISOString().slice(0, 10));
  }
  status.markets.XAUUSD.error = 'old';
  assert.equal(reconcileMarket(status, 'XAUUSD', days), true);
  assert.equal(status.markets.XAUUSD.through, '2024-02-29');
  assert.equal(status.markets.XAUUSD.phase, 'ready');
  assert.equal(status.markets.XAUUSD.error, '');
  assert.equal(reconcileMarket(status, 'XAUUSD', days), false);
  assert.equal(reconcileMarket(status, 'EURUSD', ['2024-01-02', '2024-01-03']), false, 'a run not from historyFrom moves nothing');
  assert.deepEqual(status.markets.EURUSD.ranges, [{ from: '2024-01-02', to: '2024-01-03' }]);
});

test('download replies without or with missing days are incomplete', () => {
  const cases = [
    [{ missingDays: [] }, ''],
    [{}, 'Market data is incomplete for 2024-01-01–2024-01-07. Missing: '],
    [{ missingDays: ['2024-01-02', '2024-01-03', '2024-01-04', '2024-01-05'] }, 'Market data is incomplete for 2024-01-01–2024-01-07. Missing: 2024-01-02, 2024-01-03, 2024-01-04'],
  ];
  for (const [reply, expected] of cases) assert.equal(incompleteSegmentError(reply, '2024-01-01', '2024-01-07'), expected);
});

test('pausing: a ready or complete status is not paused', () => {
  for (const [phase, expected] of [['downloading', true], ['queued', true], ['ready', false], ['complete', false]]) {
    const { status } = newProfile();
    status.phase = phase;
    status.currentSymbol = 'XAUUSD';
    assert.equal(markPaused(status), expected, phase);
    if (expected) assert.equal(status.markets.XAUUSD.phase, 'paused');
  }
});

test('a chart reads mid candles by feed code over the covered days', () => {
  const { status } = newProfile({ markets: ['US500'] });
  assert.equal(candleReadArgs(status, 'US500'), null);
  status.markets.US500.ranges = [{ from: '2023-12-18', to: '2024-01-31' }];
  assert.deepEqual(candleReadArgs(status, 'US500'), {
    symbol: 'USA500IDXUSD', priceType: 'mid', fromMs: Date.UTC(2023, 11, 18), toMs: Date.UTC(2024, 0, 31, 23, 59, 59), profileId: 'p1',
  });
});
