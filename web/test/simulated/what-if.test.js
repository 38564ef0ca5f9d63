// The what-if target scenario on fixture candles, against results worked out by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  calculateRrScenario, engineCommissions, priceRrOutcome, readTargetR, simulateAnalyticsRrTrade, withScenarioPercents,
} from '../../src/simulated/index.js';

const OPEN = Date.UTC(2024, 0, 10, 15, 0) / 1000; // 10:00 New York
const bar = (minute, open, high, low, close) => ({ timestamp: OPEN + minute * 60, open, high, low, close });
const long = { direction: 'Long', entry: 100, initialSl: 99, openedAt: OPEN, quantity: 2, initialRisk: 2 };
const short = { ...long, direction: 'sell', initialSl: 101 };
const CUT = OPEN + 3600;

// Entry 100, stop 99 (risk 1). The entry minute's own bar is never used.
const path = [bar(0, 100, 150, 50, 100), bar(1, 100, 101.2, 99.6, 101), bar(2, 101, 102.1, 100.5, 102), bar(3, 102, 103.4, 101.8, 103)];

test('a table of targets on fixture candles', () => {
  const rows = [
    // [simulation, bars, target R, fees, rule, expected]
    [long, path, 1, {}, 'stop-first', { status: 'resolved', reason: 'take-profit', exit: 101, exitTime: OPEN + 60, target: 101, idealR: 1.2, ambiguous: false }],
    [long, path, 2, {}, 'stop-first', { status: 'resolved', reason: 'take-profit', exit: 102, exitTime: OPEN + 120, target: 102, idealR: 2.1, ambiguous: false }],
    [long, path, 5, {}, 'stop-first', { status: 'unresolved', reason: 'Neither target nor original stop was reached by the replay position' }],
    // The spread moves a buy's prices down by half: highs 101.1, 102.0 → 2R reached on the second bar.
    [long, path, 2, { spread: 0.2 }, 'stop-first', { status: 'resolved', reason: 'take-profit', exit: 102, exitTime: OPEN + 120, target: 102, idealR: 2, ambiguous: false }],
    // A sell: target 98; the first bar after entry gaps below it.
    [short, [bar(1, 97.5, 98, 97, 97.6)], 2, {}, 'stop-first', { status: 'resolved', reason: 'take-profit', exit: 97.5, exitTime: OPEN + 60, target: 98, idealR: 0, ambiguous: false }],
    // A buy whose first full minute opens below the stop exits at that open minus the slippage.
    [long, [bar(1, 98.5, 99, 98, 98.7)], 2, { slippage: 0.1 }, 'stop-first', { status: 'resolved', reason: 'stop-loss', exit: 98.4, exitTime: OPEN + 60, target: 102, idealR: 0, ambiguous: false }],
    // One bar reaches both: the stop under "stop-first", the target under "best-case".
    [long, [bar(1, 100, 102.5, 98.5, 100)], 2, { slippage: 0.1 }, 'stop-first', { status: 'resolved', reason: 'stop-loss', exit: 98.9, exitTime: OPEN + 60, target: 102, idealR: 2.5, ambiguous: true }],
    [long, [bar(1, 100, 102.5, 98.5, 100)], 2, { slippage: 0.1 }, 'best-case', { status: 'resolved', reason: 'take-profit', exit: 102, exitTime: OPEN + 60, target: 102, idealR: 2.5, ambiguous: true }],
    [long, [bar(1, 100, 102.5, 98.5, 100)], 2, {}, 'target-first', { status: 'resolved', reason: 'take-profit', exit: 102, exitTime: OPEN + 60, target: 102, idealR: 2.5, ambiguous: true }],
    // A bar with a price that is not positive is skipped.
    [long, [bar(1, 0, 200, 0, 100), bar(2, 100, 100.5, 98.8, 99)], 2, {}, 'stop-first', { status: 'resolved', reason: 'stop-loss', exit: 99, exitTime: OPEN + 120, target: 102, idealR: 0.5, ambiguous: false }],
  ];
  for (const [simulation, bars, targetR, fees, rule, expected] of rows) {
    const outcome = simulateAnalyticsRrTrade(simulation, bars, targetR, CUT, fees, rule);
    if (outcome.idealR !== undefined) outcome.idealR = Math.round(outcome.idealR * 1e9) / 1e9;
    if (outcome.exit !== undefined) outcome.exit = Math.round(outcome.exit * 1e9) / 1e9;
    assert.deepEqual(outcome, expected, `${simulation.direction} ${targetR}R ${JSON.stringify(fees)} ${rule}`);
  }
});

