// Safe deletion as a plan: links, image folders, and the reversal of simulated executions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planTradeDeletion, tradeDeletionToken } from '../../src/journal/index.js';
import { backtestState } from '../backtest/fixtures.js';

const NOW = Date.UTC(2026, 9, 1, 12);
const fixed = () => 0.5;

test('deleting A and B where C links to A: C loses the link in the same plan, the plan names both image folders', () => {
  const trades = [
    { id: 'A', linkedIds: ['C', 'B'] },
    { id: 'B', linkedIds: ['A'] },
    { id: 'C', linkedIds: ['A', 'D'] },
    { id: 'D', linkedIds: ['C'] },
  ];
  const before = structuredClone(trades);
  const plan = planTradeDeletion({ trades, ids: ['A', 'B'], profileId: 'p1', now: NOW });
  assert.equal(plan.ok, true);
  assert.deepEqual(plan.trades, [{ id: 'C', linkedIds: ['D'] }, { id: 'D', linkedIds: ['C'] }]);
  assert.equal(plan.trades[1], trades[3], 'a trade without links to the removed ones keeps its object');
  assert.deepEqual(plan.imageFolders, [{ profileId: 'p1', tradeId: 'A' }, { profileId: 'p1', tradeId: 'B' }]);
  assert.deepEqual(trades, before, 'the plan changes nothing until the caller saves it');
});

const closed = (id, fields) => ({
  id, symbol: 'XAUUSD', status: 'closed', quantity: 1, initialQuantity: 1, entry: 2000, exit: 2001, journalDetached: false, ...fields,
});
const simTrade = (id, executionId, bbe, net, extra = {}) => ({
  id, pair: 'XAUUSD', percentGain: `${net >= 0 ? '+' : '-'}${Math.abs((net / bbe) * 100).toFixed(2)}%`, linkedIds: [],
  simulation: { source: 'simulated-backtest', executionId, netPnl: net, balanceBeforeEntry: bbe, balanceAfter: bbe + net, percentGain: (net / bbe) * 100 },
  ...extra,
});

/** Three closed positions (the middle one lost 50), two open ones, their orders, ledger and journal trades. */
function account() {
  const state = backtestState({
    balance: 10251,
    replayCursorTime: 4600,
    orders: [
      { id: 'ord_1', status: 'filled' }, { id: 'ord_2', status: 'filled' }, { id: 'ord_9', status: 'pending' },
    ],
    closedPositions: [
      closed('pos_1', { side: 'buy', orderId: 'ord_1', openedAt: 1000, closedAt: 2000, netPnl: 100, balanceBeforeEntry: 10000, balanceAfter: 10100, journalTradeId: 'btj_pos_1' }),
      closed('pos_2', { side: 'sell', orderId: 'ord_2', openedAt: 2500, closedAt: 3000, netPnl: -50, balanceBeforeEntry: 10100, balanceAfter: 10050, journalTradeId: 'btj_pos_2' }),
      closed('pos_3', { side: 'buy', orderId: null, openedAt: 3000, closedAt: 4000, netPnl: 201, balanceBeforeEntry: 10050, balanceAfter: 10251, journalTradeId: 'btj_pos_3' }),
    ],
    positions: [
      { id: 'pos_5', symbol: 'XAUUSD', side: 'buy', openedAt: 2900, balanceBeforeEntry: 10100, status: 'open' },
      { id: 'pos_4', symbol: 'XAUUSD', side: 'sell', openedAt: 4500, balanceBeforeEntry: 10251, status: 'open' },
    ],
    ledger: [
      { id: 'evt_1', type: 'order-filled', orderId: 'ord_1', positionId: 'pos_1' },
      { id: 'evt_2', type: 'order-placed', orderId: 'ord_2' },
      { id: 'evt_3', type: 'order-filled', orderId: 'ord_2', positionId: 'pos_2' },
      { id: 'evt_4', type: 'position-closed', positionId: 'pos_2' },
      { id: 'evt_5', type: 'position-opened', positionId: 'pos_3' },
      { id: 'evt_6', type: 'cost-settings' },
    ],
  });
  const trades = [
    simTrade('btj_pos_1', 'pos_1', 10000, 100),
    simTrade('btj_pos_2', 'pos_2', 10100, -50),
    simTrade('copy_of_2', 'pos_2', 10100, -50),
    simTrade('btj_pos_3', 'pos_3', 10050, 201),
    { id: 'manual', pair: 'EURUSD', linkedIds: ['btj_pos_2'] },
  ];
  return { state, trades };
}

