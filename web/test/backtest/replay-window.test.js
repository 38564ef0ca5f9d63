import test from 'node:test';
import assert from 'node:assert/strict';
import {
  aggregateReplayBarsToCursor, backtestAppendCapacity, backtestWindowTarget, ensureTimeframeView, planBacktestRender,
  planBacktestWindowShift, planTimeframeChangeView, replayAggregationSpec, replayPlaybackAdvance, replaySourceCursorForTime,
} from '../../src/markets/replay/index.js';
import { packedBars } from './fixtures.js';

test('window size around the visible bars', () => {
  const cases = [[{ from: 0, to: 100 }, 380], [{ from: 0, to: 300 }, 440], [null, 380], [{ from: 10, to: 15 }, 380], [{ from: 0, to: 220 }, 380], [{ from: 0, to: 230 }, 392]];
  for (const [range, target] of cases) assert.equal(backtestWindowTarget(range), target, JSON.stringify(range));
  assert.equal(backtestAppendCapacity(380), 620);
});

test('stepping at the right edge appends up to 620 bars, then re-windows to the last 380', () => {
  const target = backtestWindowTarget({ from: 0, to: 100 });
  let length = 1000;
  let window = { start: 620, end: 999 };
  const held = [];
  for (let step = 0; step < 300; step += 1) {
    length += 1;
    const plan = planBacktestRender({ length, current: window, target });
    if (plan.action === 'append') window = { start: window.start, end: plan.to };
    else {
      assert.equal(plan.action, 'window');
      window = { start: plan.start, end: plan.start + target - 1 };
    }
    held.push(window.end - window.start + 1);
  }
  assert.equal(Math.max(...held), 620);
  const rewindow = held.indexOf(620) + 1;
  assert.equal(held[rewindow], 380);
  assert.equal(window.end, length - 1);
  assert.deepEqual(planBacktestRender({ length, current: window, target }), { action: 'update-last' });
  assert.deepEqual(planBacktestRender({ length: 0, window, target }), { action: 'empty' });
  assert.deepEqual(planBacktestRender({ length, current: window, target, force: true, requestedStart: -40 }), { action: 'window', start: 0 });
});

test('paging at the edges of the rendered window', () => {
  const target = 380;
  const window = { start: 1000, end: 1379 };
  const left = planBacktestWindowShift({ from: 10, to: 110 }, window, 2000, target);
  assert.deepEqual(left, { direction: 'left', start: 930, end: 1379 });
  const right = planBacktestWindowShift({ from: 250, to: 350 }, window, 2000, target);
  assert.deepEqual(right, { direction: 'right', start: 1240, end: 1619 });
  assert.equal(planBacktestWindowShift({ from: 150, to: 250 }, window, 2000, target), null);
  assert.equal(planBacktestWindowShift({ from: 250, to: 350 }, { start: 1620, end: 1999 }, 2000, target), null, 'present at the right end');
  const anchored = planTimeframeChangeView({ length: 5000, anchorIndex: 4000, width: 120, ratio: 0.75, target });
  assert.deepEqual(anchored, { requestedStart: 3910, range: { from: 3910, to: 4030 } });
});

test('5m → 1h → 5m reuses the 5m view without rebuilding it', () => {
  const start = Date.UTC(2024, 0, 8);
  const bars = packedBars(Array.from({ length: 3000 }, (_, i) => [start + i * 60_000, 1, 2, 0.5, 1.5]));
  const views = new Map();
  const five = replayAggregationSpec('5m', 'EURUSD');
  const hour = replayAggregationSpec('1h', 'EURUSD');
  const first = ensureTimeframeView(views, '5m', aggregateReplayBarsToCursor(bars, five, 2000));
  const firstData = first.data;
  first.windowStart = 20;
  ensureTimeframeView(views, '1h', aggregateReplayBarsToCursor(bars, hour, 2000));
  const again = ensureTimeframeView(views, '5m', aggregateReplayBarsToCursor(bars, five, 2000));
  assert.equal(again, first);
  assert.equal(again.data, firstData);
  assert.equal(again.windowStart, 20);
  const grown = ensureTimeframeView(views, '5m', aggregateReplayBarsToCursor(bars, five, 2600));
  assert.equal(grown, first);
  assert.equal(grown.data.length, 521);
  assert.deepEqual(grown.data.at(-1), { time: (start + 2600 * 60_000) / 1000, open: 1, high: 2, low: 0.5, close: 1.5 }, 'the newest bar, still forming');
  const back = ensureTimeframeView(views, '5m', aggregateReplayBarsToCursor(bars, five, 100));
  assert.notEqual(back, first);
  assert.equal(back.data.length, 21);
});

test('stepping and cursor look-ups', () => {
  assert.equal(replayPlaybackAdvance(60, 1), 60);
  assert.equal(replayPlaybackAdvance(1, 5), 1);
  const bars = packedBars([[60_000, 1, 1, 1, 1], [120_000, 1, 1, 1, 1], [240_000, 1, 1, 1, 1]]);
  assert.deepEqual([30, 60, 180, 240, 999].map((s) => replaySourceCursorForTime(bars, s)), [0, 0, 1, 2, 2]);
});