test('missing data, wrong stops and gaps make a trade unavailable; a weekend is no gap', () => {
  const friday = Date.UTC(2024, 0, 12, 21, 0) / 1000;
  const weekend = { ...long, openedAt: friday };
  const monday = [{ timestamp: friday + 60, open: 100, high: 100.5, low: 99.5, close: 100 }, { timestamp: friday + 50 * 3600, open: 100, high: 102, low: 100, close: 101 }];
  const rows = [
    [{ ...long, initialSl: 'x' }, path, CUT, 'Missing entry, original stop, or replay range'],
    [{ ...long, initialSl: 100 }, path, CUT, 'Missing entry, original stop, or replay range'],
    [long, path, OPEN, 'Missing entry, original stop, or replay range'],
    [long, [], CUT, 'Missing entry, original stop, or replay range'],
    [{ ...long, initialSl: 101 }, path, CUT, 'Original stop is on the wrong side of entry'],
    [long, [bar(73 * 60, 100, 100.5, 99.5, 100)], OPEN + 80 * 3600, 'Candles are missing near entry'],
    [long, [bar(1, 100, 100.5, 99.5, 100), bar(1 + 73 * 60, 100, 100.5, 99.5, 100)], OPEN + 80 * 3600, 'Candle history has a gap'],
    [long, [bar(0, 100, 100.5, 99.5, 100)], CUT, 'No complete candles after entry through the replay position'],
    [long, [bar(1, 100, 100.5, 99.5, 100)], OPEN + 80 * 3600, 'Candles do not cover the replay position'],
  ];
  for (const [simulation, bars, cutoff, reason] of rows) {
    assert.deepEqual(simulateAnalyticsRrTrade(simulation, bars, 2, cutoff, {}, 'stop-first'), { status: 'unavailable', reason }, reason);
  }
  assert.equal(simulateAnalyticsRrTrade(weekend, monday, 2, friday + 51 * 3600, {}, 'stop-first').status, 'resolved');
});

test('pricing: two commissions, R, result and New York facts of the exit; percentages walk the balance in exit order', () => {
  const grossAt = (exit) => (exit - 100) * 2;
  const a = priceRrOutcome({ status: 'resolved', exit: 102, exitTime: OPEN + 7200, reason: 'take-profit' }, long, { grossAt, commissions: 1 });
  assert.deepEqual([a.pnl, a.r, a.result, a.date, a.day, a.session], [3, 1.5, 'Win', '2024-01-10', 'Wednesday', 'New York']);
  const b = priceRrOutcome({ status: 'resolved', exit: 99, exitTime: OPEN + 60 }, long, { grossAt, commissions: 2 });
  assert.deepEqual([b.pnl, b.result], [-4, 'Loss']);
  assert.deepEqual(priceRrOutcome({ status: 'resolved', exit: 99, exitTime: OPEN }, long, { grossAt: () => NaN }), { status: 'unavailable', reason: 'Position size, risk, or currency conversion is unavailable' });
  const priced = withScenarioPercents({ a, b, c: null, d: { status: 'unresolved' } }, 1000);
  assert.equal(priced.b.percent, -0.4);
  assert.ok(Math.abs(priced.a.percent - (3 / 996) * 100) < 1e-12, 'a closed after b, on the balance b left');
  assert.equal(priced.c, null);
});

test('the scenario prices from the original stop, not a trailed one: entry 100, stop 90 moved to 95, target 2R', () => {
  const trailed = { direction: 'Long', entry: 100, initialSl: 90, finalSl: 95, openedAt: OPEN, quantity: 1, initialRisk: 10 };
  const outcome = simulateAnalyticsRrTrade(trailed, [bar(1, 100, 100, 94, 95), bar(2, 95, 121, 95, 120)], 2, CUT);
  assert.deepEqual([outcome.status, outcome.reason, outcome.exit], ['resolved', 'take-profit', 120]);
});

