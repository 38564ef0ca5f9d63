// Each standard study against a reference computed here from its formula, on a fixed series
// with holes in time.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createIndicatorCalculator, indicatorPlots, newIndicatorRecord, VOLUME_UNAVAILABLE_TEXT } from '../../../src/chart-tools/studies/index.js';
import { fixedSeries } from './series.js';

const candles = fixedSeries();
const n = candles.length;
const closes = candles.map((c) => c.close);
const NONE = null;

// References, written plainly from the formulas.
const window = (values, i, length) => values.slice(i - length + 1, i + 1);
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

function smaRef(values, length) {
  return values.map((_, i) => (i < length - 1 ? NONE : mean(window(values, i, length))));
}

// Seeded with the simple average of the first `length` values, then weighted by alpha.
function smoothRef(values, length, alpha) {
  const out = [];
  let prev = NONE;
  values.forEach((v, i) => {
    if (v === NONE) return out.push(NONE);
    const defined = values.slice(0, i + 1).filter((x) => x !== NONE);
    if (defined.length < length) return out.push(NONE);
    prev = defined.length === length ? mean(defined) : prev + alpha * (v - prev);
    return out.push(prev);
  });
  return out;
}
const emaRef = (values, length) => smoothRef(values, length, 2 / (length + 1));
// Wilder's form: average = (previous × (length − 1) + value) / length.
function wilderRef(values, length) {
  const out = [];
  let prev = NONE;
  let seen = [];
  for (const v of values) {
    if (v === NONE) { out.push(NONE); continue; }
    seen.push(v);
    if (seen.length < length) { out.push(NONE); continue; }
    prev = seen.length === length ? mean(seen) : (prev * (length - 1) + v) / length;
    out.push(prev);
  }
  return out;
}

function bollingerRef(length, mult) {
  const basis = smaRef(closes, length);
  const dev = closes.map((_, i) => {
    if (i < length - 1) return NONE;
    const w = window(closes, i, length);
    const m = mean(w);
    return Math.sqrt(mean(w.map((x) => (x - m) ** 2)));
  });
  return [basis.map((b, i) => (b === NONE ? NONE : b + mult * dev[i])), basis, basis.map((b, i) => (b === NONE ? NONE : b - mult * dev[i]))];
}

function rsiRef(values, length) {
  const gains = values.map((v, i) => (i === 0 ? NONE : Math.max(0, v - values[i - 1])));
  const losses = values.map((v, i) => (i === 0 ? NONE : Math.max(0, values[i - 1] - v)));
  const g = wilderRef(gains, length);
  const l = wilderRef(losses, length);
  return g.map((x, i) => (x === NONE ? NONE : l[i] === 0 ? 100 : 100 - 100 / (1 + x / l[i])));
}

const trueRanges = candles.map((c, i) => (i === 0 ? c.high - c.low
  : Math.max(c.high - c.low, Math.abs(c.high - candles[i - 1].close), Math.abs(c.low - candles[i - 1].close))));
const atrRef = (length) => wilderRef(trueRanges, length);

function macdRef(fast, slow, signal) {
  const f = emaRef(closes, fast);
  const s = emaRef(closes, slow);
  const line = f.map((x, i) => (x === NONE || s[i] === NONE ? NONE : x - s[i]));
  const sig = emaRef(line, signal);
  return [line.map((x, i) => (x === NONE || sig[i] === NONE ? NONE : x - sig[i])), line, sig];
}

// Bands that only tighten while the trend holds; direction flips when the close crosses them.
function supertrendRef(length, factor) {
  const a = atrRef(length);
  const up = [];
  const down = [];
  let upper = NONE;
  let lower = NONE;
  let direction = NONE; // 1 up, -1 down
  candles.forEach((c, i) => {
    if (a[i] === NONE) { up.push(NONE); down.push(NONE); return; }
    let u = (c.high + c.low) / 2 + factor * a[i];
    let l = (c.high + c.low) / 2 - factor * a[i];
    if (upper !== NONE) {
      const pc = candles[i - 1].close;
      if (!(l > lower || pc < lower)) l = lower;
      if (!(u < upper || pc > upper)) u = upper;
    }
    if (direction === NONE) direction = -1;
    else if (direction === -1) direction = c.close > u ? 1 : -1;
    else direction = c.close < l ? -1 : 1;
    upper = u;
    lower = l;
    up.push(direction === 1 ? l : NONE);
    down.push(direction === -1 ? u : NONE);
  });
  return [up, down];
}

function vwapRef() {
  let day = '';
  let pv = 0;
  let v = 0;
  return candles.map((c) => {
    const d = new Date(c.time * 1000).toISOString().slice(0, 10);
    if (d !== day) { day = d; pv = 0; v = 0; }
    pv += ((c.high + c.low + c.close) / 3) * c.volume;
    v += c.volume;
    return pv / v;
  });
}

