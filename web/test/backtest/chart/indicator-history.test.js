import test from 'node:test';
import assert from 'node:assert/strict';

import {
  INDICATOR_HISTORY_UNAVAILABLE_TEXT, INDICATOR_HISTORY_WAITING_TEXT, indicatorHistoryStatus,
} from '../../../src/backtest/replay-model/replay-gating.js';
import { createMinuteFeed } from '../../../src/backtest/tools/minute-feed.js';
import { packedBars } from '../fixtures.js';

const at = (day) => Date.parse(`${day}T15:00:00Z`) / 1000;
const restoring = (ranges) => ({ restoreWindow: { from: '2024-01-02', to: '2024-03-29' }, markets: { US30: { ranges } } });

test('the studies wait for history from the session start through the present while a restore is pending', () => {
  const cases = [
    ['no restore window', {}, at('2024-02-01'), true],
    ['no status', null, at('2024-02-01'), true],
    ['held from the start through the present', restoring([{ from: '2024-01-02', to: '2024-02-10' }]), at('2024-02-01'), true],
    ['the present lies beyond what is held', restoring([{ from: '2024-01-02', to: '2024-01-20' }]), at('2024-02-01'), false],
    ['a gap after the start', restoring([{ from: '2024-01-10', to: '2024-02-10' }]), at('2024-02-01'), false],
    ['another market only', { ...restoring([]), markets: { EURUSD: { ranges: [{ from: '2024-01-02', to: '2024-03-29' }] } } }, at('2024-02-01'), false],
  ];
  for (const [name, status, present, ready] of cases) {
    assert.deepEqual(indicatorHistoryStatus(status, 'US30', { startDate: '2024-01-02', presentSeconds: present }),
      { ready, message: ready ? '' : INDICATOR_HISTORY_WAITING_TEXT }, name);
  }
  assert.deepEqual(indicatorHistoryStatus({}, 'US30', { startDate: '2024-01-02', presentSeconds: null }),
    { ready: false, message: INDICATOR_HISTORY_UNAVAILABLE_TEXT });
});

test('the one-minute feed grows with the present and starts again when the bars change or the present goes back', () => {
  const rows = Array.from({ length: 10 }, (_, i) => [Date.UTC(2024, 0, 2, 15, i), i, i + 1, i - 1, i + 0.5]);
  const bars = packedBars(rows);
  const feed = createMinuteFeed();
  const first = feed(bars, 3);
  assert.deepEqual(first.map((c) => c.time), rows.slice(0, 4).map((b) => b[0] / 1000));
  assert.deepEqual(first[2], { time: rows[2][0] / 1000, open: 2, high: 3, low: 1, close: 2.5 });
  const grown = feed(bars, 6);
  assert.equal(grown, first, 'the same array, appended');
  assert.equal(grown.length, 7);
  assert.equal(feed(bars, 2).length, 3, 'a step back starts again');
  assert.equal(feed(packedBars(rows), 9).length, 10);
  assert.deepEqual(feed(bars, null), []);
});
