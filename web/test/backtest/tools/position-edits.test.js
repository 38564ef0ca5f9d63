import test from 'node:test';
import assert from 'node:assert/strict';

import { commitPositionChartEdit, INVALID_QUANTITY_TEXT, tradeLinesSignature } from '../../../src/backtest/tools/position-edits.js';
import { presetQuantity, partialCloseFigures } from '../../../src/backtest/tools/partial-close.js';
import { backtestState, candle, near, recordingEngine, T0 } from '../fixtures.js';

// A US30 long of 2 at 18000 with a stop at 17900 and a target at 18200; fee 1 per fill.
function openLong() {
  const state = backtestState({ symbol: 'US30', symbols: ['US30'], fees: { commission: 1, slippage: 0, spread: 2 } });
  const recorded = recordingEngine(state, { current: candle(T0, 18000, 18001, 17999, 18001) });
  assert.equal(recorded.engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 17900, tp: 18200 }), true);
  return { state, ...recorded, id: state.positions[0].id };
}

test('a chart edit of stop and target goes through the level check; a stop above the bid is refused and changes nothing', () => {
  const cases = [
    ['sl', 17950, true, 17950, 18200, 'SL 17900.00 → 17950.00'],
    ['tp', 18300, true, 17900, 18300, 'TP 18200.00 → 18300.00'],
    // Bid = close 18001 − half spread 1 = 18000: a long's stop at or above it is refused.
    ['sl', 18050, false, 17900, 18200],
    ['sl', 18000, false, 17900, 18200],
    ['tp', 17990, false, 17900, 18200],
    ['sl', 'x', false, 17900, 18200],
  ];
  for (const [field, value, ok, sl, tp, detail] of cases) {
    const { state, engine, id } = openLong();
    const result = commitPositionChartEdit(engine, id, field, value);
    assert.equal(result.ok, ok, `${field} ${value}`);
    if (!ok) assert.ok(result.refusal, 'a refusal says why');
    assert.deepEqual([state.positions[0].sl, state.positions[0].tp], [sl, tp], `${field} ${value}`);
    const modified = state.ledger.filter((e) => e.type === 'position-modified');
    assert.deepEqual(modified.map((e) => e.detail), ok ? [detail] : [], 'a level moved on the chart is logged alone');
  }
});

test('a quantity lowered on the chart closes the difference; then a full close leaves a balanced ledger at the close price', () => {
  const { state, engine, id, holder } = openLong();
  for (const [value, refusal] of [[0, INVALID_QUANTITY_TEXT], [-1, INVALID_QUANTITY_TEXT], ['', INVALID_QUANTITY_TEXT]]) {
    assert.deepEqual(commitPositionChartEdit(engine, id, 'quantity', value), { ok: false, refusal }, String(value));
  }
  assert.equal(state.positions[0].quantity, 2);
  holder.current = candle(T0 + 60, 18010, 18021, 18009, 18021);
  assert.deepEqual(commitPositionChartEdit(engine, id, 'quantity', 0.5), { ok: true });
  assert.equal(state.positions[0].quantity, 0.5);
  assert.equal(state.ledger.at(-1).type, 'position-partially-closed');
  holder.current = candle(T0 + 120, 18021, 18041, 18020, 18041);
  const p = state.positions[0];
  assert.equal(presetQuantity(engine, p, 100), 0.5);
  assert.equal(presetQuantity(engine, p, 50), 0.3);
  const figures = partialCloseFigures(engine, p, 0.5);
  assert.equal(figures.exit, 18040);
  assert.equal(figures.confirm, 'Close full position');
  assert.ok(near(figures.pnl, (18040 - 18002) * 0.5 - 1));
  assert.equal(engine.partialCloseBacktestPosition(id, 0.5), true);
  assert.equal(state.positions.length, 0);
  const [closed] = state.closedPositions;
  // Exits: 1.5 at 18020 and 0.5 at 18040; the average is weighted by quantity.
  assert.ok(near(closed.exit, (1.5 * 18020 + 0.5 * 18040) / 2), `exit ${closed.exit}`);
  const gross = 1.5 * (18020 - 18002) + 0.5 * (18040 - 18002);
  assert.ok(near(state.balance, 10000 + gross - 3), `balance ${state.balance}`);
  assert.ok(near(closed.netPnl, gross - 3));
});

test('a quantity raised on the chart buys the difference: margin, fee, averaged entry and grown risk', () => {
  const { state, engine, id, holder } = openLong();
  holder.current = candle(T0 + 60, 18010, 18021, 18009, 18021);
  const balance = state.balance;
  assert.deepEqual(commitPositionChartEdit(engine, id, 'quantity', 3), { ok: true });
  const [p] = state.positions;
  // 2 at 18002 and 1 more at the ask 18022.
  assert.deepEqual([p.quantity, p.initialQuantity, p.openFee], [3, 3, 2]);
  assert.ok(near(p.entry, (2 * 18002 + 18022) / 3));
  assert.ok(near(p.initialRisk, 2 * 102 + 122));
  assert.equal(state.balance, balance - 1);
  assert.equal(state.ledger.at(-1).detail, 'Quantity 2 → 3');
  // Beyond the free margin nothing changes.
  assert.deepEqual(commitPositionChartEdit(engine, id, 'quantity', 100_000), { ok: false, refusal: '' });
  assert.equal(state.positions[0].quantity, 3);
  // Closed in full, the ledger balances: fees 2 to open, 1 to close.
  holder.current = candle(T0 + 120, 18021, 18041, 18020, 18041);
  assert.equal(engine.partialCloseBacktestPosition(id, 3), true);
  const [closed] = state.closedPositions;
  assert.equal(closed.quantity, 3);
  assert.ok(near(state.balance, 10000 + closed.netPnl), `balance ${state.balance}`);
  assert.ok(near(closed.netPnl, 3 * (18040 - p.entry) - 3, 1e-6));
});

test('the lines are rebuilt only when the shown market\'s orders or positions change', () => {
  const { state, engine, id } = openLong();
  const before = tradeLinesSignature(state, 'US30');
  state.positions = [{ ...state.positions[0], lastPrice: 18100 }];
  assert.equal(tradeLinesSignature(state, 'US30'), before, 'a price move keeps the lines');
  commitPositionChartEdit(engine, id, 'sl', 17950);
  assert.notEqual(tradeLinesSignature(state, 'US30'), before);
  assert.equal(tradeLinesSignature(state, 'GER40'), '[[],[]]');
});
