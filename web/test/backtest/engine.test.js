import test from 'node:test';
import assert from 'node:assert/strict';
import { backtestInstrumentSpec, createBacktestEngine } from '../../src/backtest/engine/index.js';
import { backtestState, packedBars, candle, freezeAll, near, recordingEngine, T0 } from './fixtures.js';

test('instrument rules follow the market group', () => {
  const cases = [
    ['XAUUSD', 100, 0.01], ['XAGUSD', 5000, 0.01], ['EURUSD', 100000, 0.01], ['USDJPY', 100000, 0.01],
    ['BTCUSD', 1, 0.001], ['LTCUSD', 1, 0.001], ['BCHUSD', 1, 0.001], ['XRPUSD', 1, 0.001],
    ['US30', 1, 0.1], ['GER40', 1, 0.1], ['SUI20', 1, 0.1], ['JPN225', 1, 0.1], ['spx500', 1, 0.1],
    ['GOLD', 100, 0.01], ['SOLUSD', 1, 0.001], ['DE40', 1, 0.1], ['ABCDEF', 100000, 0.01], ['WHEAT', 1, 0.01],
  ];
  for (const [symbol, contractSize, step] of cases) {
    assert.deepEqual(backtestInstrumentSpec(symbol), { contractSize, step }, symbol);
  }
});

test('quantities round to the step and never go below one step', () => {
  const { engine } = recordingEngine(backtestState());
  const cases = [['XAUUSD', 0.256, 0.26], ['XAUUSD', 0, 0.01], ['XAUUSD', '', 0.01], ['XAUUSD', 0.001, 0.01], ['LTCUSD', 0.0004, 0.001], ['US30', 1.26, 1.3], ['XAUUSD', 0.3, 0.3]];
  for (const [symbol, q, expected] of cases) assert.equal(engine.backtestNormalizeQuantity(symbol, q), expected, `${symbol} ${q}`);
});

test('LTCUSD without a per-market set-up opens with contract size 1', () => {
  const state = backtestState({ symbol: 'LTCUSD', symbols: ['LTCUSD'] });
  const { engine } = recordingEngine(state, { current: candle(T0, 70, 71, 69, 70) });
  assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 60, tp: 80 }), true);
  const [p] = state.positions;
  assert.equal(p.contractSize, 1);
  assert.equal(p.initialRisk, 20);
  assert.equal(engine.backtestPositionGross(p, 75, 2), 10);
});

test('new orders need entry, stop and target above 0 on the right sides', () => {
  const cases = [
    ['short with target 0', 'sell', { quantity: 1, sl: 110, tp: 0 }, 'Enter valid entry, stop-loss, and take-profit prices.'],
    ['short with negative target', 'sell', { quantity: 1, sl: 110, tp: -5 }, 'Enter valid entry, stop-loss, and take-profit prices.'],
    ['long with missing stop', 'buy', { quantity: 1, sl: '', tp: 110 }, 'Enter valid entry, stop-loss, and take-profit prices.'],
    ['long with stop above entry', 'buy', { quantity: 1, sl: 101, tp: 110 }, 'A Buy order needs SL below entry and TP above entry.'],
    ['short with target above entry', 'sell', { quantity: 1, sl: 110, tp: 101 }, 'A Sell order needs SL above entry and TP below entry.'],
  ];
  for (const [name, side, values, message] of cases) {
    const state = backtestState();
    const { engine, log } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
    assert.equal(engine.placeBacktestMarketOrder(side, values), false, name);
    assert.equal(engine.placeBacktestPendingOrder(side, 'limit', { ...values, entry: 100 }), false, name);
    assert.deepEqual(log.messages, [message, message], name);
    assert.equal(state.positions.length + state.orders.length, 0, name);
  }
});

test('pending entries must sit on the right side of the current close', () => {
  const cases = [
    ['buy', 'limit', 101, 'Buy Limit entry is on the wrong side of current price.'],
    ['sell', 'limit', 99, 'Sell Limit entry is on the wrong side of current price.'],
    ['buy', 'stop', 99, 'Buy Stop entry is on the wrong side of current price.'],
    ['sell', 'stop', 101, 'Sell Stop entry is on the wrong side of current price.'],
  ];
  for (const [side, type, entry, message] of cases) {
    const { engine, log } = recordingEngine(backtestState(), { current: candle(T0, 100, 100, 100, 100) });
    const levels = side === 'buy' ? { sl: entry - 5, tp: entry + 5 } : { sl: entry + 5, tp: entry - 5 };
    assert.equal(engine.placeBacktestPendingOrder(side, type, { quantity: 1, entry, ...levels }), false);
    assert.deepEqual(log.messages, [message]);
  }
});

