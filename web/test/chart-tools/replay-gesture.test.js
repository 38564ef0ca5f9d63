import test from 'node:test';
import assert from 'node:assert/strict';
import '../page-stub.js';

globalThis.addEventListener ??= () => {};
globalThis.requestAnimationFrame ??= (fn) => setTimeout(fn, 0);
globalThis.cancelAnimationFrame ??= (id) => clearTimeout(id);
globalThis.Element ??= class {};
const page = globalThis.document;
const makeElement = page.createElement;
page.createElement = (tag) => (tag === 'canvas'
  ? { getContext: () => ({ font: '', measureText: (text) => ({ width: String(text).length * 6 }) }) }
  : makeElement(tag));

const { attachToChart } = await import('../../src/chart-tools/surface/index.js');
const { creationStyle } = await import('../../src/chart-tools/engine/index.js');

// A chart 10 px a bar and 1 price unit a pixel (price 1000 at the top), whose plot records its listeners.
function host(layout = {}) {
  const listeners = new Map();
  const plot = {
    addEventListener: (type, fn) => listeners.set(type, fn), append() {}, contains: () => true,
    getBoundingClientRect: () => ({ left: 0, top: 0 }), setPointerCapture() {},
  };
  const chart = {
    options: () => ({ handleScroll: true, handleScale: true, layout }), applyOptions() {}, paneSize: () => ({ width: 800, height: 600 }),
    timeScale: () => ({ logicalToCoordinate: (l) => l * 10 }),
  };
  const series = {
    attachPrimitive() {}, detachPrimitive() {}, priceScale: () => ({ options: () => ({ mode: 0 }) }),
    coordinateToPrice: (y) => 1000 - y, priceToCoordinate: (p) => 1000 - p,
  };
  const fire = (type, x, y) => listeners.get(type)?.({ clientX: x, clientY: y, pointerId: 1, button: 0, pointerType: 'mouse', target: plot, stopPropagation() {} });
  return { plot, chart, series, fire };
}
const T = 1_700_000_000;
const bars = Array.from({ length: 60 }, (_, i) => ({ time: T + i * 60, open: 700, high: 710, low: 690, close: 705 }));

function attach(h, variant) {
  return attachToChart({
    chart: h.chart, series: h.series, container: h.plot, snapshot: { drawings: [], scopes: {} }, precision: 2, variant,
    renderedBars: () => bars, timeframe: () => '1m', revision: () => 'r', commit() {}, dispose() {},
  });
}

test('on the replay chart a long position is placed by press and release: a click gives 30 bars and a reward of 80 px', () => {
  const h = host();
  const surface = attach(h, 'replay');
  surface.controller.setTool('long-position');
  h.fire('pointerdown', 100, 300);
  h.fire('pointermove', 101, 301);
  h.fire('pointerup', 101, 301);
  const [drawing] = surface.snapshot().drawings;
  assert.equal(drawing.kind, 'long-position');
  assert.deepEqual(drawing.points.map((p) => (p.time - T) / 60), [10, 40]);
  assert.deepEqual([drawing.points[0].price, drawing.style.profitLevel, drawing.style.stopLevel], [700, 80, 40]);
  assert.equal(drawing.style.targetColor, creationStyle('long-position', undefined, 'replay').targetColor);
  // A press dragged 50 px right and 30 px up sets the reward to 30 and the right edge at the release.
  surface.controller.setTool('long-position');
  h.fire('pointerdown', 100, 300);
  h.fire('pointermove', 150, 270);
  h.fire('pointerup', 150, 270);
  const second = surface.snapshot().drawings[1];
  assert.deepEqual([(second.points[1].time - T) / 60, second.style.profitLevel, second.style.stopLevel], [15, 30, 15]);
  surface.destroy();
});

test('a new trend line takes the replay chart\'s factory style there and the shared tools\' default elsewhere', () => {
  for (const [variant, width, color] of [['replay', 2, '#131722'], [null, 1, '#2962ff']]) {
    const h = host();
    const surface = attach(h, variant);
    surface.controller.setTool('trend-line');
    h.fire('pointerdown', 100, 300);
    h.fire('pointermove', 200, 250);
    h.fire('pointerup', 200, 250);
    const [drawing] = surface.snapshot().drawings;
    assert.deepEqual([drawing.kind, drawing.style.width, drawing.style.color], ['trend-line', width, color], String(variant));
    surface.destroy();
  }
});

