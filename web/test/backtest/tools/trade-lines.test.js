import test from 'node:test';
import assert from 'node:assert/strict';
import { backtestState, candle, recordingEngine, T0 } from '../fixtures.js';

// Just enough of a page for the lines' badges: elements that keep their children and markup.
const element = () => ({
  className: '', dataset: {}, style: {}, hidden: false, children: [], innerHTML: '', offsetWidth: 100, offsetHeight: 18,
  append(child) { this.children.push(child); },
  replaceChildren() { this.children = []; },
  addEventListener() {}, querySelector: () => null, remove() {},
});
globalThis.document = { createElement: element };
globalThis.CSS ??= { escape: (text) => text };
globalThis.requestAnimationFrame = () => 0;

const { createTradeLines } = await import('../../../src/backtest/tools/trade-lines.js');

// A candle series that keeps the primitives put on it and maps prices onto 400 pixels.
function fakeChart() {
  const primitives = [];
  const series = {
    attachPrimitive(primitive) {
      primitives.push(primitive);
      primitive.attached?.({ requestUpdate() {} });
    },
    detachPrimitive(primitive) { primitives.splice(primitives.indexOf(primitive), 1); },
    priceToCoordinate: (price) => 400 - (price - 17_500) / 2,
    priceFormatter: () => ({ format: (price) => price.toFixed(1) }),
  };
  const chart = { priceScale: () => ({ width: () => 60 }), paneSize: () => ({ height: 400 }) };
  // What the chart shows of the lines: the axis labels' texts and whether lines are painted.
  const shown = () => {
    const layer = primitives.find((p) => p.priceAxisViews);
    layer.updateAllViews();
    return { labels: layer.priceAxisViews().map((view) => view.text()), painted: layer.paneViews().length > 0 };
  };
  return { chart, series, shown, primitives };
}

test('replay steps without an order change move the lines and never build them again; an order change builds them once', () => {
  const state = backtestState({ symbol: 'US30', symbols: ['US30'] });
  const { engine, holder } = recordingEngine(state, { current: candle(T0, 18000, 18001, 17999, 18000) });
  for (let i = 0; i < 3; i += 1) assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 17_800, tp: 18_300 }), true);
  for (let i = 0; i < 5; i += 1) assert.equal(engine.placeBacktestPendingOrder('buy', 'limit', { entry: 17_000 + i * 10, sl: 16_500, tp: 17_500, quantity: 1 }), true);
  const { chart, series, shown, primitives } = fakeChart();
  const lines = createTradeLines({ chart, series, plot: element(), engine, symbol: 'US30', message() {}, closePosition() {} });

  assert.equal(lines.refresh(), true, 'the first refresh builds the lines');
  const built = lines.rebuilds();
  assert.equal(shown().labels.length, 5 + 3 * 3, 'a line per order, three per position');
  assert.ok(shown().labels.includes('18300.0') && shown().labels.includes('17040.0'), 'labels carry the prices');

  for (let step = 1; step <= 100; step += 1) {
    const close = 18_000 + (step % 7) * 3;
    holder.current = candle(T0 + step * 60, close, close + 2, close - 2, close);
    engine.processBacktestCandle('US30', holder.current);
    assert.equal(lines.refresh(), false, `step ${step}`);
  }
  assert.equal(lines.rebuilds(), built, 'no rebuild over 100 steps without an order change');

  engine.cancelBacktestOrder(state.orders.find((o) => o.status === 'pending').id);
  assert.equal(lines.refresh(), true);
  assert.equal(lines.rebuilds(), built + 1, 'a cancelled order builds the lines once');
  assert.equal(shown().labels.length, 4 + 3 * 3);

  lines.setHidden(true);
  assert.deepEqual(shown(), { labels: [], painted: false }, 'hidden lines paint nothing and label nothing');
  lines.setHidden(false);
  assert.equal(shown().painted, true);
  lines.destroy();
  assert.equal(primitives.length, 0, 'nothing stays on the series');
});

test('entry badges of positions a few points apart stand side by side, each readable and clickable', () => {
  const state = backtestState({ symbol: 'US30', symbols: ['US30'] });
  const { engine, holder } = recordingEngine(state, { current: candle(T0, 18000, 18000, 18000, 18000) });
  // 3 and 5 apart: 1.5 and 2.5 px on this chart, far less than a badge is high. 60 apart: 30 px, clear of the others.
  for (const close of [18000, 18003, 18005, 18060]) {
    holder.current = candle(T0, close, close, close, close);
    assert.equal(engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: 17_800, tp: 18_300 }), true);
  }
  const { chart, series } = fakeChart();
  const plot = element();
  const lines = createTradeLines({ chart, series, plot, engine, symbol: 'US30', message() {}, closePosition() {} });
  lines.refresh();
  const rights = plot.children[0].children.filter((badge) => badge.dataset.kind === 'entry').map((badge) => badge.style.right);
  assert.deepEqual(rights, ['68px', '172px', '276px', '68px']);
  lines.destroy();
});