test('a limit order is filled and stopped out on the same candle', () => {
  const state = backtestState({ fees: { commission: 0, slippage: 0, spread: 0 } });
  const { engine, log } = recordingEngine(state, { current: candle(T0, 101, 101, 101, 101) });
  assert.ok(engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 100, sl: 98, tp: 110 }));
  engine.processBacktestCandle('XAUUSD', candle(T0 + 60, 101, 101, 97, 99));
  assert.equal(state.orders[0].status, 'filled');
  assert.equal(state.positions.length, 0);
  assert.equal(state.closedPositions.length, 1);
  const [closed] = state.closedPositions;
  assert.equal(closed.closeReason, 'stop-loss');
  assert.equal(closed.exit, 98);
  assert.equal(closed.netPnl, -200);
  assert.equal(closed.rMultiple, -1);
  assert.equal(state.balance, 9800);
  assert.deepEqual(log.paused, [closed.id]);
  assert.deepEqual(state.ledger.map((e) => e.type), ['order-placed', 'position-opened', 'order-filled', 'position-closed']);
});

test('an order expires on the first candle at or after its expiry without being evaluated on it', () => {
  const state = backtestState();
  const { engine } = recordingEngine(state, { current: candle(T0, 101, 101, 101, 101) });
  engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 100, sl: 95, tp: 110, expiryMinutes: 30 });
  engine.processBacktestCandle('XAUUSD', candle(T0 + 29 * 60, 101, 101, 100.5, 101));
  assert.equal(state.orders[0].status, 'pending');
  engine.processBacktestCandle('XAUUSD', candle(T0 + 30 * 60, 101, 101, 99, 100));
  assert.equal(state.orders[0].status, 'expired');
  assert.equal(state.orders[0].expiredAt, T0 + 30 * 60);
  assert.equal(state.orders[0].lastEvaluatedTime, T0 + 29 * 60);
  assert.equal(state.positions.length, 0);
});

test('partial closes 0.25 then 0.75 give the weighted exit, the whole quantity and every fee', () => {
  const state = backtestState({ fees: { commission: 2, slippage: 0, spread: 0 } });
  const { engine, log, holder } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
  engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 90, tp: 120 });
  const [p] = state.positions;
  assert.equal(state.balance, 9998);
  holder.current = candle(T0 + 60, 104, 104, 104, 104);
  assert.ok(engine.partialCloseBacktestPosition(p.id, 0.25));
  assert.equal(state.positions[0].quantity, 0.75);
  assert.equal(log.paused.length, 0);
  holder.current = candle(T0 + 120, 108, 108, 108, 108);
  assert.ok(engine.partialCloseBacktestPosition(p.id, 0.75));
  const [closed] = state.closedPositions;
  assert.equal(closed.quantity, 1);
  assert.equal(closed.exit, (104 * 0.25 + 108 * 0.75));
  assert.equal(closed.grossPnl, 100 * (4 * 0.25 + 8 * 0.75));
  assert.equal(closed.totalFees, 6);
  assert.equal(closed.netPnl, 694);
  assert.equal(closed.closeReason, 'manual');
  assert.equal(closed.rMultiple, 694 / 1000);
  assert.equal(state.balance, 10000 + 694);
  assert.equal(closed.balanceAfter, state.balance);
  assert.deepEqual(log.messages.slice(-2), ['Partial close completed.', 'Position closed.']);
  assert.deepEqual(state.ledger.map((e) => e.type).slice(-2), ['position-partially-closed', 'position-closed']);
  assert.deepEqual(log.paused, [closed.id]);
});

test('a close quantity above the open quantity is refused', () => {
  const state = backtestState();
  const { engine, log } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
  engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 90, tp: 120 });
  assert.equal(engine.partialCloseBacktestPosition(state.positions[0].id, 1.5), false);
  assert.equal(log.messages.at(-1), 'Enter a close quantity up to 1.');
  // 0.996 rounds to the whole open quantity: a full close, reason "manual".
  assert.ok(engine.partialCloseBacktestPosition(state.positions[0].id, 0.996));
  assert.equal(state.closedPositions[0].closeReason, 'manual');
  assert.equal(log.messages.at(-1), 'Position closed.');
});