test('the target must lie above 0 and at most at 100', () => {
  assert.deepEqual(['0', '101', '', 'x', '-1', '0.1', '100', ' 3 '].map(readTargetR), [null, null, null, null, null, 0.1, 100, 3]);
});

test('a scenario over a profile: bounded reads, the market\'s own costs, prices and percentages; a change meanwhile stops it', async () => {
  const day = 86_400;
  // EURUSD: flat at 100 for ten days, then a jump to 103 (a 3R target of a buy at 100 with its stop at 99).
  const candles = [];
  for (let t = OPEN + 60; t <= OPEN + 10 * day; t += 3600) candles.push({ timestamp: t, open: 100, high: 100.2, low: 99.8, close: 100 });
  candles.push({ timestamp: OPEN + 10 * day + 60, open: 100, high: 103.5, low: 100, close: 103 });
  const reads = [];
  const read = async (symbol, fromMs, toMs) => {
    reads.push([symbol, (toMs - fromMs) / 1000]);
    return candles.filter((c) => c.timestamp * 1000 >= fromMs && c.timestamp * 1000 <= toMs);
  };
  const sim = (over) => ({ source: 'simulated-backtest', executionId: 'x', symbol: 'EURUSD', ...long, ...over });
  const trades = [
    { id: 'a', simulation: sim({ executionId: 'a' }) },
    { id: 'b', simulation: sim({ executionId: 'b', direction: 'Short', initialSl: 100.1, initialRisk: 0.2 }) },
    { id: 'plain', pair: 'EURUSD' },
  ];
  const state = {
    startingBalance: 1000, fees: { commission: 0.25, spread: 0, slippage: 0 }, execution: { ambiguityRule: 'stop-first' },
    profileSetup: { costs: true, markets: { EURUSD: { spread: 0, commission: 0.5, commissionBasis: 'flat', slippageMode: 'off' } } },
  };
  const grossAt = (s, exit) => (s.direction === 'Short' ? s.entry - exit : exit - s.entry) * s.quantity;
  const result = await calculateRrScenario({ trades, state, targetR: 3, cutoff: OPEN + 12 * day, read, grossAt });
  assert.equal(result.status, 'ready');
  assert.deepEqual(Object.keys(result.outcomes), ['a', 'b']);
  assert.deepEqual([result.outcomes.a.reason, result.outcomes.a.exit, result.outcomes.a.pnl], ['take-profit', 103, 5], '2 × 3 gross less two flat commissions of 0.5');
  assert.deepEqual([result.outcomes.b.reason, result.outcomes.b.exit], ['stop-loss', 100.1]);
  assert.ok(reads.every(([symbol, seconds]) => symbol === 'EURUSD' && seconds <= 7 * day + 60), 'no read spans more than seven days');
  assert.equal(reads.filter(([, s]) => s > day).length >= 2, true, 'the long trade was read in pieces');
  assert.equal(engineCommissions({ fees: { commission: 0.25 } }, 'EURUSD', long), 0.5, 'without set-up: the profile fee on entry and exit');

  // A trade keeps the costs it was filled with: the profile's costs now change nothing of it.
  const filled = sim({ executionId: 'f', executionCosts: { spread: 0.2, slippage: 0, commission: 1.5, commissionMode: 'side', commissionPerUnit: true } });
  const priced = await calculateRrScenario({ trades: [{ id: 'f', simulation: filled }], state, targetR: 3, cutoff: OPEN + 12 * day, read, grossAt });
  // The bid is 0.1 under the mid: the 103 target is reached by the 103.5 high; 2 × 3 gross less 1.5 per lot on entry and exit.
  assert.deepEqual([priced.outcomes.f.reason, priced.outcomes.f.exit, priced.outcomes.f.pnl], ['take-profit', 103, 6 - 2 * 1.5 * 2]);
  const cases = [
    [{ commission: 0.25, spread: 0, slippage: 0 }, 0.5],
    [{ commission: 2, commissionMode: 'side', commissionPerUnit: true }, 8],
    [{ commission: 2, commissionMode: 'roundtrip', commissionPerUnit: true }, 4],
    [{ commission: 2, commissionMode: 'side', commissionPerUnit: false }, 4],
  ];
  for (const [executionCosts, paid] of cases) {
    assert.equal(engineCommissions({ fees: { commission: 9 } }, 'EURUSD', { ...long, executionCosts }), paid, JSON.stringify(executionCosts));
  }

  let calls = 0;
  const stopped = await calculateRrScenario({ trades, state, targetR: 3, cutoff: OPEN + 12 * day, read, grossAt, isCurrent: () => ++calls < 2 });
  assert.deepEqual(stopped, { status: 'stale', outcomes: {}, error: 'Trades or the replay position changed. Recalculate to refresh this scenario.' });
});

