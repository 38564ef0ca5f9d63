import test from 'node:test';
import assert from 'node:assert/strict';
import {
  backtestIntegrityNotice, backtestLedgerExport, backtestRepairMessage, ledgerTypeLabel, recentLedgerEntries,
  validateAndRepairBacktestState,
} from '../../src/backtest/engine/index.js';
import { backtestState, T0 } from './fixtures.js';

const NOW = Date.UTC(2026, 0, 1);
const order = (o = {}) => ({ id: 'ord_lr1a2b_000001', symbol: 'XAUUSD', side: 'buy', type: 'limit', status: 'pending', quantity: 1, entry: 100, sl: 95, tp: 110, ...o });
const position = (p = {}) => ({ id: 'pos_lr1a2b_000001', symbol: 'XAUUSD', side: 'buy', quantity: 1, entry: 100, sl: 95, tp: 110, openedAt: T0, ...p });

test('integrity check repairs, quarantines and reports each repair once', () => {
  const cases = [
    ['seven markets keep the first five', { symbols: ['xauusd', 'EURUSD', 'GBPUSD', 'USDJPY', 'BTCUSD', 'US30', 'GER40'] },
      ['Normalized profile markets.'], (s) => assert.deepEqual(s.symbols, ['XAUUSD', 'EURUSD', 'GBPUSD', 'USDJPY', 'BTCUSD'])],
    ['a market outside the list', { symbol: 'NAS100' }, ['Restored the selected market.'], (s) => assert.equal(s.symbol, 'XAUUSD')],
    ['a balance that is no number', { balance: 'x', startingBalance: 5000 }, ['Restored an invalid account balance.'], (s) => assert.equal(s.balance, 5000)],
    ['an order with target 0 and one of another market', { orders: [order({ tp: 0 }), order({ id: 'ord_lr1a2b_000002', symbol: 'EURUSD' }), order({ id: 'ord_lr1a2b_000003' })] },
      ['Quarantined an invalid order.'], (s) => {
        assert.deepEqual(s.orders.map((o) => o.id), ['ord_lr1a2b_000003']);
        assert.deepEqual(s.quarantinedRecords.map((q) => q.kind), ['order', 'order']);
      }],
    ['an order without type reads as a limit', { orders: [order({ type: undefined, symbol: 'xauusd' })] }, [], (s) => {
      assert.equal(s.orders[0].type, 'limit');
      assert.equal(s.orders[0].symbol, 'XAUUSD');
    }],
    ['a position without opening time; another gets its missing fields', { positions: [position({ openedAt: 0 }), position({ id: 'pos_lr1a2b_000002' })] },
      ['Quarantined an invalid open position.'], (s) => {
        assert.equal(s.positions.length, 1);
        assert.deepEqual([s.positions[0].initialQuantity, s.positions[0].partialCloses, s.positions[0].realizedGross, s.positions[0].closeFees], [1, [], 0, 0]);
      }],
    ['ids not of the engine\'s form', {
      orders: [order({ id: '"><img src=x>' }), order({ id: 'pos_lr1a2b_000004' }), order({ id: 7 })],
      positions: [position({ id: 'ord_lr1a2b_000005' }), position({ id: 'pos_lr1a2b_00000' })],
    }, ['Quarantined an invalid order.', 'Quarantined an invalid open position.'], (s) => {
      assert.deepEqual([s.orders.length, s.positions.length], [0, 0]);
      assert.equal(s.quarantinedRecords.length, 5);
    }],
    ['two closed positions with the same id', { closedPositions: [{ id: 'pos_9' }, { id: 'pos_9' }] }, ['Quarantined an invalid or duplicate execution ID.'],
      (s) => {
        assert.equal(s.closedPositions.length, 1);
        assert.equal(s.quarantinedRecords[0].kind, 'closedPositions');
      }],
    ['a cursor after the session end', { replayCursorTime: Date.UTC(2025, 0, 2) / 1000 }, ['Clamped the replay cursor to the profile range.'],
      (s) => assert.equal(s.replayCursorTime, Date.UTC(2025, 0, 1, 4, 59) / 1000)],
    ['fees and execution out of bounds', { fees: { commission: -2, slippage: 'a', spread: 0.3 }, execution: { leverage: 0, ambiguityRule: 'x' } }, [],
      (s) => {
        assert.deepEqual(s.fees, { commission: 0, slippage: 0, spread: 0.3 });
        assert.deepEqual(s.execution, { leverage: 100, ambiguityRule: 'stop-first' });
      }],
  ];
  for (const [name, overrides, repairs, check] of cases) {
    const state = backtestState(overrides);
    const integrity = validateAndRepairBacktestState(state, { now: NOW });
    assert.deepEqual(integrity, { lastCheckedAt: new Date(NOW).toISOString(), repairs }, name);
    check(state);
  }
});

test('evidence candles after the exit or with invalid prices are dropped', () => {
  const trades = [{ backtestEvidence: { exitTime: 200, timeframes: [{ candles: [
    { t: 100, o: 1, h: 2, l: 0.5, c: 1.5 }, { t: 150, o: 1, h: 2, l: 0, c: 1.5 }, { t: 260, o: 1, h: 2, l: 0.5, c: 1.5 },
  ] }] } }];
  const integrity = validateAndRepairBacktestState(backtestState(), { now: NOW, trades });
  assert.deepEqual(integrity.repairs, ['Removed invalid or post-exit evidence candles.']);
  assert.deepEqual(trades[0].backtestEvidence.timeframes[0].candles.map((c) => c.t), [100]);
});

test('repair and integrity texts', () => {
  assert.equal(backtestRepairMessage(1), 'Quillmark safely repaired 1 backtest data issue.');
  assert.equal(backtestRepairMessage(3), 'Quillmark safely repaired 3 backtest data issues.');
  const when = () => 'Jan 1, 10:00';
  assert.equal(backtestIntegrityNotice(backtestState(), when), 'Integrity checked this session · no issues');
  const state = backtestState({ integrity: { lastCheckedAt: 'x', repairs: ['a'] }, quarantinedRecords: [{}, {}] });
  assert.equal(backtestIntegrityNotice(state, when), 'Integrity checked Jan 1, 10:00 · 1 repair · 2 quarantined records');
});

test('ledger readers accept entry types they do not know', () => {
  assert.equal(ledgerTypeLabel('order-filled'), 'Order filled');
  assert.equal(ledgerTypeLabel('position-increased'), 'position-increased');
  assert.equal(ledgerTypeLabel(undefined), 'Event');
  const ledger = [{ type: 'a' }, null, 'text', { type: 'execution-assumptions-updated' }];
  assert.deepEqual(recentLedgerEntries(ledger, 12), [{ type: 'a' }, { type: 'execution-assumptions-updated' }]);
  const doc = backtestLedgerExport(backtestState({ ledger }), { profileId: 'p_1', profileName: 'Gold', exportedAt: 'now' });
  assert.deepEqual(Object.keys(doc), ['version', 'profileId', 'profileName', 'exportedAt', 'currency', 'execution', 'fees', 'ledger', 'closedPositions', 'integrity']);
  assert.equal(doc.ledger.length, 4);
});