test('a position opened with no initial risk closes with R 0', () => {
  const state = backtestState();
  const { engine } = recordingEngine(state);
  const p = engine.openBacktestPosition('buy', 100, 100, 110, 1, T0, null, 'XAUUSD');
  const closed = engine.finalizeBacktestPosition(p, 105, T0 + 60, 'manual');
  assert.equal(closed.initialRisk, 0);
  assert.equal(closed.rMultiple, 0);
});

test('opening needs free margin for the margin and the fee', () => {
  const state = backtestState({ balance: 1000, startingBalance: 1000, execution: { leverage: 10, ambiguityRule: 'stop-first' } });
  const { engine, log } = recordingEngine(state);
  // 2000 × 1 × 100 / 10 = 20,000 margin against 1,000 equity.
  assert.equal(engine.openBacktestPosition('buy', 2000, 1990, 2010, 1, T0, null, 'XAUUSD'), null);
  assert.deepEqual(log.messages, ['Insufficient free margin for this position.']);
  assert.equal(state.ledger[0].type, 'order-rejected');
  assert.equal(state.ledger[0].detail, 'insufficient free margin');
  assert.ok(engine.openBacktestPosition('buy', 2000, 1990, 2010, 0.04, T0, null, 'XAUUSD'));
  const snap = engine.backtestAccountSnapshot();
  assert.equal(snap.margin, 800);
  assert.equal(snap.freeMargin, 200);
  assert.equal(snap.openRisk, 40);
});

test('JPN225 P&L in a USD account converts through USDJPY; without a rate nothing opens or closes', () => {
  const memory = new Map([['p_test|USDJPY|2024-01-01|2024-12-31', packedBars([[(T0 - 60) * 1000, 150, 150, 150, 150], [T0 * 1000, 160, 160, 160, 160]])]]);
  const state = backtestState({ symbol: 'JPN225', symbols: ['JPN225', 'USDJPY'], replayCursorTime: T0 });
  const { engine } = recordingEngine(state, { candleMemory: memory });
  assert.equal(engine.backtestConversionRate('JPN225', 38000), 1 / 160);
  const p = engine.openBacktestPosition('buy', 38000, 37900, 38200, 2, T0, null, 'JPN225');
  assert.ok(near(p.initialRisk, 200 / 160));
  const closed = engine.finalizeBacktestPosition(p, 38160, T0, 'manual');
  assert.ok(near(closed.grossPnl, 2));

  for (const [name, symbol, price] of [['index quoted in EUR', 'GER40', 18000], ['cross pair', 'EURJPY', 160]]) {
    const bare = backtestState({ symbol, symbols: [symbol], replayCursorTime: T0 });
    const { engine: e, log } = recordingEngine(bare);
    assert.ok(Number.isNaN(e.backtestConversionRate(symbol, price)), name);
    assert.equal(e.openBacktestPosition('buy', price, price - 10, price + 10, 1, T0, null, symbol), null, name);
    assert.deepEqual(log.messages, ['Local currency conversion data is unavailable. Position was not opened.'], name);
  }
  assert.equal(engine.backtestConversionRate('HK50', 17000), 1);
  assert.equal(engine.backtestConversionRate('USDJPY', 160), 1 / 160);
});