test('while a scenario is ready the page\'s records come from its outcomes; the comparison counts comparable trades', async () => {
  const { rrScenarioSignature, scenarioComparison, scenarioRecordOf } = await import('../../src/simulated/index.js');
  const sim = (id, over = {}) => ({ source: 'simulated-backtest', executionId: id, symbol: 'EURUSD', direction: 'Long', result: 'Loss', netPnl: -10, openedAt: OPEN, closedAt: OPEN + 600, rMultiple: -1, ...over });
  const trades = [
    { id: 'a', pair: 'EURUSD', result: 'Loss', date: '2024-01-10', simulation: sim('a') },
    { id: 'b', pair: 'EURUSD', result: 'Loss', date: '2024-01-10', simulation: sim('b', { partialCloses: [{}, {}] }) },
    { id: 'c', pair: 'EURUSD', result: 'Win', date: '2024-01-10', simulation: sim('c', { result: 'Win', netPnl: 5 }) },
    { id: 'm', pair: 'GBPUSD', result: 'Win', date: '2024-01-09' },
  ];
  const outcomes = {
    a: { status: 'resolved', pnl: 20, r: 2, result: 'Win', percent: 0.2, exitTime: OPEN + 7200, date: '2024-01-10', day: 'Wednesday', session: 'New York', idealR: 2.4 },
    b: { status: 'resolved', pnl: -10, r: -1, result: 'Loss', percent: -0.1, exitTime: OPEN + 60, date: '2024-01-10', day: 'Wednesday', session: 'New York', idealR: 0 },
    c: { status: 'unresolved', reason: 'x' },
  };
  const recordOf = scenarioRecordOf(outcomes);
  const a = recordOf(trades[0]);
  assert.deepEqual([a.pnl, a.r, a.result, a.exitTime, a.duration, a.idealR], [20, 2, 'Win', OPEN + 7200, 7200, 2.4]);
  assert.equal(recordOf(trades[2]), null, 'an unresolved trade leaves the page');
  assert.equal(recordOf(trades[3]).asset, 'GBPUSD', 'a journal trade keeps its own record');
  const records = trades.map(recordOf).filter(Boolean);
  assert.deepEqual(scenarioComparison(records, outcomes), {
    evaluated: 2, actual: -20, whatIf: 10, change: 30, actualWins: 0, actualLosses: 2, whatIfWins: 1, whatIfLosses: 1, unresolved: 1, missing: 0, partial: 1,
  });
  const state = { replayCursorTime: 1, endDate: '2024-01-31', currency: 'USD', startingBalance: 1000, fees: { commission: 0 }, execution: { ambiguityRule: 'stop-first' } };
  const before = rrScenarioSignature('p1', state, trades);
  assert.equal(rrScenarioSignature('p1', state, trades), before);
  assert.notEqual(rrScenarioSignature('p1', { ...state, fees: { commission: 1 } }, trades), before, 'a changed fee makes it stale');
  assert.notEqual(rrScenarioSignature('p1', { ...state, profileSetup: { costs: true, markets: { EURUSD: { spread: 3 } } } }, trades), before,
    'changed execution assumptions make it stale');
  assert.notEqual(rrScenarioSignature('p1', { ...state, replayCursorTime: 2 }, trades), before);
});
