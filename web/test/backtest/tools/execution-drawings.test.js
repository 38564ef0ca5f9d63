import test from 'node:test';
import assert from 'node:assert/strict';

import { syncExecutionDrawings } from '../../../src/backtest/tools/execution-drawings.js';

const position = (p = {}) => ({ id: 'pos_a', symbol: 'US30', side: 'buy', entry: 100, sl: 95, tp: 110, quantity: 2, openedAt: 6000, ...p });
const own = { type: 'trend', p1: { time: 1, price: 1 }, p2: { time: 2, price: 2 } };

test('execution drawings follow the open positions of the market and leave the trader\'s drawings alone', () => {
  const first = syncExecutionDrawings([own], [position(), position({ id: 'pos_b', symbol: 'EURUSD' })], 'US30', 900);
  assert.equal(first.changed, true);
  assert.deepEqual(first.list, [own, {
    type: 'long', executionPositionId: 'pos_a', p1: { time: 6000, price: 100 }, p2: { time: 6000 + 30 * 900, price: 110 }, stopPrice: 95, quantity: 2,
  }]);
  const same = syncExecutionDrawings(first.list, [position()], 'US30', 900);
  assert.deepEqual([same.changed, same.list], [false, first.list], 'nothing to do keeps the list itself');
  const moved = syncExecutionDrawings(first.list, [position({ sl: 97, quantity: 1 })], 'US30', 60);
  assert.equal(moved.changed, true);
  assert.deepEqual([moved.list[1].stopPrice, moved.list[1].quantity, moved.list[1].p2.time], [97, 1, 6000 + 30 * 900], 'levels follow, the width stays');
  const closed = syncExecutionDrawings(moved.list, [], 'US30', 900);
  assert.deepEqual(closed.list, [own], 'a closed position takes its drawing along');
  const twice = syncExecutionDrawings([...first.list, first.list[1]], [position()], 'US30', 900);
  assert.deepEqual(twice.list, first.list, 'a duplicate goes');
  assert.deepEqual(syncExecutionDrawings(undefined, [], 'US30', 900), { list: undefined, changed: false });
});