// Each conversion path worked by hand: the conversion pair's close is one rate at the entry and
// another when the target is hit two minutes later; the risk is priced at the entry's rate and the
// P&L at the exit's, both in the account's dollars.
test('a cross via USD, a JPY cross and a euro index pay their P&L in account currency at the rate of the close', () => {
  const cases = [
    // [path, market, pair, rate at entry, rate at exit, quantity, entry, stop, target, risk $, gross $]
    ['cross via USD', 'EURGBP', 'GBPUSD', 1.25, 1.28, 1, 0.86, 0.855, 0.865, 0.005 * 100000 * 1.25, 0.005 * 100000 * 1.28],
    ['JPY cross', 'EURJPY', 'USDJPY', 150, 160, 0.1, 160, 159, 161, 1 * 10000 / 150, 1 * 10000 / 160],
    ['euro index via EURUSD', 'GER40', 'EURUSD', 1.1, 1.08, 2, 18000, 17900, 18100, 100 * 2 * 1.1, 100 * 2 * 1.08],
  ];
  for (const [path, market, pair, atEntry, atExit, quantity, entry, sl, tp, risk, gross] of cases) {
    const rates = packedBars([[(T0 - 60) * 1000, atEntry, atEntry, atEntry, atEntry], [(T0 + 120) * 1000, atExit, atExit, atExit, atExit]]);
    const memory = new Map([[`p_test|${pair}|a|b`, rates]]);
    const state = backtestState({ symbol: market, symbols: [market], replayCursorTime: T0 });
    const { engine, log } = recordingEngine(state, { candleMemory: memory });
    const p = engine.openBacktestPosition('buy', entry, sl, tp, quantity, T0, null, market);
    assert.ok(p, path);
    assert.ok(near(p.initialRisk, risk), `${path}: risk ${p.initialRisk} against ${risk}`);
    const step = (tp - entry) / 4;
    const bars = packedBars([
      [(T0 + 60) * 1000, entry, entry + step, entry - step, entry + step],
      [(T0 + 120) * 1000, entry + step, tp + step, entry, tp],
    ]);
    engine.processBacktestExecutionsThrough(market, bars, T0 + 120);
    assert.deepEqual(log.messages.filter((m) => m.includes('conversion')), [], path);
    const [closed] = state.closedPositions;
    assert.equal(closed?.closeReason, 'take-profit', path);
    assert.ok(near(closed.grossPnl, gross), `${path}: gross ${closed.grossPnl} against ${gross}`);
    assert.ok(near(state.balance, 10000 + gross), `${path}: balance ${state.balance}`);
  }
});

// A rate is the conversion market's last close at or before the bar being priced, however many
// closed days lie between (a weekend, a holiday), up to five days: older than that, the conversion
// market's data stops short and there is no rate.
test('a conversion rate is the last close before the bar, across a weekend and a holiday, and none when days older', () => {
  const HOUR = 3600;
  const cases = [
    // [what, last USDJPY candle (s), order time (s), rate or null]
    ['a minute before', T0 - 60, T0, 1 / 150],
    ['the previous trading day', T0 - 24 * HOUR, T0, 1 / 150],
    ['Friday\'s last candle for a Monday order', T0 - 3 * 24 * HOUR, T0, 1 / 150],
    ['Thursday\'s, across a holiday Friday and the weekend', T0 - 4 * 24 * HOUR, T0, 1 / 150],
    ['a week before', T0 - 7 * 24 * HOUR, T0, null],
    ['only after the order', T0 + 60, T0, null],
  ];
  for (const [what, rateAt, at, rate] of cases) {
    const memory = new Map([['p_test|USDJPY|a|b', packedBars([[rateAt * 1000, 150, 150, 150, 150]])]]);
    const state = backtestState({ symbol: 'EURJPY', symbols: ['EURJPY'], replayCursorTime: at });
    const { engine, log } = recordingEngine(state, { candleMemory: memory });
    const p = engine.openBacktestPosition('buy', 160, 159, 161, 0.1, at, null, 'EURJPY');
    if (rate === null) {
      assert.ok(Number.isNaN(engine.backtestConversionRate('EURJPY', 160)), what);
      assert.equal(p, null, what);
      assert.deepEqual(log.messages, ['Local currency conversion data is unavailable. Position was not opened.'], what);
    } else {
      assert.ok(near(engine.backtestConversionRate('EURJPY', 160), rate), what);
      assert.ok(p, what);
    }
  }
});

// Worked by hand. A GBP account holds 0.1 EURJPY long from 160.00 with its stop at 159.50, opened on
// Friday 12 January 2024 at 21:00 UTC while GBPJPY stood at 185. The week opens on Sunday at 22:00
// UTC with EURJPY at 159.00, through the stop; GBPJPY's first bar of the week comes a minute later.
// The gap closes the position at the open less the slippage of 0.01: 158.99, a loss of
// 1.01 × 0.1 × 100,000 = 10,100 JPY = 10,100 / 185 GBP (Friday's close, the last rate before the
// bar). The next bar, back above the stop, changes nothing.
test('a gap through the stop at the week\'s open closes at the open, priced at the conversion market\'s last close', () => {
  const friday = Date.UTC(2024, 0, 12, 21, 0) / 1000;
  const sunday = Date.UTC(2024, 0, 14, 22, 0) / 1000;
  const gbpjpy = packedBars([
    [(friday - 60) * 1000, 184.8, 184.9, 184.7, 184.9],
    [(friday + 58 * 60) * 1000, 185.1, 185.1, 184.9, 185],
    [(sunday + 60) * 1000, 183, 183.2, 182.9, 183.1],
  ]);
  const memory = new Map([['p_test|GBPJPY|a|b', gbpjpy]]);
  const state = backtestState({
    symbol: 'EURJPY', symbols: ['EURJPY', 'GBPJPY'], currency: 'GBP', replayCursorTime: friday,
    fees: { commission: 0, slippage: 0.01, spread: 0 },
  });
  const { engine, log } = recordingEngine(state, { candleMemory: memory });
  const p = engine.openBacktestPosition('buy', 160, 159.5, 162, 0.1, friday, null, 'EURJPY');
  assert.ok(p);
  engine.processBacktestCandle('EURJPY', candle(friday + 60, 160, 160.1, 159.9, 160));
  engine.processBacktestCandle('EURJPY', candle(sunday, 159, 159.2, 158.9, 159.1));
  engine.processBacktestCandle('EURJPY', candle(sunday + 60, 159.6, 159.8, 159.55, 159.7));
  assert.deepEqual(log.messages, []);
  assert.equal(state.positions.length, 0);
  const [closed] = state.closedPositions;
  assert.equal(closed.closeReason, 'stop-loss');
  assert.equal(closed.closedAt, sunday);
  assert.ok(near(closed.exit, 158.99));
  assert.ok(near(closed.grossPnl, -10100 / 185, 1e-7), `gross ${closed.grossPnl}`);
  assert.ok(near(state.balance, 10000 - 10100 / 185, 1e-7));
});

