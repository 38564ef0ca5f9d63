import test from 'node:test';
import assert from 'node:assert/strict';
import { appendNewerBars, createReplayChart } from '../../../src/markets/index.js';
import { packedBars } from '../fixtures.js';
import { fakeSeries, fakeViewport, minuteBars, minuteRows } from './fake-chart.js';

const START = Date.UTC(2024, 2, 4, 0, 0);

// What the series holds must always be the timeline's bars of the rendered window, in order.
function assertSeriesMatches(replay, series) {
  const { start, end } = replay.chart.window;
  assert.deepEqual(series.bars, replay.timeline().slice(start, end + 1).map((b) => ({ ...b })));
}

test('stepping at the right edge appends up to 620 bars, then re-windows to the last 380', () => {
  const series = fakeSeries();
  const replay = createReplayChart({ symbol: 'EURUSD', bars: minuteBars(3000, START), timeframe: '1m', series, viewport: fakeViewport({ from: 279, to: 379 }) });
  replay.applySourceCursor(999);
  assertSeriesMatches(replay, series);
  const held = [];
  for (let i = 0; i < 400; i += 1) {
    replay.step('1m');
    held.push(series.bars.length);
  }
  assertSeriesMatches(replay, series);
  assert.equal(Math.max(...held), 620);
  assert.equal(held[held.indexOf(620) + 1], 380);
  assert.equal(replay.chart.window.end, replay.timeline().length - 1, 'the present stays rendered');
});

test('a step advances by the playback timeframe and reports only forward moves to the engine', () => {
  const revealed = [];
  const replay = createReplayChart({ symbol: 'EURUSD', bars: minuteBars(500, START), timeframe: '15m', series: fakeSeries(), onReveal: (r) => revealed.push(r) });
  assert.equal(replay.nextStepCursor('1h'), 0, 'before the replay starts a step lands on the first bar');
  replay.applySourceCursor(100);
  assert.equal(replay.nextStepCursor('1h'), 160, 'the landing bar is known before the step');
  assert.equal(replay.sourceTime(160), (START + 160 * 60_000) / 1000);
  replay.step('1h');
  assert.equal(replay.chart.sourceCursor, 160);
  replay.applySourceCursor(50);
  replay.applySourceCursor(70);
  assert.deepEqual(revealed, [{ from: 0, to: 100, first: true }, { from: 101, to: 160, first: false }, { from: 51, to: 70, first: false }]);
  replay.applySourceCursor(499);
  assert.equal(replay.step('1m'), false, 'no progress at the last bar');
  assert.ok(replay.atEnd());
});

test('a move the engine stops at a bar (a position closed there) ends on that bar', () => {
  const series = fakeSeries();
  const replay = createReplayChart({
    symbol: 'EURUSD', bars: minuteBars(500, START), timeframe: '1m', series, onReveal: (r) => (r.first ? undefined : { stopAt: r.from + 2 }),
  });
  replay.applySourceCursor(100);
  assert.deepEqual(replay.applySourceCursor(115), { from: 101, to: 103, first: false });
  assert.equal(replay.chart.sourceCursor, 103);
  assert.equal(replay.presentTime(), (START + 103 * 60_000) / 1000);
  assert.equal(replay.timeline().at(-1).time, (START + 103 * 60_000) / 1000, 'no bar after the close is drawn');
  assertSeriesMatches(replay, series);
});

test('moving back and forth and switching timeframes keeps the series equal to the revealed timeline', () => {
  const series = fakeSeries();
  const viewport = fakeViewport({ from: 300, to: 400 });
  const replay = createReplayChart({ symbol: 'EURUSD', bars: minuteBars(6000, START), timeframe: '5m', series, viewport });
  for (const [action, value] of [['cursor', 4000], ['step', '1h'], ['tf', '1h'], ['cursor', 1200], ['tf', '5m'], ['step', '1m'], ['cursor', 5999], ['tf', '1D']]) {
    if (action === 'cursor') replay.applySourceCursor(value);
    else if (action === 'step') replay.step(value);
    else replay.setTimeframe(value);
    assertSeriesMatches(replay, series);
    const last = replay.timeline().at(-1);
    assert.ok(last.time * 1000 <= replay.bars.timeMs(replay.chart.sourceCursor), `${action} ${value}: nothing after the present`);
  }
});

test('5m → 1h → 5m reuses the 5m view and keeps the visible width', () => {
  const viewport = fakeViewport({ from: 200, to: 300 });
  const replay = createReplayChart({ symbol: 'EURUSD', bars: minuteBars(20_000, START), timeframe: '5m', series: fakeSeries(), viewport });
  replay.applySourceCursor(15_000);
  const view5m = replay.chart.view;
  const firstData = view5m.data;
  replay.setTimeframe('1h');
  assert.equal(Math.round(viewport.current.to - viewport.current.from), 100);
  replay.setTimeframe('5m');
  assert.equal(replay.chart.view, view5m);
  assert.equal(replay.chart.view.data, firstData, 'the timeline was kept, not rebuilt');
  assert.equal(Math.round(viewport.current.to - viewport.current.from), 100);
});

test('paging left loads at least 50 older bars and keeps the present rendered', () => {
  const series = fakeSeries();
  const viewport = fakeViewport({ from: 250, to: 350 });
  const replay = createReplayChart({ symbol: 'EURUSD', bars: minuteBars(5000, START), timeframe: '1m', series, viewport });
  replay.applySourceCursor(4000);
  const before = { ...replay.chart.window };
  const timeAtLeft = series.bars[10].time;
  viewport.setRange({ from: 10, to: 110 });
  assert.ok(replay.shiftWindow());
  assert.ok(before.start - replay.chart.window.start >= 50);
  assert.equal(replay.chart.window.end, before.end);
  assert.equal(series.bars[Math.round(viewport.current.from)].time, timeAtLeft, 'the visible times stay in place');
  assertSeriesMatches(replay, series);
});

test('appended candles extend the source without touching the revealed timeline or the present', () => {
  const bars = minuteBars(1000, START);
  const series = fakeSeries();
  const replay = createReplayChart({ symbol: 'EURUSD', bars, timeframe: '5m', series });
  replay.applySourceCursor(999);
  const shown = replay.timeline().length;
  assert.equal(replay.step('1m'), false, 'the last bar so far');
  const more = packedBars(minuteRows(1200, START).slice(990));
  assert.equal(appendNewerBars(bars, more), 200, 'only bars after the last one');
  assert.equal(replay.timeline().length, shown);
  assert.equal(replay.chart.sourceCursor, 999);
  assert.ok(replay.step('15m'));
  assert.equal(replay.chart.sourceCursor, 1014);
  assert.deepEqual(series.bars, replay.timeline().slice(replay.chart.window.start).map((b) => ({ ...b })));
});
