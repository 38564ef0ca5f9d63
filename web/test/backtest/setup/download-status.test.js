import test from 'node:test';
import assert from 'node:assert/strict';
import {
  applyProgressToStatus, backtestDownloadKey, coveredThrough, createWindowedStatus, marketCovers, newerStatus,
  settledAtStartup, stampStatus, statusOwnerError, windowedFromLegacy,
} from '../../../src/backtest/setup/download-status.js';

const windowed = (overrides = {}) => ({
  ...createWindowedStatus({
    profileId: 'p1', automatic: true, sessionStart: '2024-01-01', historyFrom: '2023-12-18',
    endDate: '2024-06-30', requestedEnd: '2024-02-29', symbols: ['XAUUSD', 'EURUSD'],
  }),
  ...overrides,
});

test('a new windowed status has every market waiting and nothing held', () => {
  const s = windowed();
  assert.equal(backtestDownloadKey('p1'), 'backtest_download_p1');
  assert.equal(s.startDate, '2023-12-18');
  assert.deepEqual(s.priority, ['XAUUSD', 'EURUSD']);
  assert.deepEqual(Object.keys(s.markets), ['XAUUSD', 'EURUSD']);
  assert.equal(s.markets.EURUSD.phase, 'waiting');
  assert.equal(coveredThrough(s, 'XAUUSD'), null);
  s.markets.XAUUSD.ranges = [{ from: '2023-12-18', to: '2024-03-01' }];
  assert.equal(marketCovers(s, 'XAUUSD', '2024-02-29'), true);
  s.markets.EURUSD.ranges = [{ from: '2023-12-19', to: '2024-03-01' }];
  assert.equal(marketCovers(s, 'EURUSD', '2024-02-29'), false, 'coverage must run from historyFrom');
});

test('saving raises the revision above both the object and the stored copy', () => {
  const cases = [[0, undefined, 1], [4, 2, 5], [2, 9, 10], [undefined, null, 1]];
  for (const [own, stored, expected] of cases) {
    const s = stampStatus({ revision: own }, stored, Date.UTC(2024, 0, 1));
    assert.equal(s.revision, expected);
    assert.equal(s.updatedAt, '2024-01-01T00:00:00.000Z');
  }
});

test('the higher revision wins; on a tie the later save; another profile never replaces', () => {
  const at = (revision, updatedAt, profileId = 'p1') => ({ profileId, revision, updatedAt });
  const cases = [
    ['received is newer', at(3, 'b'), at(4, 'a'), 'received'],
    ['live is newer', at(5, 'a'), at(4, 'z'), 'live'],
    ['tie, live saved later', at(4, '2024-01-02'), at(4, '2024-01-01'), 'live'],
    ['tie, received saved later', at(4, '2024-01-01'), at(4, '2024-01-02'), 'received'],
    ['exact tie keeps the received copy', at(4, 'x'), at(4, 'x'), 'received'],
    ['other profile cached', at(9, 'z', 'p2'), at(1, 'a'), 'received'],
  ];
  for (const [name, live, received, expected] of cases) {
    assert.equal(newerStatus(live, received), expected === 'live' ? live : received, name);
  }
  assert.equal(statusOwnerError({ profileId: 'p2' }, 'p1'), 'Historical download status belongs to a different profile.');
  assert.equal(statusOwnerError({ profileId: 'p1' }, 'p1'), '');
});