// Worked by hand on EURUSD without costs: buy 1 @ 1.1000, close 0.5 @ 1.1020 (+100), raise by 1.5 @
// 1.1030, close the 2 open @ 1.1040 (0.5 × 0.0040 + 1.5 × 0.0010 = +350): gross 450; the stop at
// 1.0990 risked 100 on the first buy and 600 on the raise: R 450 / 700. The entry recorded is what
// was paid on average for all 2.5 bought, (1 × 1.1000 + 1.5 × 1.1030) / 2.5 = 1.1018, so the closed
// record reads 2.5 from 1.1018 to its average exit (0.5 × 1.1020 + 2 × 1.1040) / 2.5 = 1.1036,
// which is the 450 made.
test('after a partial close and a raise the closed record\'s entry is the average paid for every buy', () => {
  const state = backtestState({ symbol: 'EURUSD', symbols: ['EURUSD'] });
  const { engine, holder } = recordingEngine(state, { current: candle(T0, 1.1, 1.1, 1.1, 1.1) });
  assert.ok(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 1.099, tp: 1.11 }));
  const { id } = engine.state.positions[0];
  holder.current = candle(T0 + 60, 1.102, 1.102, 1.102, 1.102);
  assert.ok(engine.partialCloseBacktestPosition(id, 0.5));
  holder.current = candle(T0 + 120, 1.103, 1.103, 1.103, 1.103);
  assert.ok(engine.increaseBacktestPosition(id, 2));
  holder.current = candle(T0 + 180, 1.104, 1.104, 1.104, 1.104);
  assert.ok(engine.closeBacktestPosition(id));
  const [closed] = engine.state.closedPositions;
  assert.ok(near(closed.grossPnl, 450, 1e-7), `gross ${closed.grossPnl}`);
  assert.equal(closed.quantity, 2.5);
  assert.ok(near(closed.entry, 1.1018), `entry ${closed.entry}`);
  assert.ok(near(closed.exit, 1.1036), `exit ${closed.exit}`);
  assert.ok(near((closed.exit - closed.entry) * closed.quantity * 100000, closed.grossPnl, 1e-6));
  assert.ok(near(closed.rMultiple, 450 / 700, 1e-9), `R ${closed.rMultiple}`);
  assert.equal('averageEntry' in closed, false);
});

// The ticket's "Edit" on a pending order hands its id to the next placing, which must move that
// order rather than add another beside it.
test('placing an order being edited changes that order: one order, the same id, the new levels', () => {
  const state = backtestState();
  const { engine, log } = recordingEngine(state, { current: candle(T0, 101, 101, 101, 101) });
  assert.ok(engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 100, sl: 95, tp: 110 }));
  const [{ id }] = engine.state.orders;
  assert.ok(engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 2, entry: 99, sl: 94, tp: 109 }, { editingOrderId: id }));
  assert.equal(engine.state.orders.length, 1);
  assert.deepEqual(
    (({ id: i, status, quantity, entry, sl, tp }) => ({ i, status, quantity, entry, sl, tp }))(engine.state.orders[0]),
    { i: id, status: 'pending', quantity: 2, entry: 99, sl: 94, tp: 109 },
  );
  assert.deepEqual(engine.state.ledger.map((e) => e.type), ['order-placed', 'order-modified']);
  assert.equal(log.messages.at(-1), 'Buy limit order updated.');
  // The old level no longer fills; the new one does.
  engine.processBacktestCandle('XAUUSD', candle(T0 + 60, 101, 101, 99.5, 100));
  assert.equal(engine.state.positions.length, 0);
  engine.processBacktestCandle('XAUUSD', candle(T0 + 120, 100, 100, 98.9, 99.5));
  assert.equal(engine.state.positions.length, 1);
  assert.equal(engine.state.positions[0].orderId, id);
});

