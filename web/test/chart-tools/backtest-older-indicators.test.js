import test from 'node:test';
import assert from 'node:assert/strict';

import { showOlderIndicators } from '../../src/chart-tools/backtest/index.js';

// A chart that records its series by pane and the heights its panes were given.
function fakeChart() {
  const panes = [{ series: [], height: null }];
  const pane = (i) => {
    while (panes.length <= i) panes.push({ series: [], height: null });
    return panes[i];
  };
  return {
    panes: () => panes.map((p) => ({ setHeight: (h) => { p.height = h; } })),
    addSeries(type, options, index = 0) {
      const series = { options, data: null, setData(d) { series.data = d; } };
      pane(index).series.push(series);
      return series;
    },
    removeSeries(series) {
      for (const p of panes) p.series = p.series.filter((s) => s !== series);
    },
    state: panes,
  };
}

const candles = Array.from({ length: 900 }, (_, i) => {
  const close = 100 + Math.sin(i / 10) * 5;
  return { time: 1_700_000_000 + i * 60, open: close - 0.2, high: close + 1, low: close - 1, close, volume: 10 };
});

test('older records draw on the price pane or an own pane of fixed height, warmed up before the window', () => {
  const chart = fakeChart();
  const records = [
    { id: 'sma', options: { len: 20 } }, { id: 'bb', style: { lineWidth: 3 } }, { id: 'rsi' }, { id: 'macd' }, { id: 'nope' }, null,
  ];
  const view = showOlderIndicators(chart, records, () => ({ revealed: candles, start: 600, present: 899, timeframe: '1m' }));
  assert.deepEqual(chart.state.map((p) => [p.series.length, p.height]), [[4, null], [1, 150], [3, 150]]);
  assert.deepEqual(chart.state[0].series.slice(1).map((s) => [s.options.color, s.options.lineWidth]), [['#60a5fa', 3], ['#2962ff', 3], ['#60a5fa', 3]]);
  view.update();
  const sma = chart.state[0].series[0].data;
  assert.equal(sma[0].time, candles[600].time, 'shown from the window start');
  assert.equal(sma.at(-1).time, candles[899].time);
  const direct = candles.slice(581, 601).reduce((sum, c) => sum + c.close, 0) / 20;
  assert.ok(Math.abs(sma[0].value - direct) < 1e-9, 'the first point is already settled');
  view.destroy();
  assert.deepEqual(chart.state.map((p) => p.series.length), [0, 0, 0]);
});
