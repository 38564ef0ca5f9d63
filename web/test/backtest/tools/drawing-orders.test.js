import test from 'node:test';
import assert from 'node:assert/strict';

import { DRAWING_ORDER_TEXTS, drawingMetrics, placeDrawingMarketOrder, positionDisplay } from '../../../src/backtest/tools/drawing-orders.js';
import { positionShownStyle } from '../../../src/chart-tools/backtest/index.js';
import { createTimeIndex, factoryStyleFor, makeCoords, sceneOf } from '../../../src/chart-tools/engine/index.js';
import { saveManagedLevels } from '../../../src/backtest/tools/manage-position.js';
import { partialCloseFigures } from '../../../src/backtest/tools/partial-close.js';
import { backtestState, candle, near, recordingEngine, T0 } from '../fixtures.js';
import { createProfileSetupHooks } from '../../../src/backtest/setup/cost-wrappers.js';
import { defaultMarketAssumptions } from '../../../src/backtest/setup/profile-setup.js';

// A US30 chart (step 0.1) at close 18001 with a spread of 2: the ask is 18002, the bid 18000.
function us30({ sizing = null, current = candle(T0, 18000, 18001, 17999, 18001), options = {}, symbol = 'US30' } = {}) {
  const orderTicket = sizing ? { sizingBySymbol: { [symbol]: { version: 1, currency: 'USD', ...sizing } } } : {};
  const state = backtestState({ symbol, symbols: [symbol], fees: { commission: 1, slippage: 0, spread: 2 }, orderTicket });
  return { state, ...recordingEngine(state, { current, ...options }) };
}
const longDrawing = (extra = {}) => ({
  id: 'd1', kind: 'long-position', points: [{ time: T0, price: 18000 }, { time: T0 + 1800, price: 18000 }],
  style: { stopLevel: 100, profitLevel: 200 }, quantity: 2, ...extra,
});
const OPENED = 'Buy market position opened at 18002.00.';
const context = (state) => ({ orderTicket: state.orderTicket, symbol: state.symbol, currency: 'USD' });

test('a market order from a position drawing: the drawing\'s levels, its quantity or the saved risk, and the refusals', () => {
  const cases = [
    // [name, set-up, drawing, text shown, quantity of the opened position]
    ['the drawing\'s quantity', {}, longDrawing(), OPENED, 2],
    // Risk 100 at 102 a unit: 9 steps risk 91.8, 10 steps 102 (within 110); 10 is nearer.
    ['the saved risk', { sizing: { lastEdited: 'risk', value: 100 } }, longDrawing(), OPENED, 1],
    ['a saved quantity is not used', { sizing: { lastEdited: 'quantity', value: 0.5 } }, longDrawing(), OPENED, 2],
    // The ask is 18002: a stop at 18050 is the engine's refusal, which the engine tells.
    ['the engine refuses the levels', {}, longDrawing({ points: [{ time: T0, price: 18100 }, { time: T0 + 1800, price: 18100 }], style: { stopLevel: 50, profitLevel: 200 } }), '', null],
    // One step already risks 10.2, beyond 5 × 1.1.
    ['no quantity fits the risk', { sizing: { lastEdited: 'risk', value: 5 } }, longDrawing(), DRAWING_ORDER_TEXTS.tolerance, null],
    ['no candle', { current: null }, longDrawing(), DRAWING_ORDER_TEXTS.noCandle, null],
    ['not a position drawing', {}, { ...longDrawing(), kind: 'trend-line' }, DRAWING_ORDER_TEXTS.notPosition, null],
    ['nothing selected', {}, null, DRAWING_ORDER_TEXTS.notPosition, null],
  ];
  for (const [name, setUp, drawing, text, quantity] of cases) {
    const { state, engine, log } = us30(setUp);
    assert.equal(placeDrawingMarketOrder(engine, drawing, context(state)), text, name);
    assert.ok(!log.messages.some((m) => m.includes('opened')), `${name}: the engine does not word the opening`);
    if (quantity === null) {
      assert.equal(state.positions.length, 0, name);
      continue;
    }
    const [p] = state.positions;
    assert.deepEqual([p.side, p.entry, p.sl, p.tp, p.quantity], ['buy', 18002, 17900, 18200, quantity], name);
  }
  // A short drawing sells at the bid with the stop above.
  const { state, engine } = us30();
  assert.equal(placeDrawingMarketOrder(engine, { ...longDrawing(), kind: 'short-position' }, context(state)), 'Sell market position opened at 18000.00.');
  assert.deepEqual([state.positions[0].side, state.positions[0].entry, state.positions[0].sl, state.positions[0].tp], ['sell', 18000, 18100, 17800]);
});

// With hedging off a short drawing's Market against an open long only reduces or closes it: the
// text says what happened, never that a short was opened.
test('a drawing\'s market order that nets an open position says it reduced or closed it', () => {
  const cases = [
    // [name, open long quantity, short drawing quantity, text, positions left]
    ['reduces', 3, 1, 'Buy position reduced by 1 at 18001.00.', [['buy', 2]]],
    ['closes', 2, 2, 'Buy position closed by 2 at 18001.00.', []],
    ['closes and opens the rest', 1, 3, 'Buy position closed by 1 at 18001.00. Sell market position opened at 18001.00.', [['sell', 2]]],
  ];
  for (const [name, open, quantity, text, left] of cases) {
    const state = backtestState({
      symbol: 'US30', symbols: ['US30'], fees: { commission: 0, slippage: 0, spread: 2 },
      profileSetup: { version: 1, costs: true, markets: { US30: { ...defaultMarketAssumptions(), spread: 0, commission: 0, slippageMode: 'off', hedging: false } } },
    });
    const hooks = createProfileSetupHooks(state, { ports: { message: () => {} } });
    const { engine, log } = recordingEngine(state, { current: candle(T0, 18000, 18001, 17999, 18001), wrappers: hooks.wrappers, commission: hooks.commission });
    hooks.connect(engine);
    engine.placeBacktestMarketOrder('buy', { quantity: open, sl: 17900, tp: 18200 });
    log.messages.length = 0;
    const short = { ...longDrawing(), kind: 'short-position', quantity };
    assert.equal(placeDrawingMarketOrder(engine, short, context(state)), text, name);
    assert.deepEqual(state.positions.map((p) => [p.side, p.quantity]), left, name);
    assert.deepEqual(log.messages, [], `${name}: told once, by the drawing's text`);
  }
});

