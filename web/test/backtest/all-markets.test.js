import test from 'node:test';
import assert from 'node:assert/strict';
import { createAllMarketSync } from '../../src/backtest/engine/index.js';
import { backtestState, packedBars, candle, recordingEngine, T0 } from './fixtures.js';

const bar = (i, low) => [(T0 + i * 60) * 1000, 1.1, 1.1, low, 1.1];

function profileWithEurusdOrder() {
  const state = backtestState({ symbols: ['XAUUSD', 'EURUSD'] });
  const { engine, log } = recordingEngine(state);
  state.orders = [...state.orders, { id: 'ord_e', symbol: 'EURUSD', side: 'buy', type: 'limit', quantity: 0.1, entry: 1.09, sl: 1.08, tp: 1.2,
    expiresAt: null, status: 'pending', createdAt: T0, lastEvaluatedTime: T0 }];
  return { state, engine, log };
}

test('other markets are processed through the cutoff after one 80 ms pause, one run at a time', async () => {
  const { state, engine } = profileWithEurusdOrder();
  const bars = packedBars([bar(0, 1.08), bar(1, 1.1), bar(2, 1.1), bar(3, 1.085), bar(4, 1.05)]);
  const timers = [];
  const loads = [];
  const sync = createAllMarketSync({
    engine,
    loadBars: async (symbol) => { loads.push(symbol); return bars; },
    setTimer: (fn, ms) => { timers.push({ fn, ms, live: true }); return timers.length - 1; },
    clearTimer: (id) => { timers[id].live = false; },
  });
  sync.scheduleBacktestAllMarketExecution(T0 + 120);
  sync.scheduleBacktestAllMarketExecution(T0 + 180);
  assert.deepEqual(timers.map((t) => [t.ms, t.live]), [[80, false], [80, true]]);
  timers[1].fn();
  assert.equal(await sync.syncBacktestAllMarketExecution(T0 + 180), false, 'a second run waits for the first');
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(loads, ['EURUSD']);
  // Bar 0 is the placement candle; bar 3 (within the cutoff) fills; bar 4 is after it.
  assert.equal(state.orders[0].status, 'filled');
  assert.equal(state.orders[0].filledAt, T0 + 180);
  assert.equal(state.positions[0].lastEvaluatedTime, T0 + 180);
});

test('nothing is scheduled without work elsewhere, and a run stops when the profile changed or a load failed', async () => {
  const quiet = recordingEngine(backtestState({ symbols: ['XAUUSD', 'EURUSD'] }));
  let armed = 0;
  createAllMarketSync({ engine: quiet.engine, loadBars: async () => [], setTimer: () => { armed += 1; } }).scheduleBacktestAllMarketExecution(T0);
  assert.equal(armed, 0);

  const { state, engine } = profileWithEurusdOrder();
  const stale = createAllMarketSync({ engine, loadBars: async () => [bar(1, 1.0)], isCurrent: () => false });
  assert.equal(await stale.syncBacktestAllMarketExecution(T0 + 60), false);
  assert.equal(state.orders[0].status, 'pending');
  const errors = [];
  const failing = createAllMarketSync({ engine, loadBars: async () => { throw new Error('read failed'); }, onError: (e) => errors.push(e.message) });
  assert.equal(await failing.syncBacktestAllMarketExecution(T0 + 60), false);
  assert.deepEqual(errors, ['read failed']);
  assert.equal(failing.isRunning(), false);
});

test('position level edits are checked against the bid or ask of the current close', () => {
  const state = backtestState({ fees: { commission: 0, slippage: 0, spread: 0.4 } });
  const { engine, log, holder } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
  engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 90, tp: 110 });
  const [p] = state.positions;
  holder.current = candle(T0 + 60, 100, 100, 100, 100);
  const cases = [
    [99.85, 110, 'For an open Buy position, SL must be below current Bid and TP above it.'],
    [0, 110, 'Enter valid stop-loss and take-profit prices.'],
    [99.75, 100.1, ''],
  ];
  for (const [sl, tp, message] of cases) assert.equal(engine.validateBacktestPositionLevels(p, sl, tp), message, `${sl} ${tp}`);
  assert.ok(engine.updateBacktestPositionLevels(p.id, 95, 112));
  assert.equal(state.ledger.at(-1).detail, 'SL 90.00→95.00, TP 110.00→112.00');
  holder.current = null;
  assert.equal(engine.validateBacktestPositionLevels({ ...p, lastPrice: null }, 95, 112), 'Current market price is unavailable. Refresh the market before editing this position.');
  assert.equal(log.messages.length, 1);
});

test('cancelling touches only pending orders', () => {
  const state = backtestState({ replayCursorTime: T0 + 300 });
  const { engine } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
  engine.placeBacktestStopOrder('sell', { quantity: 1, entry: 99, sl: 101, tp: 95 });
  const [order] = state.orders;
  assert.equal(engine.cancelBacktestOrder(order.id), true);
  assert.equal(engine.cancelBacktestOrder(order.id), false);
  const [cancelled] = state.orders;
  assert.deepEqual([cancelled.status, cancelled.cancelledAt, state.ledger.at(-1).detail], ['cancelled', T0 + 300, 'sell stop']);
  assert.equal(order.status, 'pending', 'the order held before is left as it was');
  assert.match(order.id, /^ord_[0-9a-z]+_[0-9a-z]{6}$/);
});