test('a close refused for a missing rate keeps the candle for the next pass', () => {
  const memory = new Map();
  const state = backtestState({ symbol: 'GER40', symbols: ['GER40', 'EURUSD'], replayCursorTime: T0 });
  memory.set('p_test|EURUSD|a|b', packedBars([[T0 * 1000, 1.1, 1.1, 1.1, 1.1]]));
  const { engine, log } = recordingEngine(state, { candleMemory: memory });
  const p = engine.openBacktestPosition('buy', 18000, 17900, 18100, 1, T0, null, 'GER40');
  assert.ok(p);
  memory.clear();
  const bars = packedBars([[(T0 + 60) * 1000, 18000, 18000, 17850, 17900], [(T0 + 120) * 1000, 17900, 17950, 17800, 17850]]);
  engine.processBacktestExecutionsThrough('GER40', bars, T0 + 120);
  assert.equal(state.positions.length, 1);
  assert.equal(p.lastEvaluatedTime, T0);
  assert.equal(log.messages.at(-1), 'Local currency conversion data is unavailable. Position remains open.');
  memory.set('p_test|EURUSD|a|b', packedBars([[T0 * 1000, 1.1, 1.1, 1.1, 1.1]]));
  engine.processBacktestExecutionsThrough('GER40', bars, T0 + 120);
  assert.equal(state.closedPositions.length, 1);
  assert.equal(state.closedPositions[0].closedAt, T0 + 60);
  assert.ok(near(state.closedPositions[0].grossPnl, -110));
});

test('stepping back and forward over a fill opens and closes nothing twice', () => {
  const bars = [];
  const mids = [101, 101, 100.5, 99.5, 100, 101, 102, 103, 104, 105, 106, 107];
  mids.forEach((m, i) => bars.push([(T0 + i * 60) * 1000, m, m + 0.2, m - 0.6, m]));
  const state = backtestState();
  const { engine, holder } = recordingEngine(state);
  const at = (i) => candle(bars[i][0] / 1000, ...bars[i].slice(1));
  holder.current = at(0);
  engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 100, sl: 95, tp: 106.5 });
  // The chart processes each newly revealed bar when the cursor moves forward, nothing when it moves back.
  let cursor = 0;
  const moveTo = (next) => {
    for (let i = cursor + 1; i <= next; i += 1) engine.processBacktestCandle('XAUUSD', at(i));
    cursor = next;
  };
  moveTo(5);
  assert.equal(state.positions.length, 1);
  cursor = 1;
  moveTo(8);
  cursor = 2;
  moveTo(6);
  assert.equal(state.positions.length, 1);
  assert.equal(state.orders.filter((o) => o.status === 'filled').length, 1);
  moveTo(11);
  assert.equal(state.positions.length, 0);
  assert.equal(state.closedPositions.length, 1);
  cursor = 3;
  moveTo(11);
  assert.equal(state.closedPositions.length, 1);
  assert.equal(state.ledger.filter((e) => e.type === 'position-opened').length, 1);
});

test('replaceable operations and the commission hook reach every fill', () => {
  const state = backtestState({ symbol: 'EURUSD', symbols: ['EURUSD'] });
  const wrapped = [];
  const engine = createBacktestEngine(state, {
    currentCandle: () => candle(T0, 1.1, 1.1, 1.1, 1.1),
    commission: (symbol, quantity, isExit) => (isExit ? 0 : 7 * quantity),
    wrappers: {
      backtestSpread: () => 0.0002,
      backtestInstrumentSpec: (base, symbol) => {
        wrapped.push(symbol);
        return base(symbol);
      },
    },
  });
  engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 1.09, tp: 1.2 });
  const [p] = engine.state.positions;
  assert.ok(near(p.entry, 1.1001));
  assert.equal(p.openFee, 14);
  assert.ok(wrapped.includes('EURUSD'));
  engine.processBacktestCandle('EURUSD', candle(T0 + 60, 1.1, 1.1, 1.0899, 1.095));
  // The bid low 1.0898 reaches the stop.
  const [closed] = engine.state.closedPositions;
  assert.ok(near(closed.exit, 1.09));
  assert.equal(closed.totalFees, 14);
});