test('the money figures of a position drawing, and unavailable figures without a conversion rate', () => {
  const { engine } = us30();
  const m = drawingMetrics(engine, longDrawing(), { symbol: 'US30', equity: 10000 });
  assert.equal(m.available, true);
  assert.deepEqual([m.quantity, m.risk, m.profit, m.lotSize, m.accountSize, m.riskMode, m.leverage, m.quantityPrecision, m.notice],
    [2, 200, 400, 1, 10000, 'money', 1e15, 1, '']);
  assert.equal(drawingMetrics(engine, longDrawing(), { symbol: 'US30', equity: 50 }).accountSize, 200, 'at least the risk');
  assert.equal(drawingMetrics(engine, { ...longDrawing(), kind: 'rectangle' }, { symbol: 'US30', equity: 1 }), null);
  // A yen-quoted index in a dollar account with no USDJPY candles cannot be converted.
  const jpn = us30({ symbol: 'JPN225' });
  assert.deepEqual(drawingMetrics(jpn.engine, longDrawing(), { symbol: 'JPN225', equity: 10000 }), { available: false, notice: DRAWING_ORDER_TEXTS.noMetrics });
});

// The chart tools show a position drawing with the account's figures: a US30 long of 2 with its
// stop 100 below and target 200 above risks 200 and targets 400 dollars; a yen index without a
// USDJPY rate shows no money figures at all rather than made-up ones, and says why.
test('a position drawing is painted with the account\'s figures, or without money figures when they cannot be had', () => {
  const T = T0;
  const coords = makeCoords({
    index: createTimeIndex([T, T + 60, T + 120], 60), x0: 100, barSpacing: 10, y: (p) => 18500 - p, price: (y) => 18500 - y,
    width: 1000, height: 800, format: (p) => p.toFixed(2), tick: 0.1, bars: () => [],
  });
  const painted = (engine, symbol) => {
    const drawing = { ...longDrawing(), style: { ...factoryStyleFor('long-position'), stopLevel: 100, profitLevel: 200 }, locked: false, hidden: false };
    const shown = positionDisplay(drawingMetrics(engine, drawing, { symbol, equity: 10000 }));
    const scene = sceneOf(drawing, { ...coords, styleOf: (d) => positionShownStyle(d, shown) });
    return { shown, labels: scene.shapes.filter((x) => x.k === 'text' && x.whenActive).map((x) => x.text) };
  };
  const us = painted(us30().engine, 'US30');
  assert.match(us.labels[0], /Amount: 400\.00/, us.labels[0]);
  assert.match(us.labels[1], /Qty: 2\b/, us.labels[1]);
  assert.match(us.labels[2], /Amount: 200\.00/, us.labels[2]);
  assert.deepEqual(us.shown.unsupportedStats, []);
  const jpn = painted(us30({ symbol: 'JPN225' }).engine, 'JPN225');
  assert.equal(jpn.shown.statsNotice, DRAWING_ORDER_TEXTS.noMetrics);
  assert.ok(jpn.labels.every((text) => !/Amount|P&L|Qty/.test(text)), jpn.labels.join(' / '));
});

test('the Manage dialog saves stop and target through the level check', () => {
  const cases = [
    ['17950', '18300', true],
    // The bid is 18000: a long's stop above it is refused and nothing changes.
    ['18050', '18200', false],
    ['17900', '17990', false],
    ['', '18200', false],
  ];
  for (const [sl, tp, ok] of cases) {
    const { state, engine } = us30();
    assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 17900, tp: 18200 }), true);
    const result = saveManagedLevels(engine, state.positions[0].id, sl, tp);
    assert.equal(result.ok, ok, `${sl} ${tp}`);
    if (ok) assert.deepEqual([state.positions[0].sl, state.positions[0].tp], [Number(sl), Number(tp)]);
    else assert.deepEqual([state.positions[0].sl, state.positions[0].tp, Boolean(result.refusal)], [17900, 18200, true]);
    assert.equal(state.ledger.filter((e) => e.type === 'position-modified').length, ok ? 1 : 0);
  }
});

test('the partial-close estimate takes the commission the market\'s own hook charges', () => {
  const hooked = (symbol, quantity, isExit) => (isExit ? 3.5 * quantity : 0.5);
  const { state, engine, holder } = us30({ options: { commission: hooked } });
  assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 17900, tp: 18200 }), true);
  holder.current = candle(T0 + 60, 18010, 18021, 18009, 18021);
  const figures = partialCloseFigures(engine, state.positions[0], 1);
  assert.ok(near(figures.pnl, (18020 - 18002) - 3.5), `estimate ${figures.pnl}`);
  const balance = state.balance;
  assert.equal(engine.partialCloseBacktestPosition(state.positions[0].id, 1), true);
  assert.ok(near(state.balance - balance, figures.pnl), 'the close books what the estimate said');
});