test('a new drawing whose default colour would vanish on the chart\'s background takes the chart\'s ink', () => {
  const dark = { background: { type: 'solid', color: '#1a1a1a' }, textColor: '#d1d4dc' };
  const light = { background: { type: 'solid', color: '#ffffff' }, textColor: '#131722' };
  // [layout, variant, kind, member, colour]
  const cases = [
    [dark, 'replay', 'trend-line', 'color', '#d1d4dc'],
    [dark, 'replay', 'rectangle', 'color', '#d1d4dc'],
    [dark, 'replay', 'text', 'textColor', '#d1d4dc'],
    [dark, null, 'trend-line', 'color', '#2962ff'],
    [light, 'replay', 'trend-line', 'color', '#131722'],
    [light, 'replay', 'text', 'textColor', '#131722'],
    // A position's texts sit on its own coloured plates: white stays white on a white chart.
    [light, null, 'long-position', 'textColor', '#ffffff'],
  ];
  for (const [layout, variant, kind, member, colour] of cases) {
    const h = host(layout);
    const surface = attach(h, variant);
    surface.controller.setTool(kind);
    h.fire('pointerdown', 100, 300);
    h.fire('pointermove', 200, 250);
    h.fire('pointerup', 200, 250);
    if (!surface.snapshot().drawings.length) {
      h.fire('pointerdown', 200, 250);
      h.fire('pointerup', 200, 250);
    }
    const [drawing] = surface.snapshot().drawings;
    assert.equal(drawing?.style[member], colour, `${kind} ${variant} on ${layout.background.color}`);
    surface.destroy();
  }
});

test('a drawing is placed on candle times and its dragged body moves by whole bars, on both charts', () => {
  // [variant, pointer moves in x, bars the points move]
  const cases = [['replay', 34, 3], ['replay', 36, 4], ['replay', 4, 0], [null, 34, 3], [null, 36, 4]];
  for (const [variant, dx, bars] of cases) {
    const h = host();
    const surface = attach(h, variant);
    surface.controller.setTool('trend-line');
    // Pressed and released between candles (10.3 and 19.8 bars in): the ends sit on candles 10 and 20.
    h.fire('pointerdown', 103, 300);
    h.fire('pointermove', 198, 300);
    h.fire('pointerup', 198, 300);
    const before = surface.snapshot().drawings[0].points;
    assert.deepEqual(before.map((p) => (p.time - T) / 60), [10, 20], `${variant}: placed on candles`);
    h.fire('pointerdown', 150, 300);
    h.fire('pointermove', 150 + dx, 290);
    h.fire('pointerup', 150 + dx, 290);
    const after = surface.snapshot().drawings[0].points;
    const moved = after.map((p, i) => Math.round(((p.time - before[i].time) / 60) * 1000) / 1000);
    assert.deepEqual(moved, [bars, bars], `${variant} ${dx}`);
    assert.deepEqual(after.map((p, i) => p.price - before[i].price), [10, 10], `${variant} ${dx}: the price follows the pointer`);
    surface.destroy();
  }
});

test('with the magnet on, a dragged body lands its first point on the nearest candle\'s price; the other points keep their offsets', () => {
  // Candles 700 / 710 / 690 / 705 (open, high, low, close); 1 px a price unit, price 1000 at the top.
  const cases = [
    // [magnet, drop y of the grabbed point's first anchor, its price after]
    ['strong', 292, 710],
    ['strong', 303, 700],
    ['weak', 303, 700],
    ['weak', 340, 660],
    ['off', 292, 708],
  ];
  for (const [magnet, y, price] of cases) {
    const h = host();
    const surface = attach(h, null);
    surface.controller.setTool('trend-line');
    h.fire('pointerdown', 100, 300);
    h.fire('pointermove', 200, 280);
    h.fire('pointerup', 200, 280);
    surface.controller.setMagnet(magnet);
    const before = surface.snapshot().drawings[0].points;
    // Grab the middle, move so that the first point would go to (154, y).
    h.fire('pointerdown', 150, 290);
    h.fire('pointermove', 204, 290 + (y - 300));
    h.fire('pointerup', 204, 290 + (y - 300));
    const after = surface.snapshot().drawings[0].points;
    assert.equal(after[0].price, price, `${magnet} ${y}`);
    assert.equal((after[0].time - T) / 60, 15, `${magnet} ${y}: on candle 15`);
    assert.equal(after[1].price - after[0].price, before[1].price - before[0].price, `${magnet} ${y}: the offset kept`);
    assert.equal(after[1].time - after[0].time, before[1].time - before[0].time, `${magnet} ${y}: the time offset kept`);
    surface.destroy();
  }
});