test('settings and reset log and keep their bounds', () => {
  const state = backtestState();
  const { engine } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
  engine.updateBacktestFeeSettings({ commission: 3, slippage: -1, spread: 0.4 });
  engine.updateBacktestExecutionSettings({ leverage: 50, ambiguityRule: 'sideways' });
  assert.deepEqual(state.fees, { commission: 3, slippage: 0, spread: 0.4 });
  assert.deepEqual(state.execution, { leverage: 50, ambiguityRule: 'stop-first' });
  assert.deepEqual(state.ledger.map((e) => e.detail), ['spread 0.4, commission 3, slippage 0', '1:50, stop-first']);
  // Saving what is already there, or a dialog without a leverage field, changes nothing and logs nothing.
  engine.updateBacktestFeeSettings({ commission: 3, slippage: 0, spread: 0.4 });
  engine.updateBacktestExecutionSettings({ leverage: 50, ambiguityRule: 'stop-first' });
  engine.updateBacktestExecutionSettings({ ambiguityRule: 'stop-first' });
  assert.equal(state.ledger.length, 2);
  engine.updateBacktestExecutionSettings({ ambiguityRule: 'target-first' });
  assert.deepEqual(state.execution, { leverage: 50, ambiguityRule: 'target-first' });
  engine.updateBacktestExecutionSettings({ leverage: 0, ambiguityRule: 'target-first' });
  assert.deepEqual(state.ledger.map((e) => e.detail).slice(2), ['1:50, target-first', '1:100, target-first']);
  engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 90, tp: 120 });
  engine.resetBacktestAccount();
  assert.equal(state.balance, 10000);
  assert.deepEqual([state.orders, state.positions, state.closedPositions, state.ledger], [[], [], [], []]);
});

test('a set-up profile\'s ticket ⚙ and account dialog lead to the markets\' execution assumptions', async () => {
  const { ticketMarkup } = await import('../../src/backtest/tools/ticket-markup.js');
  const { accountSettingsMarkup, PER_MARKET_LEVERAGE_TEXT } = await import('../../src/backtest/workspace/workspace-markup.js');
  const gear = (setUp) => /<button[^>]*data-action="([^"]+)"[^>]*>⚙/.exec(String(ticketMarkup({ symbol: 'XAUUSD', currency: 'USD', tick: 0.01, step: 0.01, setUp })))[1];
  assert.equal(gear(false), 'backtestTicketSettings');
  assert.equal(gear(true), 'openBacktestProfileOptions');
  const plain = String(accountSettingsMarkup(backtestState()));
  const setUp = String(accountSettingsMarkup(backtestState({ profileSetup: { version: 1, costs: true, markets: {} } })));
  assert.ok(plain.includes('id="bt-leverage"'));
  assert.ok(!setUp.includes('id="bt-leverage"') && setUp.includes(PER_MARKET_LEVERAGE_TEXT) && setUp.includes('openBacktestProfileOptions'));
});

test('a candle revealed again never acts on records placed at its close', () => {
  // Bar T dipped to 94 before its close of 100, where the trader acts; the replay then steps back and forward over T.
  const barT = candle(T0, 100, 101, 94, 100);
  const cases = [
    ['market position with stop 95', (e) => e.placeBacktestMarketOrder('buy', { quantity: 1, sl: 95, tp: 110 })],
    ['buy limit at 96', (e) => e.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 96, sl: 90, tp: 110 })],
  ];
  for (const [name, act] of cases) {
    const state = backtestState();
    const { engine } = recordingEngine(state, { current: barT });
    assert.ok(act(engine), name);
    engine.processBacktestCandle('XAUUSD', candle(T0 - 60, 100, 100, 100, 100));
    engine.processBacktestCandle('XAUUSD', barT);
    engine.processBacktestCandle('XAUUSD', candle(T0 + 60, 100, 100.5, 99.5, 100));
    assert.equal(state.closedPositions.length, 0, name);
    assert.equal(state.positions.length + state.orders.filter((o) => o.status === 'pending').length, 1, name);
  }
});

