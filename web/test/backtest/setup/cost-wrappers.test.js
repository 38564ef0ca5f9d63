import test from 'node:test';
import assert from 'node:assert/strict';
import { backtestState, candle, near, recordingEngine, T0 } from '../fixtures.js';
import {
  createProfileSetupHooks, marketCosts, profileMarketCosts, UNPREPARED_DAY,
} from '../../../src/backtest/setup/cost-wrappers.js';
import { defaultMarketAssumptions } from '../../../src/backtest/setup/profile-setup.js';

function setupEngine(markets, { costs = true, symbol = Object.keys(markets)[0], marketPrepared = null, current = null } = {}) {
  const state = backtestState({
    symbol, symbols: Object.keys(markets), balance: 100000, startingBalance: 100000,
    profileSetup: {
      version: 1, costs,
      markets: Object.fromEntries(Object.entries(markets).map(([s, a]) => [s, { ...defaultMarketAssumptions(), ...a }])),
    },
  });
  const messages = [];
  const hooks = createProfileSetupHooks(state, { marketPrepared, ports: { message: (m) => messages.push(m) } });
  const run = recordingEngine(state, { current, wrappers: hooks.wrappers, commission: hooks.commission });
  hooks.connect(run.engine);
  return { state, messages, ...run };
}

test('spread units become prices: EURJPY 1.5 → 0.015, XAUUSD 20 → 0.20; costs off → 0', () => {
  const cases = [['EURJPY', 1.5, true, 0.015], ['XAUUSD', 20, true, 0.2], ['EURUSD', 1.2, true, 0.00012], ['XAUUSD', 20, false, 0]];
  for (const [symbol, spread, costs, expected] of cases) {
    const { engine } = setupEngine({ [symbol]: { spread } }, { costs });
    assert.ok(near(engine.backtestSpread(), expected), `${symbol} ${spread}`);
  }
  const { engine } = setupEngine({ EURJPY: { spread: 1.5 } });
  assert.ok(near(engine.backtestExecutionPrice('buy', 150, false), 150.0075));
  assert.ok(near(engine.backtestExecutionPrice('buy', 150, true), 149.9925));
});

test('slippage modes: off, light 1 unit, medium 2 units, fixed in price units; independent of costs', () => {
  const cases = [['off', 0, 0], ['light', 0, 0.01], ['medium', 0, 0.02], ['fixed', 0.35, 0.35]];
  for (const [slippageMode, slippage, expected] of cases) {
    const state = { profileSetup: { costs: false, markets: { XAUUSD: { ...defaultMarketAssumptions(), slippageMode, slippage } } } };
    assert.ok(near(marketCosts(state, 'XAUUSD').slippage, expected), slippageMode);
  }
});

test('commission: round trip 7 on 2 lots charges 14 at entry and 0 at exit; per side charges both', () => {
  const cases = [['roundtrip', 14, 0], ['side', 14, 14]];
  for (const [commissionMode, atEntry, atExit] of cases) {
    const { engine, state } = setupEngine({ XAUUSD: { commission: 7, commissionMode } }, { current: candle(T0, 2000, 2001, 1999, 2000) });
    assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 1990, tp: 2010 }), true);
    const [p] = state.positions;
    assert.equal(p.openFee, atEntry, commissionMode);
    assert.equal(p.executionCosts.commissionMode, commissionMode);
    assert.equal(p.executionCosts.commissionPerUnit, true);
    assert.equal(engine.closeBacktestPosition(p.id), true);
    assert.equal(state.closedPositions[0].totalFees, atEntry + atExit, commissionMode);
  }
  const flat = setupEngine({ XAUUSD: { commission: 7, commissionBasis: 'flat' } }, { current: candle(T0, 2000, 2001, 1999, 2000) });
  flat.engine.placeBacktestMarketOrder('buy', { quantity: 3, sl: 1990, tp: 2010 });
  assert.equal(flat.state.positions[0].openFee, 7, 'a flat fee is per execution');
});

test('hedging off: a 1-lot sell against an open 3-lot buy leaves a 2-lot buy and opens nothing', () => {
  const { engine, state, log } = setupEngine({ XAUUSD: { hedging: false } }, { current: candle(T0, 2000, 2001, 1999, 2000) });
  assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 3, sl: 1990, tp: 2010 }), true);
  assert.equal(engine.placeBacktestMarketOrder('sell', { quantity: 1, sl: 2010, tp: 1990 }), true);
  assert.equal(state.positions.length, 1);
  const [p] = state.positions;
  assert.deepEqual([p.side, p.quantity], ['buy', 2]);
  assert.equal(p.partialCloses[0].reason, 'netting');
  assert.equal(p.partialCloses[0].quantity, 1);
  assert.equal(log.messages.at(-1), `Buy position reduced by 1 at ${p.partialCloses[0].exit.toFixed(2)}.`, 'the sell says what it did');
});