test('deleting the middle of three closed executions reverses its P&L in the balance, later balances and percents', () => {
  const { state, trades } = account();
  const before = structuredClone({ state, trades });
  const plan = planTradeDeletion({ trades, backtest: state, ids: ['btj_pos_2'], profileId: 'p1', now: NOW, random: fixed, locale: 'en-US' });
  assert.equal(plan.ok, true);
  const bt = plan.backtest;

  assert.equal(bt.balance, 10301);
  assert.deepEqual(bt.closedPositions.map((p) => [p.id, p.balanceBeforeEntry, p.balanceAfter]), [
    ['pos_1', 10000, 10100], // closed before: untouched
    ['pos_3', 10100, 10301], // opened at the removed close: both balances rise by the reversed loss
  ]);
  assert.deepEqual(bt.positions.map((p) => [p.id, p.balanceBeforeEntry]), [['pos_5', 10100], ['pos_4', 10301]]);
  assert.deepEqual(bt.orders.map((o) => o.id), ['ord_1', 'ord_9']);
  assert.deepEqual(bt.ledger.map((e) => e.id).slice(0, -1), ['evt_1', 'evt_5', 'evt_6']);
  const voided = bt.ledger.at(-1);
  assert.deepEqual({ ...voided, id: voided.id.replace(/_[0-9a-z]{6}$/, '') }, {
    id: `evt_${NOW.toString(36)}`,
    type: 'trade-voided',
    recordedAt: new Date(NOW).toISOString(),
    replayTime: 4600,
    symbol: 'XAUUSD',
    detail: 'Removed Short execution and linked journal entry; reversed USD -50.00 net P&L.',
  });

  assert.deepEqual(plan.removedIds.sort(), ['btj_pos_2', 'copy_of_2']);
  assert.deepEqual(plan.trades.map((t) => [t.id, t.percentGain, t.simulation?.percentGainLabel, t.simulation?.balanceBeforeEntry, t.simulation?.balanceAfter]), [
    ['btj_pos_1', '+1.00%', '+1.00%', 10000, 10100],
    ['btj_pos_3', '+1.99%', '+1.99%', 10100, 10301], // was +2.00% of 10,050
    ['manual', undefined, undefined, undefined, undefined],
  ]);
  assert.deepEqual(plan.trades.at(-1).linkedIds, [], 'links to the removed journal trade go with it');
  assert.deepEqual(plan.evidenceKeys, ['p1|pos_2']);
  assert.deepEqual({ state, trades }, before, 'the inputs are unchanged');
});

test('an execution named directly, or found through its journal link, is reversed once', () => {
  for (const input of [{ ids: [], executionIds: ['pos_2'] }, { ids: ['copy_of_2'] }, { ids: ['btj_pos_2', 'copy_of_2'], executionIds: ['pos_2'] }]) {
    const { state, trades } = account();
    const plan = planTradeDeletion({ trades, backtest: state, profileId: 'p1', now: NOW, ...input });
    assert.equal(plan.backtest.balance, 10301, JSON.stringify(input));
    assert.equal(plan.backtest.ledger.filter((e) => e.type === 'trade-voided').length, 1, JSON.stringify(input));
    assert.deepEqual(plan.removedIds.sort(), ['btj_pos_2', 'copy_of_2'], JSON.stringify(input));
  }
});

test('an execution without a numeric P&L refuses the whole deletion', () => {
  const { state, trades } = account();
  state.closedPositions[1].netPnl = 'lots';
  const plan = planTradeDeletion({ trades, backtest: state, ids: ['btj_pos_1', 'btj_pos_2'], profileId: 'p1', now: NOW });
  assert.deepEqual(plan, { ok: false, error: 'This trade has invalid P&L and cannot be removed safely.' });
  assert.equal(state.closedPositions.length, 3);
  assert.match(tradeDeletionToken(NOW, 0.25), /^\d+-0\.25$/);
});
