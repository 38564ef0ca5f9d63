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

test('a dragged body moves by whole bars on the replay chart and by the pointer\'s fraction elsewhere', () => {
  // [variant, pointer moves in x, bars the points move]
  const cases = [['replay', 34, 3], ['replay', 36, 4], ['replay', 4, 0], [null, 34, 3.4]];
  for (const [variant, dx, bars] of cases) {
    const h = host();
    const surface = attach(h, variant);
    surface.controller.setTool('trend-line');
    h.fire('pointerdown', 100, 300);
    h.fire('pointermove', 200, 300);
    h.fire('pointerup', 200, 300);
    const before = surface.snapshot().drawings[0].points;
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
