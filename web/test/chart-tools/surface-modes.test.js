import test from 'node:test';
import assert from 'node:assert/strict';
import '../page-stub.js';

// Elements made by the surface (the text editor's field, the size handle) record their listeners.
const made = [];
function recorder(extra = {}) {
  const listeners = new Map();
  return {
    listeners, style: {}, hidden: false, value: '', className: '', children: [],
    addEventListener: (type, fn) => listeners.set(type, [...(listeners.get(type) ?? []), fn]),
    removeEventListener() {}, setAttribute() {}, focus() {}, select() {}, remove() {}, append() {}, setPointerCapture() {},
    fire(type, event = {}) {
      for (const fn of listeners.get(type) ?? []) fn({ target: this, pointerId: 1, button: 0, pointerType: 'mouse', preventDefault() {}, stopPropagation() {}, ...event });
    },
    ...extra,
  };
}
const page = globalThis.document;
page.createElement = (tag) => {
  const element = tag === 'canvas' ? { getContext: () => ({ font: '', measureText: (text) => ({ width: String(text).length * 6 }) }) } : recorder({ tag });
  made.push(element);
  return element;
};
const documentEvents = recorder();
page.addEventListener = documentEvents.addEventListener;
const windowEvents = recorder();
globalThis.addEventListener = windowEvents.addEventListener;
globalThis.requestAnimationFrame ??= (fn) => setTimeout(fn, 0);
globalThis.cancelAnimationFrame ??= (id) => clearTimeout(id);
globalThis.Element ??= class {};
globalThis.HTMLElement ??= class {};

const { attachToChart } = await import('../../src/chart-tools/surface/index.js');

// A chart 10 px a bar and 1 price unit a pixel (price 1000 at the top) whose options hold the
// chart's own scrolling, and its drawing layer's primitive (painted on demand).
function host() {
  const plot = recorder({ contains: () => true, getBoundingClientRect: () => ({ left: 0, top: 0 }) });
  const options = { handleScroll: true, handleScale: true, layout: {} };
  let primitive = null;
  const chart = {
    options: () => options, applyOptions: (next) => Object.assign(options, next), paneSize: () => ({ width: 800, height: 600 }),
    timeScale: () => ({ logicalToCoordinate: (l) => l * 10 }),
  };
  const series = {
    attachPrimitive: (p) => {
      primitive = p;
      p.attached({ requestUpdate() {} });
    },
    detachPrimitive() {}, priceScale: () => ({ options: () => ({ mode: 0 }) }),
    coordinateToPrice: (y) => 1000 - y, priceToCoordinate: (p) => 1000 - p,
  };
  const context = new Proxy({}, { get: (t, k) => (k in t ? t[k] : () => {}), set: (t, k, v) => Object.assign(t, { [k]: v }) });
  // Paints the top view, as the chart does after a change (the size handle is placed then).
  const paint = () => {
    primitive.updateAllViews();
    primitive.paneViews()[1].renderer().draw({ useMediaCoordinateSpace: (fn) => fn({ context }) });
  };
  const pointer = (type, x, y, extra = {}) => plot.fire(type, { clientX: x, clientY: y, ...extra });
  return { plot, options, chart, series, paint, pointer };
}

const T = 1_700_000_000;
const candles = (minutes) => Array.from({ length: 60 }, (_, i) => ({ time: T + i * minutes * 60, open: 700, high: 710, low: 690, close: 705 }));
const trend = { kind: 'trend-line', style: {}, points: [{ time: T + 10 * 60, price: 700 }, { time: T + 20 * 60, price: 650 }] };
const note = { kind: 'text', style: { text: 'Note' }, text: 'Note', points: [{ time: T + 40 * 60, price: 500 }] };

function surfaceOn(h) {
  const view = { bars: candles(1), timeframe: '1m' };
  const surface = attachToChart({
    chart: h.chart, series: h.series, container: h.plot, snapshot: { drawings: [trend, note], scopes: {} }, precision: 2,
    renderedBars: () => view.bars, timeframe: () => view.timeframe, revision: () => view.timeframe, commit() {}, dispose() {},
  });
  return { surface, controller: surface.controller, view };
}

// Each mode entered the way a trader enters it, from idle.
const MODES = [
  // Clicks placing the first anchors of a tool, then the pointer moving on.
  ...[
    ['a trend line after its first click', 'trend-line', [300]],
    ['an open path after two clicks', 'path', [300, 350]],
  ].map(([what, tool, clicks]) => [`placing (${what})`, 'placing', (h, c) => {
    c.setTool(tool);
    for (const x of clicks) {
      h.pointer('pointerdown', x, 100);
      h.pointer('pointerup', x, 100);
    }
    h.pointer('pointermove', clicks.at(-1) + 50, 150);
  }]),
  ['placing (a brush stroke under way)', 'placing', (h, c) => {
    c.setTool('brush');
    h.pointer('pointerdown', 300, 100);
    h.pointer('pointermove', 320, 110);
  }],
  ['dragging (a trend line by its body)', 'dragging', (h) => {
    h.pointer('pointerdown', 150, 325);
    h.pointer('pointermove', 190, 345);
  }],
  // A drag on empty space with the key that makes it a marquee or the ruler.
  ...[
    ['selecting (a marquee)', 'selecting', { ctrlKey: true }],
    ['measuring (the ruler)', 'measuring', { shiftKey: true }],
  ].map(([name, mode, keys]) => [name, mode, (h) => {
    h.pointer('pointerdown', 600, 50, keys);
    h.pointer('pointermove', 700, 150, keys);
  }]),
  ['zooming (a zoom box)', 'zooming', (h, c) => {
    c.setUtility('zoom-in');
    h.pointer('pointerdown', 600, 50);
    h.pointer('pointermove', 700, 150);
  }],
  ['editing text (typed, not saved)', 'editing-text', (h) => {
    h.pointer('pointerdown', 405, 500);
    h.pointer('pointerup', 405, 500);
    h.plot.fire('dblclick', { clientX: 405, clientY: 500 });
    const field = made.findLast((e) => e.tag === 'textarea');
    field.value = 'Changed';
    field.fire('input');
  }],
  ['resizing text (the size handle dragged)', 'resizing-text', (h) => {
    h.pointer('pointerdown', 405, 500);
    h.pointer('pointerup', 405, 500);
    h.paint();
    const handle = made.findLast((e) => e.className === 'chart-text-resize');
    handle.fire('pointerdown', { clientX: 440, clientY: 520 });
    handle.fire('pointermove', { clientX: 480, clientY: 560 });
  }],
];

