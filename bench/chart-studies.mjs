// Benchmark (run by hand): chart studies over a year of synthetic one-minute candles (weekdays,
// about 376k), each case alternating with its baseline in the same run:
// - adding a 200-period Bollinger study (the calculation, then its three lines as chart points)
//   against one pass over the candles that reads their prices;
// - the first build of Session High/Low (and the other range studies) against one pass that
//   reads only the candles' times;
// - the studies' share of one replay step with eight indicators shown (one candle appended, all
//   eight recalculated through one cache) against the same eight calculated from scratch.
// Prints median and range over the runs.
//
//   taskset -c 2-7 node bench/chart-studies.mjs [--runs N]
import { createIndicatorCalculator, linePoints, newIndicatorRecord, rangeGeometry } from '../web/src/chart-tools/studies/index.js';
import { medianAndRange, quickOr, runsArgument, seededRandom } from './bench-helpers.mjs';

const runs = runsArgument(9);
// The quick mode's "year" is two weeks.
const END = quickOr(Date.UTC(2025, 0, 1), Date.UTC(2024, 0, 15));

function yearOfMinutes() {
  const next = seededRandom(2024);
  const candles = [];
  let price = 1.1;
  for (let t = Date.UTC(2024, 0, 1) / 1000; t < END / 1000; t += 60) {
    const weekday = new Date(t * 1000).getUTCDay();
    if (weekday === 0 || weekday === 6) continue;
    const open = price;
    price += (next() - 0.5) * 0.0004;
    const high = Math.max(open, price) + next() * 0.0002;
    const low = Math.min(open, price) - next() * 0.0002;
    candles.push({ time: t, open, high, low, close: price, volume: 1 + Math.floor(next() * 100) });
  }
  return candles;
}

const candles = yearOfMinutes();
let sink = 0;

// A case's time: what it returns when it times its own part, else the whole call.
const timed = (fn) => {
  const started = performance.now();
  const own = fn();
  return typeof own === 'number' ? own : performance.now() - started;
};

// Runs each case of a row in turn, `runs` times, and prints each one's figures and its ratio to
// the baseline (the case named by `baseline`).
function compare(title, baseline, cases) {
  const times = cases.map(() => []);
  for (let r = 0; r < runs; r += 1) cases.forEach(([, fn], i) => times[i].push(timed(fn)));
  console.log(title);
  cases.forEach(([name], i) => console.log(`  ${name.padEnd(44)} ${medianAndRange(times[i], 2)}`));
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const base = cases.findIndex(([name]) => name === baseline);
  cases.forEach(([name], i) => {
    const ratio = median(times[i]) / median(times[base]);
    if (i !== base) console.log(`  ratio ${name} / ${baseline}: ${ratio >= 10 ? ratio.toFixed(0) : ratio.toPrecision(2)}×`);
  });
}

const bollinger = { ...newIndicatorRecord('bb', 'bb'), options: { length: 200, mult: 2 } };
compare(`Bollinger 200 over ${candles.length} one-minute candles`, 'one pass reading the prices', [
  ['calculation', () => { sink += createIndicatorCalculator().calculate(bollinger, candles, { timeframe: '1m' }).lines[1][candles.length - 1]; }],
  ['calculation and chart points of three lines', () => {
    const { lines } = createIndicatorCalculator().calculate(bollinger, candles, { timeframe: '1m' });
    for (const line of lines) sink += linePoints(line, candles).length;
  }],
  ['one pass reading the prices', () => {
    let sum = 0;
    for (const c of candles) sum += c.open + c.high + c.low + c.close;
    sink += sum;
  }],
]);

const rangeCase = (kind) => [`${kind} first build`, () => { sink += rangeGeometry(newIndicatorRecord(kind, kind), candles, {}).length; }];
compare('Range studies, first build', 'one pass reading only the times', [
  rangeCase('sessionhl'),
  ['one pass reading only the times', () => {
    let sum = 0;
    for (const c of candles) sum += c.time;
    sink += sum;
  }],
  rangeCase('openinggap'),
  rangeCase('previousday'),
  rangeCase('previousweek'),
]);

// Eight shown indicators; the last candle arrives as a replay step reveals it.
const eight = ['sma', 'ema', 'bb', 'supertrend', 'rsi', 'macd', 'atr', 'vwap'].map((kind) => newIndicatorRecord(kind, kind));
const stepped = candles.slice(0, -1);
const warm = createIndicatorCalculator();
for (const record of eight) warm.calculate(record, stepped, { timeframe: '1m' });
compare('One replay step, eight indicators (studies only)', 'eight calculated from scratch', [
  ['eight recalculated through one cache', () => {
    const calculator = createIndicatorCalculator();
    for (const record of eight) calculator.calculate(record, stepped, { timeframe: '1m' });
    const started = performance.now();
    stepped.push(candles[candles.length - 1]);
    for (const record of eight) sink += calculator.calculate(record, stepped, { timeframe: '1m' }).lines[0].length;
    stepped.pop();
    return performance.now() - started;
  }],
  ['eight calculated from scratch', () => {
    for (const record of eight) sink += createIndicatorCalculator().calculate(record, candles, { timeframe: '1m' }).lines[0].length;
  }],
]);

if (sink === 42) console.log('');