test('start-up settling of interrupted statuses', () => {
  const legacy = { profileId: 'p1', phase: 'downloading', markets: { A: { phase: 'downloading' }, B: { phase: 'retrying' }, C: { phase: 'complete' } } };
  const cases = [
    ['windowed downloading', windowed({ phase: 'downloading' }), {}, 'queued'],
    ['windowed preparing', windowed({ phase: 'preparing' }), {}, 'queued'],
    ['windowed paused stays', windowed({ phase: 'paused' }), {}, null],
    ['windowed ready stays', windowed({ phase: 'ready' }), {}, null],
    ['complete stays', windowed({ phase: 'complete' }), {}, null],
    ['needing attention stays', windowed({ phase: 'needs-attention' }), {}, null],
    ['a creation in progress stays', windowed({ phase: 'downloading' }), { creating: true }, null],
    ['legacy pauses', legacy, {}, 'paused'],
  ];
  for (const [name, status, context, expected] of cases) {
    const settled = settledAtStartup(status, context);
    assert.equal(settled?.phase ?? null, expected, name);
  }
  assert.deepEqual(Object.values(settledAtStartup(legacy).markets).map((m) => m.phase), ['paused', 'paused', 'complete']);
});

test('an older status becomes windowed with only the days it really held', () => {
  const legacy = {
    profileId: 'p1', startDate: '2024-01-01', endDate: '2024-03-31', phase: 'paused', revision: 7, updatedAt: 'u',
    markets: { XAUUSD: { phase: 'paused', through: '2024-01-30' }, EURUSD: { phase: 'waiting', through: null, ranges: [{ from: '2024-02-01', to: '2024-02-10' }] } },
  };
  const s = windowedFromLegacy(legacy, {
    historyFrom: '2023-12-18', automatic: false, endDate: '2024-03-31', requestedEnd: '2024-02-29', symbols: ['XAUUSD', 'EURUSD'],
  });
  assert.equal(s.windowed, true);
  assert.equal(s.revision, 7);
  assert.deepEqual(s.markets.XAUUSD.ranges, [{ from: '2024-01-01', to: '2024-01-30' }]);
  assert.equal(s.markets.XAUUSD.through, null, 'the 14 days before the start were never fetched');
  assert.deepEqual(s.markets.EURUSD.ranges, [{ from: '2024-02-01', to: '2024-02-10' }]);
  assert.equal(s.markets.EURUSD.phase, 'waiting');
});

const series = { symbol: 'XAUUSD', priceType: 'mid', profileId: 'p1' };

test('progress events set the running market retrying or downloading, once', () => {
  const s = windowed({ phase: 'downloading', currentSymbol: 'XAUUSD' });
  assert.equal(applyProgressToStatus(s, { ...series, stage: 'retrying', currentDate: 'Retry 2 in 4 s' }), true);
  assert.equal(s.markets.XAUUSD.phase, 'retrying');
  assert.equal(s.markets.XAUUSD.detail, 'Retry 2 in 4 s');
  assert.equal(applyProgressToStatus(s, { ...series, stage: 'retrying', currentDate: 'Retry 2 in 4 s' }), false);
  assert.equal(applyProgressToStatus(s, { ...series, stage: 'downloading', currentDate: '2024-01-02' }), true);
  assert.equal(s.markets.XAUUSD.phase, 'downloading');
  s.phase = 'paused';
  assert.equal(applyProgressToStatus(s, { ...series, stage: 'retrying' }), false, 'a paused status is left alone');
});

test('progress of another profile or market leaves the status alone', () => {
  const retrying = { ...series, stage: 'retrying', currentDate: '2024-01-05 BID · attempt 2/3 in 2s' };
  for (const [name, progress] of [
    ['another profile', { ...retrying, profileId: 'p2' }],
    ['no profile (a trade update)', { ...retrying, profileId: null }],
    ['another market', { ...retrying, symbol: 'EURUSD' }],
    ['an event naming no series', { stage: 'retrying', currentDate: 'x' }],
  ]) {
    const s = windowed({ phase: 'downloading', currentSymbol: 'XAUUSD' });
    assert.equal(applyProgressToStatus(s, progress), false, name);
    assert.equal(s.markets.XAUUSD.phase, 'waiting', name);
  }
  const indices = windowed({ phase: 'downloading', currentSymbol: 'US30', symbols: ['US30'] });
  indices.markets.US30 = { phase: 'downloading', detail: '' };
  assert.equal(applyProgressToStatus(indices, { ...retrying, symbol: 'USA30IDXUSD' }), true, 'matched by the feed code');
});