const source = (name) => candles.map((c) => ({ hl2: (c.high + c.low) / 2, ohlc4: (c.open + c.high + c.low + c.close) / 4 })[name] ?? c[name]);

function assertLines(actual, expected, label) {
  assert.equal(actual.length, expected.length, `${label}: line count`);
  actual.forEach((line, j) => {
    assert.equal(line.length, n, `${label} line ${j}: length`);
    for (let i = 0; i < n; i += 1) {
      const e = expected[j][i];
      if (e === NONE) assert.ok(!Number.isFinite(line[i]), `${label} line ${j} at ${i}: ${line[i]} where none is defined`);
      else assert.ok(Math.abs(line[i] - e) <= 1e-9 * Math.max(1, Math.abs(e)), `${label} line ${j} at ${i}: ${line[i]} vs ${e}`);
    }
  });
}

const cases = [
  ['sma', { len: 20, src: 'close' }, () => [smaRef(closes, 20)]],
  ['sma', { len: 7, src: 'hl2' }, () => [smaRef(source('hl2'), 7)]],
  ['ema', { len: 20, src: 'close' }, () => [emaRef(closes, 20)]],
  ['ema', { len: 5, src: 'ohlc4' }, () => [emaRef(source('ohlc4'), 5)]],
  ['bb', { length: 20, mult: 2 }, () => bollingerRef(20, 2)],
  ['bb', { length: 33, mult: 2.5 }, () => bollingerRef(33, 2.5)],
  ['supertrend', { length: 10, factor: 3 }, () => supertrendRef(10, 3)],
  ['supertrend', { length: 5, factor: 1.5 }, () => supertrendRef(5, 1.5)],
  ['rsi', { length: 14, src: 'close' }, () => [rsiRef(closes, 14)]],
  ['rsi', { length: 3, src: 'low' }, () => [rsiRef(source('low'), 3)]],
  ['macd', { fastLength: 12, slowLength: 26, signalLength: 9 }, () => macdRef(12, 26, 9)],
  ['atr', { length: 14 }, () => [atrRef(14)]],
  ['vwap', {}, () => [vwapRef()]],
  ['volume', {}, () => [candles.map((c) => c.volume)]],
];

test('each study follows its formula over a series with holes', () => {
  const calculator = createIndicatorCalculator();
  for (const [kind, options, reference] of cases) {
    const record = { ...newIndicatorRecord(kind, 'x'), options };
    const result = calculator.calculate(record, candles, { timeframe: '1m' });
    assert.equal(result.error, undefined, kind);
    assertLines(result.lines, reference(), `${kind} ${JSON.stringify(options)}`);
  }
});

test('source volume marks up bars by close at least open', () => {
  const { up } = createIndicatorCalculator().calculate(newIndicatorRecord('volume', 'v'), candles, {});
  assert.deepEqual([...up], candles.map((c) => (c.close >= c.open ? 1 : 0)));
});

test('supertrend draws exactly one of its two lines once it has started, and turns both ways here', () => {
  const [up, down] = createIndicatorCalculator().calculate(newIndicatorRecord('supertrend', 's'), candles, {}).lines;
  for (let i = 9; i < n; i += 1) assert.equal(Number.isFinite(up[i]) + Number.isFinite(down[i]), 1, `bar ${i}`);
  assert.ok(up.some(Number.isFinite) && down.some(Number.isFinite));
});

test('VWAP restarts at the day key the host gives', () => {
  const dayKey = (t) => Math.floor((t - 3 * 3600) / 86_400);
  const line = createIndicatorCalculator().calculate(newIndicatorRecord('vwap', 'w'), candles, { dayKey }).lines[0];
  const restart = candles.findIndex((c, i) => i > 0 && dayKey(c.time) !== dayKey(candles[i - 1].time));
  assert.ok(restart > 0);
  const c = candles[restart];
  assert.ok(Math.abs(line[restart] - (c.high + c.low + c.close) / 3) < 1e-12);
});

test('volume studies without volume answer the Part text, and plots hold finite points only', () => {
  const flat = candles.map((c) => ({ ...c, volume: 0 }));
  for (const kind of ['vwap', 'volume']) assert.deepEqual(indicatorPlots(newIndicatorRecord(kind, 'k'), flat), { error: VOLUME_UNAVAILABLE_TEXT });
  assert.equal(VOLUME_UNAVAILABLE_TEXT, 'Suitable volume data is not available.');
  const { lines } = indicatorPlots(newIndicatorRecord('sma', 's'), candles);
  assert.equal(lines[0].length, n - 19);
  assert.deepEqual(lines[0][0], { time: candles[19].time, value: mean(closes.slice(0, 20)) });
});