test('a wrapped candle step and a netting open still settle the order', () => {
  const state = backtestState({ fees: { commission: 0, slippage: 0, spread: 0 } });
  const seenFees = [];
  const engine = createBacktestEngine(state, {
    currentCandle: () => candle(T0, 101, 101, 101, 101),
    wrappers: {
      processBacktestCandle: (base, symbol, c) => engine.withMarketCosts({ spread: 0.5 }, () => {
        const answer = base(symbol, c);
        seenFees.push(engine.backtestSpread());
        return answer;
      }),
      openBacktestPosition: () => ({ id: 'pos_x', status: 'netted' }),
    },
  });
  engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 100, sl: 95, tp: 110 });
  // Mid low 99.8 is an ask low of 100.05 under the market's spread of 0.5: no fill yet.
  engine.processBacktestExecutionsThrough('XAUUSD', packedBars([[(T0 + 60) * 1000, 101, 101, 99.8, 100], [(T0 + 120) * 1000, 100, 100, 99.5, 99.7]]), T0 + 120);
  assert.deepEqual(seenFees, [0.5, 0.5]);
  assert.equal(engine.state.orders[0].status, 'filled');
  assert.equal(engine.state.orders[0].filledAt, T0 + 120);
  assert.equal(engine.state.positions.length, 0);
  assert.deepEqual(engine.state.fees, { commission: 0, slippage: 0, spread: 0 });
});

test('an operation or a step of many candles is one write of the state, and records held before stay as they were', () => {
  const state = backtestState();
  const { engine, log, holder } = recordingEngine(state, { current: candle(T0, 100, 100, 100, 100) });
  assert.ok(engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 99, sl: 95, tp: 110 }));
  assert.ok(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 90, tp: 120 }));
  assert.equal(log.writes, 2);
  const held = { orders: state.orders, positions: state.positions, ledger: state.ledger, order: state.orders[0] };
  const copy = structuredClone(held);
  engine.transaction(() => {
    for (let i = 1; i <= 5; i += 1) engine.processBacktestCandle('XAUUSD', candle(T0 + i * 60, 100, 101, 98, 100));
  });
  assert.equal(log.writes, 3, 'five candles in one step are one write');
  assert.deepEqual(held, copy, 'what was held before the step is unchanged');
  assert.equal(state.orders[0].status, 'filled');
  assert.equal(state.positions.length, 2);
  assert.ok(state.positions.every((p) => p.lastEvaluatedTime === T0 + 300));
  holder.current = null;
  engine.processBacktestCandle('EURUSD', candle(T0 + 360, 1, 1, 1, 1));
  assert.equal(log.writes, 3, 'a candle that changes nothing writes nothing');
});

test('the engine never changes the state it is given: a fill, a partial close, a close and a cancel over a frozen state', () => {
  const given = freezeAll(backtestState());
  let current = candle(T0, 100, 100, 100, 100);
  const engine = createBacktestEngine(given, { profileId: 'p_test', now: () => Date.UTC(2026, 0, 1), currentCandle: () => current });
  assert.ok(engine.placeBacktestPendingOrder('buy', 'limit', { quantity: 1, entry: 99, sl: 95, tp: 110 }));
  assert.ok(engine.placeBacktestMarketOrder('sell', { quantity: 2, sl: 110, tp: 90 }));
  current = candle(T0 + 60, 100, 100.5, 98.5, 99);
  engine.processBacktestCandle('XAUUSD', current);
  const sell = engine.state.positions.find((p) => p.side === 'sell');
  assert.ok(engine.partialCloseBacktestPosition(sell.id, 1));
  assert.ok(engine.closeBacktestPosition(sell.id));
  assert.ok(engine.placeBacktestPendingOrder('sell', 'limit', { quantity: 1, entry: 101, sl: 105, tp: 95 }));
  assert.ok(engine.cancelBacktestOrder(engine.state.orders.at(-1).id));
  assert.deepEqual(given, backtestState(), 'the given state is as it was');
  const after = engine.state;
  assert.deepEqual(after.orders.map((o) => o.status), ['filled', 'cancelled']);
  assert.deepEqual(after.positions.map((p) => p.side), ['buy']);
  assert.deepEqual(after.closedPositions.map((p) => [p.side, p.closeReason ?? p.reason]), [['sell', 'manual']]);
  assert.deepEqual(after.ledger.map((e) => e.type), [
    'order-placed', 'position-opened', 'position-opened', 'order-filled', 'position-partially-closed', 'position-closed',
    'order-placed', 'order-cancelled',
  ]);
});
