// The chart series of one study over a fake chart that counts what it is given: a replay step
// that keeps the record gives each line its new point and nothing else; a replaced record or a
// change of visibility gives the look again.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createStudySeries } from '../../src/chart-tools/indicators/study-series.js';
import { candleRevision, createIndicatorCalculator, newIndicatorRecord, resultKey } from '../../src/chart-tools/studies/index.js';

function fakeChart() {
  const calls = { applyOptions: 0, setData: 0, update: 0 };
  const pane = { setHeight() {}, paneIndex: () => 0 };
  const series = () => ({
    applyOptions: () => { calls.applyOptions += 1; },
    setData: () => { calls.setData += 1; },
    update: () => { calls.update += 1; },
    getPane: () => pane,
    attachPrimitive() {},
    detachPrimitive() {},
    createPriceLine: (options) => options,
    removePriceLine() {},
  });
  return { chart: { panes: () => [pane], addSeries: series, removeSeries() {} }, calls };
}

const candlesUpTo = (count) => Array.from({ length: count }, (_, i) => ({ time: 60 * i, open: 100 + i, high: 101 + i, low: 99 + i, close: 100 + (i % 7) }));

test('a step that keeps the record gives each line its new point only; a replaced or hidden record gives the look again', (t) => {
  // The band fill asks for a frame when it changes; no frame runs here.
  const raf = globalThis.requestAnimationFrame;
  globalThis.requestAnimationFrame = () => 0;
  t.after(() => {
    globalThis.requestAnimationFrame = raf;
  });
  const calculator = createIndicatorCalculator();
  const cases = [
    // kind, lines
    ['sma', 1],
    ['bb', 3],
  ];
  for (const [kind, lines] of cases) {
    const { chart, calls } = fakeChart();
    const record = newIndicatorRecord(kind, `${kind}-1`);
    const study = createStudySeries(chart, record, { type: 'price', precision: 2, minMove: 0.01 });
    const show = (rec, shown, count) => {
      const candles = candlesUpTo(count);
      study.show(rec, shown, candles, calculator.calculate(rec, candles, { timeframe: '1m' }), resultKey(rec, '1m'), candleRevision('1m', candles));
    };
    show(record, true, 40);
    assert.deepEqual(calls, { applyOptions: lines, setData: lines, update: 0 }, `${kind}: first show`);
    for (let count = 41; count <= 45; count += 1) show(record, true, count);
    assert.deepEqual(calls, { applyOptions: lines, setData: lines, update: 5 * lines }, `${kind}: five steps`);
    show({ ...record, colors: record.colors.map(() => '#123456') }, true, 46);
    assert.equal(calls.applyOptions, 2 * lines, `${kind}: a replaced record with new colours`);
    const kept = { ...record };
    show(kept, true, 47);
    show(kept, false, 48);
    assert.equal(calls.applyOptions, 4 * lines, `${kind}: the old look again, then hidden`);
    show(kept, false, 49);
    assert.equal(calls.applyOptions, 4 * lines, `${kind}: a hidden study's step`);
  }
});

test('Supertrend\'s up and down lines break where their trend ends instead of joining across price', (t) => {
  const raf = globalThis.requestAnimationFrame;
  globalThis.requestAnimationFrame = () => 0;
  t.after(() => {
    globalThis.requestAnimationFrame = raf;
  });
  const given = [];
  const pane = { setHeight() {}, paneIndex: () => 0 };
  const chart = {
    panes: () => [pane], removeSeries() {},
    addSeries: () => {
      const held = { data: [] };
      given.push(held);
      return {
        applyOptions() {}, setData: (data) => { held.data = data; }, update() {}, getPane: () => pane, attachPrimitive() {}, detachPrimitive() {},
        createPriceLine: (o) => o, removePriceLine() {},
      };
    },
  };
  // Up for 30 candles, down for 30, up again: each line has two stretches apart.
  const candles = Array.from({ length: 90 }, (_, i) => {
    const close = 100 + (i < 30 ? i : i < 60 ? 60 - i : i - 60) * 2;
    return { time: 60 * i, open: close, high: close + 0.5, low: close - 0.5, close };
  });
  const record = newIndicatorRecord('supertrend', 'st');
  const study = createStudySeries(chart, record, { type: 'price', precision: 2, minMove: 0.01 });
  const result = createIndicatorCalculator().calculate(record, candles, { timeframe: '1m' });
  study.show(record, true, candles, result, resultKey(record, '1m'), candleRevision('1m', candles));
  for (const [i, { data }] of given.entries()) {
    const times = data.map((p) => p.time);
    assert.deepEqual(times, [...times].sort((a, b) => a - b), `line ${i} in time order`);
    // Every candle from the line's first value on is there; those without a value break it.
    const first = result.lines[i].findIndex(Number.isFinite);
    assert.equal(data.length, candles.length - first, `line ${i}`);
    data.forEach((p, k) => assert.equal('value' in p, Number.isFinite(result.lines[i][first + k]), `line ${i} candle ${first + k}`));
    assert.ok(data.some((p) => !('value' in p)), `line ${i} breaks`);
  }
});