test('hedging off: a larger opposite order closes the position and opens the rest; a same-side order grows it', () => {
  const run = setupEngine({ XAUUSD: { hedging: false } }, { current: candle(T0, 2000, 2001, 1999, 2000) });
  run.engine.placeBacktestMarketOrder('buy', { quantity: 2, sl: 1990, tp: 2010 });
  run.engine.placeBacktestMarketOrder('sell', { quantity: 5, sl: 2010, tp: 1990 });
  assert.equal(run.state.closedPositions[0].closeReason, 'netting');
  assert.deepEqual(run.state.positions.map((p) => [p.side, p.quantity]), [['sell', 3]]);
  const at = run.state.closedPositions[0].exit.toFixed(2);
  assert.equal(run.log.messages.at(-1), `Buy position closed by 2 at ${at}. Sell market position opened at ${at}.`);

  run.holder.current = candle(T0 + 60, 2004, 2005, 2003, 2004);
  run.engine.placeBacktestMarketOrder('sell', { quantity: 1, sl: 2020, tp: 1980 });
  const [p] = run.state.positions;
  assert.deepEqual([p.side, p.quantity, p.initialQuantity, p.sl, p.tp], ['sell', 4, 4, 2020, 1980]);
  assert.ok(near(p.entry, (2000 * 3 + 2004) / 4));
  assert.equal(run.state.ledger.at(-1).type, 'position-increased');
  const addedAt = run.state.ledger.at(-1).detail.split(' @ ')[1];
  assert.equal(run.log.messages.at(-1), `Sell position increased by 1 at ${addedAt}.`, 'the order says it was added');

  const hedged = setupEngine({ XAUUSD: { hedging: true } }, { current: candle(T0, 2000, 2001, 1999, 2000) });
  hedged.engine.placeBacktestMarketOrder('buy', { quantity: 3, sl: 1990, tp: 2010 });
  hedged.engine.placeBacktestMarketOrder('sell', { quantity: 1, sl: 2010, tp: 1990 });
  assert.deepEqual(hedged.state.positions.map((x) => [x.side, x.quantity]), [['buy', 3], ['sell', 1]]);
});

test('orders are refused on a day the market is not prepared for', () => {
  const prepared = (symbol, day) => day <= '2024-01-07';
  const run = setupEngine({ XAUUSD: {} }, { marketPrepared: prepared, current: candle(T0, 2000, 2001, 1999, 2000) });
  assert.equal(run.engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 1990, tp: 2010 }), false);
  assert.deepEqual(run.messages, [UNPREPARED_DAY]);
  assert.equal(run.state.positions.length, 0);
  run.holder.current = candle(Date.UTC(2024, 0, 5, 15) / 1000, 2000, 2001, 1999, 2000);
  assert.equal(run.engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 1990, tp: 2010 }), true);
});

test('margin per market: custom margin per lot, or notional over the market leverage', () => {
  const { engine } = setupEngine({ XAUUSD: { marginMode: 'fixed', marginPerUnit: 250 }, EURUSD: { leverage: 500 } });
  assert.equal(engine.backtestRequiredMargin('XAUUSD', 2000, -2), 500);
  assert.ok(near(engine.backtestRequiredMargin('EURUSD', 1.1, 1), 220));
});

test('crypto of a set-up profile trades in steps of 0.001 of one coin; an older contract size is kept', () => {
  const { engine } = setupEngine({ BTCUSD: {}, XAUUSD: { legacyContractSize: 10 } });
  assert.deepEqual(engine.backtestInstrumentSpec('BTCUSD'), { contractSize: 1, step: 0.001 });
  assert.deepEqual(engine.backtestInstrumentSpec('XAUUSD'), { contractSize: 10, step: 0.01 });
});

test('a candle of another market is evaluated with that market\'s costs, and the fees are restored', () => {
  const run = setupEngine({ XAUUSD: {}, EURUSD: { spread: 2 } }, { symbol: 'XAUUSD' });
  const fees = run.state.fees;
  run.state.orders = [...run.state.orders, { id: 'o1', symbol: 'EURUSD', side: 'buy', type: 'limit', quantity: 1, entry: 1.1, sl: 1.09, tp: 1.12,
    expiresAt: null, status: 'pending', createdAt: T0, lastEvaluatedTime: T0 }];
  run.engine.processBacktestCandle('EURUSD', candle(T0 + 60, 1.1005, 1.1006, 1.0997, 1.1));
  assert.equal(run.state.fees, fees);
  const [p] = run.state.positions;
  assert.equal(p.symbol, 'EURUSD');
  assert.ok(near(p.executionCosts.spread, 0.0002));
  assert.ok(near(run.engine.backtestSpread(), 0), 'outside the candle the shown market\'s spread applies');
});

test('the ledger export of a set-up profile names the costs each market charged, as its positions recorded them', () => {
  const { engine, state } = setupEngine({ XAUUSD: { spread: 20, commission: 7 }, EURUSD: { spread: 1.2, commission: 3, commissionMode: 'roundtrip' } },
    { current: candle(T0, 2000, 2001, 1999, 2000) });
  assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 1990, tp: 2010 }), true);
  assert.equal(engine.closeBacktestPosition(state.positions[0].id), true);
  const doc = JSON.parse(engine.exportBacktestExecutionLedger({ profileName: 'Set up', marketCosts: profileMarketCosts(state) }).text);
  assert.deepEqual(Object.keys(doc.marketCosts), ['XAUUSD', 'EURUSD']);
  assert.ok(near(doc.marketCosts.XAUUSD.spread, 0.2) && near(doc.marketCosts.EURUSD.spread, 0.00012));
  assert.deepEqual([doc.marketCosts.XAUUSD.commission, doc.marketCosts.EURUSD.commission, doc.marketCosts.EURUSD.commissionMode], [7, 3, 'roundtrip']);
  assert.deepEqual(doc.closedPositions[0].executionCosts, doc.marketCosts.XAUUSD, 'what the position was charged');
  assert.equal(doc.closedPositions[0].totalFees, 14);
  const plain = JSON.parse(engine.exportBacktestExecutionLedger({ marketCosts: profileMarketCosts(backtestState()) }).text);
  assert.equal('marketCosts' in plain, false, 'a profile without a set-up has none to name');
});
