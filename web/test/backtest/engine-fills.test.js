import test from 'node:test';
import assert from 'node:assert/strict';
import { orderFill, positionExit } from '../../src/backtest/engine/index.js';
import { candle, near, T0 } from './fixtures.js';

test('pending order fills against the quote of its side', () => {
  const cases = [
    // name, order, candle (mid), spread, slippage, expected fill price or null
    ['buy limit: ask low 100.05 does not reach 100', { side: 'buy', type: 'limit', entry: 100 }, candle(T0, 100.5, 100.6, 99.95, 100.2), 0.2, 0, null],
    ['buy limit: ask low 99.95 fills at exactly 100', { side: 'buy', type: 'limit', entry: 100 }, candle(T0, 100.5, 100.6, 99.85, 100.2), 0.2, 0, 100],
    ['buy limit: gap below fills at the ask open, no slippage', { side: 'buy', type: 'limit', entry: 100 }, candle(T0, 99.5, 99.8, 99.2, 99.6), 0.2, 0.05, 99.6],
    ['buy stop: gap fill at ask open plus slippage', { side: 'buy', type: 'stop', entry: 100 }, candle(T0, 101, 101.5, 100.8, 101.2), 0.2, 0.05, 101.15],
    ['buy stop: reached inside the candle fills at entry plus slippage', { side: 'buy', type: 'stop', entry: 100 }, candle(T0, 99.5, 100.2, 99.4, 100), 0.2, 0.05, 100.05],
    ['sell stop: bid low reaches entry', { side: 'sell', type: 'stop', entry: 100 }, candle(T0, 100.5, 100.6, 100.05, 100.3), 0.2, 0.05, 99.95],
    ['sell stop: bid low 100.01 stays above', { side: 'sell', type: 'stop', entry: 100 }, candle(T0, 100.5, 100.6, 100.11, 100.3), 0.2, 0.05, null],
    ['sell limit: bid high reaches entry', { side: 'sell', type: 'limit', entry: 100 }, candle(T0, 99.5, 100.1, 99.4, 99.8), 0.2, 0.05, 100],
    ['sell limit: gap above fills at bid open', { side: 'sell', type: 'limit', entry: 100 }, candle(T0, 100.7, 100.9, 100.5, 100.6), 0.2, 0.05, 100.6],
  ];
  for (const [name, order, c, spread, slippage, expected] of cases) {
    const fill = orderFill(order, c, spread, slippage);
    if (expected === null) assert.equal(fill, null, name);
    else assert.ok(fill && near(fill.price, expected), `${name}: ${fill?.price}`);
  }
});

test('open position exits at stop, target or the gapped open', () => {
  const long = { side: 'buy', sl: 95, tp: 105 };
  const short = { side: 'sell', sl: 105, tp: 95 };
  const both = candle(T0, 100, 106, 94, 100);
  const cases = [
    ['ambiguous, stop-first', long, both, 'stop-first', { exit: 94.9, reason: 'stop-loss', ambiguous: true, ambiguityRule: 'stop-first' }],
    ['ambiguous, worst-case', long, both, 'worst-case', { exit: 94.9, reason: 'stop-loss', ambiguous: true, ambiguityRule: 'worst-case' }],
    ['ambiguous, target-first', long, both, 'target-first', { exit: 105, reason: 'take-profit', ambiguous: true, ambiguityRule: 'target-first' }],
    ['ambiguous, best-case', long, both, 'best-case', { exit: 105, reason: 'take-profit', ambiguous: true, ambiguityRule: 'best-case' }],
    ['gap through the stop closes at open minus slippage', long, candle(T0, 94, 96, 93, 95), 'target-first', { exit: 93.9, reason: 'stop-loss', ambiguous: false, ambiguityRule: '' }],
    ['gap through the target closes at the open', long, candle(T0, 106, 107, 104, 105), 'stop-first', { exit: 106, reason: 'take-profit', ambiguous: false, ambiguityRule: '' }],
    ['only the stop', long, candle(T0, 100, 101, 94, 96), 'best-case', { exit: 94.9, reason: 'stop-loss', ambiguous: false, ambiguityRule: '' }],
    ['short: ask high reaches the stop', short, candle(T0, 100, 105, 99, 101), 'stop-first', { exit: 105.1, reason: 'stop-loss', ambiguous: false, ambiguityRule: '' }],
    ['short: gap through the stop closes at open plus slippage', short, candle(T0, 106, 107, 105, 106), 'stop-first', { exit: 106.1, reason: 'stop-loss', ambiguous: false, ambiguityRule: '' }],
    ['short: target', short, candle(T0, 100, 101, 95, 96), 'stop-first', { exit: 95, reason: 'take-profit', ambiguous: false, ambiguityRule: '' }],
  ];
  for (const [name, position, c, rule, expected] of cases) {
    const exit = positionExit(position, c, 0, 0.1, rule);
    assert.ok(exit, name);
    assert.ok(near(exit.exit, expected.exit), `${name}: exit ${exit.exit}`);
    assert.deepEqual({ ...exit, exit: expected.exit }, expected, name);
  }
  assert.equal(positionExit(long, candle(T0, 100, 104, 96, 101), 0, 0.1, 'stop-first'), null, 'inside both levels');
});

test('a position exits on the bid when long and on the ask when short', () => {
  // Mid high 104.95 with spread 0.2: bid high 104.85 misses a long target of 104.9; ask high 105.05 reaches a short stop of 105.
  const c = candle(T0, 100, 104.95, 99, 100);
  assert.equal(positionExit({ side: 'buy', sl: 90, tp: 104.9 }, c, 0.2, 0, 'stop-first'), null);
  assert.equal(positionExit({ side: 'sell', sl: 105, tp: 90 }, c, 0.2, 0, 'stop-first').reason, 'stop-loss');
});
