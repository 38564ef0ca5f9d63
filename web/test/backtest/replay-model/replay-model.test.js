import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createBacktestSession, createReplayModel, OTHER_WINDOW_AHEAD_TEXT,
} from '../../../src/backtest/replay-model/index.js';
import { createBacktestEngine } from '../../../src/backtest/engine/index.js';
import { createReplayChart } from '../../../src/markets/index.js';
import { backtestState, packedBars, T0 } from '../fixtures.js';
import { fakeSeries, fakeViewport } from '../chart/fake-chart.js';

// Flat minutes of XAUUSD from T0; the minute `spikeAt` reaches 103.
const minutes = (count, spikeAt = -1) => Array.from({ length: count }, (_, i) => [(T0 + i * 60) * 1000, 100, i === spikeAt ? 103 : 100.2, 99.8, 100]);

// One workspace's replay as the view wires it: its own store of the state, the replay chart whose
// forward moves go through the model, and the session's engine, which pauses through the model.
function workspaceReplay(rows, state = backtestState()) {
  const store = { state };
  const heard = { told: [], stops: 0 };
  const model = createReplayModel({
    profileId: 'p_test',
    symbol: 'xauusd',
    state: () => store.state,
    write: (changes) => {
      store.state = { ...store.state, ...changes };
    },
    stopPlayback: () => {
      heard.stops += 1;
    },
    tell: (text) => heard.told.push(text),
  });
  const replay = createReplayChart({
    symbol: 'XAUUSD', bars: packedBars(rows), timeframe: '1m', series: fakeSeries(), viewport: fakeViewport(), onReveal: (move) => model.reveal(move),
  });
  model.showReplay(replay);
  model.session = createBacktestSession({
    createEngine: (ports) => createBacktestEngine(store.state, {
      profileId: 'p_test',
      now: () => Date.UTC(2026, 0, 1),
      currentCandle: () => replay.currentCandle(),
      ports: { ...ports, pauseAtPositionClose: (closed) => model.pauseAtClose(closed) },
    }),
    loadBars: async () => [],
    timers: { setTimer: () => 0, clearTimer: () => {} },
  });
  model.engine = model.session.engine;
  return { store, model, replay, heard };
}

test('two workspaces made one after the other share nothing: a step, a pause and a load in one leave the other as it was', () => {
  const first = workspaceReplay(minutes(60, 12));
  const second = workspaceReplay(minutes(60, 12));
  first.replay.applySourceCursor(5);
  assert.ok(first.model.engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 102 }));
  first.replay.applySourceCursor(30);
  first.model.beginLoad();

  assert.equal(first.model.shows().present, T0 + 12 * 60, 'the first stopped on its close');
  assert.match(first.model.pausedText(), /^Paused/);
  assert.equal(first.model.shows().loading, true);
  assert.equal(first.store.state.replayCursorTime, T0 + 12 * 60);

  assert.deepEqual(second.model.shows(), {
    mounted: true, loading: false, symbol: 'XAUUSD', present: null, timeframe: '1m', window: second.replay.chart.window, rendered: 0,
  });
  assert.equal(second.model.pausedText(), '');
  assert.equal(second.store.state.replayCursorTime, null);
  assert.equal(second.model.engine.state.positions.length, 0);
  assert.equal(second.model.loadToken, 0);
});

test('a move that reveals a full close stops on the close\'s minute, and the exit screenshot\'s outcome is told for that close only', () => {
  const { model, replay, store } = workspaceReplay(minutes(60, 12));
  replay.applySourceCursor(5);
  model.engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 102 });
  replay.applySourceCursor(30);
  assert.equal(replay.chart.sourceCursor, 12);
  assert.equal(store.state.replayCursorTime, T0 + 12 * 60);
  const executionId = model.engine.state.closedPositions[0].id;
  const cases = [
    [{ profileId: 'p_other', executionId, ok: true }, null, 'Paused · Taking exit screenshot…'],
    [{ profileId: 'p_test', executionId: 'x_other', ok: true }, null, 'Paused · Taking exit screenshot…'],
    [{ profileId: 'p_test', executionId, ok: false }, 'failed', 'Paused at position close · Screenshot could not be created'],
    [{ profileId: 'p_test', executionId, ok: true }, 'saved', 'Paused at position close · Exit screenshot saved'],
  ];
  for (const [detail, stage, text] of cases) {
    assert.equal(model.exitShotDone(detail), stage, JSON.stringify(detail));
    assert.equal(model.pausedText(), text);
  }
  model.resume();
  assert.equal(model.pausedText(), '');
});

test('a close on a market not on screen pauses with the text that no screenshot is taken', () => {
  const { model } = workspaceReplay(minutes(10));
  assert.equal(model.pauseAtClose({ id: 'e1', symbol: 'EURUSD' }), 'hidden');
  assert.equal(model.pausedText(), 'Paused at position close · No exit screenshot: the market was not on screen');
  assert.equal(model.exitShotDone({ profileId: 'p_test', executionId: 'e1', ok: true }), null);
});

test('a window behind a present another window stored refuses to move, and its chart state does not take the session back', () => {
  const { model, replay, store, heard } = workspaceReplay(minutes(60));
  replay.applySourceCursor(10);
  assert.equal(model.refusedAsOutrun(), false, 'its own present is no refusal');
  store.state = { ...store.state, replayCursorTime: T0 + 40 * 60 };
  assert.equal(model.refusedAsOutrun(), true);
  assert.deepEqual(heard, { told: [OTHER_WINDOW_AHEAD_TEXT], stops: 1 });
  model.keepChartState();
  assert.equal(store.state.replayCursorTime, T0 + 40 * 60);
  assert.equal(store.state.chartTimeframe, '1m');
});

test('only the latest chart load may mount, and dropping the loads leaves none running', () => {
  const { model } = workspaceReplay(minutes(10));
  const early = model.beginLoad();
  const late = model.beginLoad();
  assert.deepEqual([model.isLatestLoad(early), model.isLatestLoad(late)], [false, true]);
  model.endLoad(early);
  assert.equal(model.shows().loading, true, 'an earlier load ending leaves the later one running');
  model.dropLoads();
  assert.deepEqual([model.isLatestLoad(late), model.shows().loading], [false, false]);
});

test('while revealed bars are fed the panels are only marked due', () => {
  const { model } = workspaceReplay(minutes(10));
  model.revealing = true;
  assert.equal(model.panelsDrawable(), false);
  assert.equal(model.panelsDue, true);
  model.revealing = false;
  assert.equal(model.panelsDrawable(), true);
  assert.equal(model.panelsDue, false);
});

test('opening the chart writes when it was opened once; the chart state kept with every save leaves it alone', () => {
  const writes = [];
  const { model } = workspaceReplay(minutes(60));
  const recorded = createReplayModel({
    profileId: 'p_test', symbol: 'xauusd', state: () => model.replay && backtestState(), now: () => Date.UTC(2026, 1, 2),
    write: (changes) => writes.push(changes),
  });
  recorded.showReplay(model.replay);
  assert.deepEqual(writes, [{ lastOpenedAt: '2026-02-02T00:00:00.000Z' }]);
  for (let i = 0; i < 3; i += 1) recorded.keepChartState();
  assert.equal(writes.filter((changes) => 'lastOpenedAt' in changes).length, 1);
});
