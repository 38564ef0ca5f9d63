// The result cache of the standard studies: reuse, SMA and EMA resumed over appended candles
// equal to a full calculation, and the cases that force one.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createIndicatorCalculator, newIndicatorRecord, RESULT_LIMIT } from '../../../src/chart-tools/studies/index.js';
import { walkSeries } from './series.js';

const series = walkSeries({ count: 400, holes: [[Date.UTC(2024, 2, 7, 21) / 1000, Date.UTC(2024, 2, 7, 22) / 1000]] });

const record = (kind, len, src = 'close') => ({ ...newIndicatorRecord(kind, kind), options: { len, src } });
const full = (rec, candles) => createIndicatorCalculator().calculate(rec, candles, { timeframe: '1m' });

const RESUMED = [
  ...['sma', 'ema'].flatMap((kind) => [1, 20, 50].map((len) => record(kind, len, 'hlc3'))),
  ...[['bb', { length: 20, mult: 2 }], ['bb', { length: 7, mult: 1.5 }], ['supertrend', { length: 10, factor: 3 }],
    ['rsi', { length: 14, src: 'close' }], ['macd', { fastLength: 12, slowLength: 26, signalLength: 9 }], ['atr', { length: 14 }],
    ['vwap', {}], ['volume', {}]].map(([kind, options]) => ({ ...newIndicatorRecord(kind, kind), options })),
];

test('every study resumed after appending 1, 7 and 8 candles equals a full calculation', () => {
  for (const rec of RESUMED) {
    const { kind, options: { len } } = rec;
    const calculator = createIndicatorCalculator();
    let count = 300;
    // The last candle first arrives unfinished, as a replay's candle does.
    const unfinished = { ...series[count - 1], close: series[count - 1].close + 0.01 };
    calculator.calculate(rec, [...series.slice(0, count - 1), unfinished], { timeframe: '1m' });
    for (const added of [1, 7, 8]) {
      count += added;
      const candles = series.slice(0, count);
      const resumed = calculator.calculate(rec, candles, { timeframe: '1m' });
      assert.equal(resumed.how, 'incremental', `${kind} ${len} +${added}`);
      const whole = full(rec, candles);
      resumed.lines.forEach((line, j) => assert.deepEqual([...line], [...whole.lines[j]], `${kind} ${len} line ${j} +${added}`));
      if (whole.up) assert.deepEqual([...resumed.up], [...whole.up]);
    }
  }
});

test('the cache answers an unchanged revision and declines to resume when it must', () => {
  const rec = record('ema', 20);
  const base = series.slice(0, 200);
  const cases = [
    ['same candles', (c) => c, 'cached'],
    ['the candle before the last one changed', (c) => c.map((x, i) => (i === 198 ? { ...x, volume: x.volume + 1 } : x)).concat(series[200]), 'full'],
    ['a shorter list', (c) => c.slice(0, 150), 'full'],
    ['another first candle', (c) => series.slice(1, 202), 'full'],
    ['appended candles', (c) => series.slice(0, 203), 'incremental'],
  ];
  for (const [name, change, how] of cases) {
    const calculator = createIndicatorCalculator();
    calculator.calculate(rec, base, { timeframe: '1m' });
    const candles = change(base);
    const result = calculator.calculate(rec, candles, { timeframe: '1m' });
    assert.equal(result.how, how, name);
    assert.deepEqual([...result.lines[0]], [...full(rec, candles).lines[0]], name);
  }
  // Fewer candles cached than the period: the walk resumes inside its first window.
  const short = createIndicatorCalculator();
  short.calculate(record('sma', 50), series.slice(0, 30), {});
  const resumed = short.calculate(record('sma', 50), series.slice(0, 52), {});
  assert.equal(resumed.how, 'incremental');
  assert.deepEqual([...resumed.lines[0]], [...full(record('sma', 50), series.slice(0, 52)).lines[0]]);
});

test('a host revision decides reuse in attached mode; options and timeframe key the results', () => {
  const calculator = createIndicatorCalculator();
  const candles = series.slice(0, 100);
  const first = calculator.calculate(record('sma', 20), candles, { timeframe: '5m', revision: 'r1' });
  assert.equal(calculator.calculate(record('sma', 20), series.slice(0, 101), { timeframe: '5m', revision: 'r1' }).how, 'cached');
  assert.notDeepEqual([...calculator.calculate(record('ema', 50), candles, {}).lines[0]], [...calculator.calculate(record('ema', 20), candles, {}).lines[0]]);
  assert.equal(calculator.calculate(record('sma', 20), candles, { timeframe: '15m', revision: 'r1' }).how, 'full');
  assert.equal(first.how, 'full');
});

test('at most 32 results are kept, the oldest going first', () => {
  const calculator = createIndicatorCalculator();
  const candles = series.slice(0, 60);
  for (let len = 1; len <= RESULT_LIMIT + 1; len += 1) calculator.calculate(record('sma', len), candles, {});
  assert.equal(calculator.size, RESULT_LIMIT);
  assert.equal(calculator.calculate(record('sma', RESULT_LIMIT + 1), candles, {}).how, 'cached');
  assert.equal(calculator.calculate(record('sma', 1), candles, {}).how, 'full');
});

test('a resumed walk grows its buffers past the room it was given', () => {
  for (const rec of RESUMED) {
    const calculator = createIndicatorCalculator();
    calculator.calculate(rec, series.slice(0, 5), {});
    const candles = series.slice(0, 400);
    const resumed = calculator.calculate(rec, candles, {});
    assert.equal(resumed.how, 'incremental');
    const whole = full(rec, candles);
    resumed.lines.forEach((line, j) => assert.deepEqual([...line], [...whole.lines[j]], `${rec.kind} line ${j}`));
  }
});