// The ways a mode is cancelled: Escape, the pointer leaving (what a browser fires when the pointer
// is lost or the window loses focus: a cancelled pointer where it was captured, the text field's
// blur, the window's blur) and a switch to another timeframe.
const CANCELS = [
  ['Escape', (h) => documentEvents.fire('keydown', { key: 'Escape', target: h.plot })],
  ['the pointer leaving', (h) => {
    h.plot.fire('pointercancel');
    made.findLast((e) => e.className === 'chart-text-resize')?.fire('pointercancel');
    made.findLast((e) => e.tag === 'textarea')?.fire('blur');
    windowEvents.fire('blur');
  }],
  ['a timeframe switch', (h, c, surface, view) => {
    view.bars = candles(5);
    view.timeframe = '5m';
    surface.sync();
  }],
];

const drawingsOf = (c) => c.snapshot().drawings.map((d) => ({ kind: d.kind, points: d.points, text: d.text ?? null, style: d.style }));

test('every mode returns to idle on Escape, the pointer leaving and a timeframe switch, with nothing half-placed or half-moved', () => {
  for (const [modeName, mode, enter] of MODES) {
    for (const [cancelName, cancel] of CANCELS) {
      const name = `${modeName}, ${cancelName}`;
      const h = host();
      const { surface, controller, view } = surfaceOn(h);
      const before = drawingsOf(controller);
      enter(h, controller);
      assert.equal(controller.state().mode, mode, `${name}: entered`);
      cancel(h, controller, surface, view);
      const state = controller.state();
      assert.equal(state.mode, 'idle', `${name}: idle again`);
      assert.equal(state.gesture, null, `${name}: no gesture`);
      // Leaving the text field saves what was typed; every other cancel puts everything back.
      const expected = mode === 'editing-text' && cancelName === 'the pointer leaving'
        ? before.map((d) => (d.kind === 'text' ? { ...d, text: 'Changed', style: { ...d.style, text: 'Changed' } } : d))
        : before;
      assert.deepEqual(drawingsOf(controller), expected, `${name}: drawings`);
      // The chart scrolls again unless a tool or a utility mode is still chosen.
      assert.equal(h.options.handleScroll, !(state.tool || state.utility), `${name}: the chart's own scrolling`);
      surface.destroy();
    }
  }
});

test('a keyboard paste and a clone move the copy by whole bars, as a drag does; a paste at a point lands on a bar', async () => {
  const { createDrawingClipboard } = await import('../../src/chart-tools/toolbar/index.js');
  const h = host();
  const { controller } = surfaceOn(h);
  const onBars = (d) => d.points.every((p) => (p.time - T) % 60 === 0);
  const shifted = (d, original) => d.points.map((p, i) => [(p.time - original.points[i].time) / 60, p.price - original.points[i].price]);
  const refused = { readText: () => Promise.reject(new Error('no')), writeText: () => Promise.resolve() };
  const clipboard = createDrawingClipboard({ floating: controller.floating, system: refused, message: () => {} });
  // At 10 px a bar, 24 px right is two bars (2.4 rounded), 24 px down 24 price units.
  const [cloned] = clipboard.clone([trend]).map((id) => controller.snapshot().drawings.find((d) => d.id === id));
  assert.deepEqual(shifted(cloned, trend), [[2, -24], [2, -24]]);
  assert.ok(onBars(cloned));
  for (const [at, bars] of [[{ x: 333, y: 400 }, 23], [{ x: 337, y: 400 }, 24]]) {
    const [id] = controller.floating.insert([structuredClone(trend)], { at });
    const pasted = controller.snapshot().drawings.find((d) => d.id === id);
    assert.ok(onBars(pasted), `pasted at ${at.x}: on bars`);
    assert.deepEqual(shifted(pasted, trend).map(([b]) => b), [bars, bars]);
  }
  // On bars wider than the offset the copy still moves one bar.
  h.chart.timeScale = () => ({ logicalToCoordinate: (l) => l * 60 });
  h.paint();
  const [wide] = clipboard.clone([trend]).map((id) => controller.snapshot().drawings.find((d) => d.id === id));
  assert.deepEqual(shifted(wide, trend).map(([b]) => b), [1, 1]);
});
