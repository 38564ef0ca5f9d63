import test from 'node:test';
import assert from 'node:assert/strict';
import { createBacktestEngine } from '../../../src/backtest/engine/index.js';
import { createBacktestSession, readConversionMarkets } from '../../../src/backtest/replay-model/session.js';
import { backtestState, packedBars, T0 } from '../fixtures.js';

const bar = (i, high, low, close = 100) => [(T0 + i * 60) * 1000, 100, high, low, close];

// A session over `state` whose timers are run by hand and whose other markets read `barsOf`.
function sessionOver(state, barsOf = {}, current = { time: T0, open: 100, high: 100, low: 100, close: 100 }) {
  const timers = [];
  const heard = [];
  const opened = [];
  const closed = [];
  const session = createBacktestSession({
    createEngine: (ports) => createBacktestEngine(state, { profileId: 'p_test', now: () => Date.UTC(2026, 0, 1), currentCandle: () => current, ports }),
    loadBars: async (symbol) => barsOf[symbol] ?? [],
    onPositionOpened: (position) => opened.push(position.id),
    onPositionClosed: (record) => closed.push(record.id),
    timers: { setTimer: (fn) => timers.push(fn), clearTimer: () => {} },
  });
  session.subscribe((changes) => heard.push(changes.map((c) => c.type)));
  return { session, heard, timers, opened, closed };
}

test('a target hit during a step is heard by the subscribers although the list lengths stay the same', () => {
  const state = backtestState();
  const { session, heard, opened, closed } = sessionOver(state);
  assert.ok(session.engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 105 }));
  assert.deepEqual(heard, [['position-opened']]);
  heard.length = 0;
  const bars = packedBars([bar(0, 100, 100), bar(1, 101, 99), bar(2, 106, 100)]);
  session.reveal('XAUUSD', bars, { from: 1, to: 2, first: false });
  const after = session.engine.state;
  assert.equal(after.positions.length, 0);
  assert.equal(after.closedPositions.length, 1);
  assert.deepEqual(heard, [['position-closed']], 'one batch for the whole step');
  assert.deepEqual(opened.length, 1);
  assert.deepEqual(closed, [after.closedPositions[0].id]);
});

test('a step stops at the bar of a full close: the bars after it are left for the next move', () => {
  const state = backtestState();
  const { session } = sessionOver(state);
  assert.ok(session.engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 105 }));
  assert.ok(session.engine.placeBacktestPendingOrder('sell', 'limit', { quantity: 1, entry: 108, sl: 110, tp: 100 }));
  // The target at bar 2; bar 3 would fill the limit at 108.
  const bars = packedBars([bar(0, 100, 100), bar(1, 101, 99), bar(2, 106, 100), [(T0 + 180) * 1000, 106, 109, 104, 106]]);
  assert.equal(session.reveal('XAUUSD', bars, { from: 1, to: 3, first: false }), 2);
  const after = session.engine.state;
  assert.equal(after.closedPositions[0].closedAt, T0 + 120);
  assert.equal(after.positions.length, 0, 'the limit is not filled by a bar after the close');
  assert.equal(session.reveal('XAUUSD', bars, { from: 3, to: 3, first: false }), 3);
  assert.equal(session.engine.state.positions.length, 1, 'the next move fills it');
});

test('a step with nothing to settle tells nobody', () => {
  const { session, heard } = sessionOver(backtestState());
  session.reveal('XAUUSD', packedBars([bar(0, 100, 100), bar(1, 101, 99)]), { from: 1, to: 1, first: false });
  assert.deepEqual(heard, []);
});

test('a position on a market not shown is brought to the present after a step', async () => {
  const state = backtestState({ symbols: ['XAUUSD', 'EURUSD'] });
  state.positions.push({
    id: 'pos_e', orderId: null, symbol: 'EURUSD', side: 'buy', quantity: 0.1, initialQuantity: 0.1, contractSize: 100000,
    entry: 1.1, sl: 1.09, initialSl: 1.09, tp: 1.2, openedAt: T0, lastEvaluatedTime: T0, lastPrice: null,
    initialRisk: 100, openFee: 0, closeFees: 0, realizedGross: 0, partialCloses: [], balanceBeforeEntry: 10000, status: 'open',
  });
  const eurusd = packedBars([[(T0 + 60) * 1000, 1.1, 1.1, 1.095, 1.1], [(T0 + 120) * 1000, 1.1, 1.1, 1.08, 1.085], [(T0 + 600) * 1000, 1.1, 1.1, 1.0, 1.0]]);
  const { session, heard, timers } = sessionOver(state, { EURUSD: eurusd });
  session.reveal('XAUUSD', packedBars([bar(0, 100, 100), bar(1, 100, 100), bar(2, 100, 100)]), { from: 1, to: 2, first: false });
  assert.equal(timers.length, 1, 'the other markets are scheduled');
  assert.equal(await session.syncOtherMarkets(T0 + 120), true);
  const after = session.engine.state;
  assert.equal(after.positions.length, 0);
  assert.equal(after.closedPositions[0].exit, 1.09);
  assert.equal(after.closedPositions[0].closedAt, T0 + 120, "evaluated up to the present only");
  assert.ok(heard.flat().includes('position-closed'));
});

test('an account reset is heard', () => {
  const { session, heard } = sessionOver(backtestState());
  session.engine.resetBacktestAccount();
  assert.deepEqual(heard, [['account-reset']]);
});

test('an index quoted in euros and a JPY cross get their rates: the conversion markets are read into the memory', async () => {
  const state = backtestState({ symbols: ['GER40', 'EURJPY', 'JPN225', 'XAUUSD'], symbol: 'GER40' });
  const read = [];
  const eurusd = packedBars([[(T0 - 60) * 1000, 1.1, 1.1, 1.1, 1.1]]);
  const memory = new Map();
  let held = state;
  const engine = createBacktestEngine(state, { profileId: 'p_test', candleMemory: memory, read: () => held, commit: (next) => { held = next; } });
  const loadBars = async (symbol) => {
    read.push(symbol);
    const bars = symbol === 'EURUSD' ? eurusd : [];
    if (bars.length) memory.set(`p_test|${symbol}|0|1`, bars);
    return bars;
  };
  assert.ok(Number.isNaN(engine.backtestConversionRate('GER40', 16000)), 'no rate before the pairs are read');
  assert.deepEqual(await readConversionMarkets({ symbols: state.symbols, currency: 'USD', loadBars }), ['USDJPY'], 'the pair without candles is named');
  assert.deepEqual(read, ['EURUSD', 'USDJPY']);
  held = { ...held, replayCursorTime: T0 };
  assert.equal(engine.backtestConversionRate('GER40', 16000), 1.1);
  read.length = 0;
  assert.deepEqual(await readConversionMarkets({ symbols: state.symbols, currency: 'USD', loadBars, isCurrent: () => false }), []);
  assert.deepEqual(read, [], 'a session no longer shown reads nothing');
});
