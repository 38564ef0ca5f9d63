import test from 'node:test';
import assert from 'node:assert/strict';
import '../page-stub.js';

globalThis.addEventListener ??= () => {};
globalThis.requestAnimationFrame ??= (fn) => setTimeout(fn, 0);
globalThis.cancelAnimationFrame ??= (id) => clearTimeout(id);

const { attachBacktestChartTools, HOSTS_MISSING_TEXT, NO_REVEALED_TEXT } = await import('../../src/chart-tools/backtest/index.js');
const { indicatorPanelState } = await import('../../src/chart-tools/index.js');

// Elements just large enough for the adapter: classes, children, listeners and a style.
function fakeElement(name) {
  const classes = new Set();
  const el = {
    name, style: {}, dataset: {}, textContent: '', siblings: [], children: [], listeners: 0, ownerDocument: globalThis.document,
    classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) },
    classes: () => [...classes],
    setAttribute() {}, after(other) { el.siblings.push(other); other.removedFrom = null; }, remove() { el.removed = true; },
    replaceChildren() { el.cleared = true; }, addEventListener() { el.listeners += 1; }, removeEventListener() { el.listeners -= 1; },
    contains: () => false, getBoundingClientRect: () => ({ left: 0, top: 0 }), append() {},
    set innerHTML(v) { el.html = v; }, querySelector: () => null, querySelectorAll: () => [],
  };
  return el;
}
globalThis.document.createElement = () => fakeElement('created');

function fakeChart() {
  const applied = [];
  const options = { handleScroll: true, handleScale: true, localization: { priceFormatter: (p) => String(p) }, layout: { textColor: '#111111' } };
  const chart = {
    applied,
    options: () => options,
    applyOptions: (next) => applied.push(next),
    paneSize: () => ({ width: 800, height: 400 }),
    timeScale: () => ({ logicalToCoordinate: (l) => l * 10, getVisibleLogicalRange: () => ({ from: 5, to: 50 }), setVisibleLogicalRange: (r) => applied.push({ range: r }) }),
  };
  const series = {
    applied: [], options: () => ({ upColor: '#089981' }), applyOptions(next) { series.applied.push(next); },
    attachPrimitive() {}, detachPrimitive() {}, priceScale: () => ({ options: () => ({ mode: 0 }) }),
    coordinateToPrice: (y) => 2 - y / 400, priceToCoordinate: (p) => (2 - p) * 400,
  };
  return { chart, series };
}

const bars = (n) => Array.from({ length: n }, (_, i) => ({ time: 1_700_000_000 + i * 60, open: 1, high: 1.2, low: 0.9, close: 1.1 }));
const deepFreeze = (value) => {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
};
const OLDER = { type: 'hline', p1: { time: 1_700_000_100, price: 1.05 } };

function setUp({ rail = true, workspace = true, rendered = bars(20), tools } = {}) {
  const { chart, series } = fakeChart();
  const plot = fakeElement('plot');
  const hosts = { rail: rail ? fakeElement('rail') : null, workspace: workspace ? fakeElement('workspace') : null };
  if (hosts.rail) hosts.rail.parentElement = hosts.workspace ?? fakeElement('rail host');
  const frame = fakeElement('frame');
  frame.querySelector = (selector) => (selector === '[data-bt-tool-rail]' ? hosts.rail : selector === '[data-bt-workspace]' ? hosts.workspace : null);
  // The profile's backtest state, written only as a new state (frozen, so a write in place throws).
  let bt = deepFreeze(structuredClone({ drawingsBySymbol: { US30: [OLDER] }, indicatorsBySymbol: { US30: [{ id: 'ema' }] }, ...(tools ? { chartTools: tools } : {}) }));
  const changeBacktest = (changes) => {
    const next = { ...bt, ...changes };
    for (const [member, value] of Object.entries(changes)) if (value === undefined) delete next[member];
    bt = deepFreeze(next);
  };
  const saves = [];
  let zone = 'America/New_York';
  const state = { chart, series, plot, interacting: () => false };
  const context = {
    backtest: () => bt, changeBacktest, symbol: 'US30', frame, precision: 2, format: (p) => p.toFixed(2), renderedBars: () => rendered, timeframe: () => '15m',
    current: () => true, save: () => saves.push(structuredClone(bt.chartTools)), sharedPreferences: () => ({}),
    appearance: () => ({ timezone: 'Europe/London' }),
    timezone: { get: () => zone, commit: (z) => { zone = z; } },
  };
  return {
    state, context, chart, series, plot, frame, hosts, saves, zone: () => zone,
    get bt() {
      return bt;
    },
  };
}

test('a failed attach puts the chart, the frame and the profile back and rethrows', () => {
  const cases = [[{ rail: false }, HOSTS_MISSING_TEXT], [{ workspace: false }, HOSTS_MISSING_TEXT], [{ rendered: [] }, NO_REVEALED_TEXT]];
  for (const [options, text] of cases) {
    const s = setUp(options);
    const before = structuredClone(s.bt);
    assert.throws(() => attachBacktestChartTools(s.state, s.context), new RegExp(text), JSON.stringify(options));
    assert.deepEqual(s.bt, before, 'the profile keeps what it stored');
    assert.equal(s.state.chartTools, null);
    assert.deepEqual(s.chart.applied[0], s.chart.options(), 'the chart options as they were');
    assert.deepEqual(s.chart.applied.at(-1), { range: { from: 5, to: 50 } }, 'the visible range as it was');
    assert.deepEqual(s.series.applied, [{ upColor: '#089981' }]);
    assert.deepEqual([s.frame.classes(), s.plot.classes(), s.hosts.workspace?.classes() ?? []], [[], [], []], 'no class stays');
    assert.equal(s.zone(), 'America/New_York');
  }
});

test('an attach keeps the older drawing, migrates the indicators, pushes the time zone and saves on change', () => {
  const s = setUp();
  const facade = attachBacktestChartTools(s.state, s.context);
  assert.equal(attachBacktestChartTools(s.state, s.context), facade, 'a second call answers the same tools');
  const entry = s.bt.chartTools.bySymbol.US30;
  assert.deepEqual(entry.drawings.map((d) => d.kind), ['horizontal-line']);
  assert.deepEqual(entry.indicators.map((i) => i.kind), ['ema']);
  assert.deepEqual(s.bt.drawingsBySymbol.US30, []);
  assert.equal(s.bt.chartTools.version, 2);
  assert.equal(s.zone(), 'Europe/London');
  assert.ok(s.saves.length >= 1, 'the first snapshot is saved');
  assert.ok(s.frame.classes().length && s.plot.classes().length);
  facade.controller.removeUnlocked();
  assert.deepEqual(s.bt.chartTools.bySymbol.US30.drawings, []);
  assert.deepEqual(s.saves.at(-1).bySymbol.US30.drawings, []);
  facade.destroy();
  assert.equal(s.state.chartTools, null);
  assert.deepEqual([s.frame.classes(), s.plot.classes()], [[], []]);
  assert.ok(s.bt.chartTools, 'the store stays with the profile');
});

test('the backtest chart keeps 60 undo steps of its drawings', () => {
  const s = setUp();
  const facade = attachBacktestChartTools(s.state, s.context);
  const c = facade.controller;
  for (let i = 0; i < 61; i += 1) c.setScopes({ hideAll: i % 2 === 0 });
  let undone = 0;
  while (c.state().canUndo) {
    c.undo();
    undone += 1;
  }
  assert.equal(undone, 60);
  // The oldest step went: the first change (hide all) stays.
  assert.equal(c.state().scopes.hideAll, true);
  facade.destroy();
});

test('Session High/Low on "Chart timezone" follows the backtest chart\'s zone', () => {
  // Two days of minutes from Monday 8 Jan 2024 00:00Z.
  const from = Date.UTC(2024, 0, 8) / 1000;
  const minutes = Array.from({ length: 2 * 1440 }, (_, i) => ({ time: from + i * 60, open: 1, high: 1.2, low: 0.9, close: 1.1 }));
  const sessions = { id: 's1', kind: 'sessionhl', options: { timezone: 'chart', londonEnabled: false, nyEnabled: false }, style: {} };
  const s = setUp({ tools: { version: 2, bySymbol: { US30: { drawings: [], indicators: [sessions] } } } });
  const slot = fakeElement('indicators');
  const find = s.frame.querySelector;
  s.frame.querySelector = (selector) => (selector === '[data-bt-indicators]' ? slot : find(selector));
  s.context.indicatorData = () => ({ candles: minutes, minutes, timeframe: '1m' });
  s.context.appearance = () => ({ timezone: 'UTC:1' });
  Object.assign(s.chart, { panes: () => [], subscribeCrosshairMove() {}, unsubscribeCrosshairMove() {} });
  const scale = s.chart.timeScale();
  s.chart.timeScale = () => ({ ...scale, subscribeVisibleLogicalRangeChange() {}, unsubscribeVisibleLogicalRangeChange() {} });
  const facade = attachBacktestChartTools(s.state, s.context);
  facade.refresh?.();
  const { ranges } = indicatorPanelState();
  // The Asian session, 19:00 to midnight, at UTC+1 is 18:00Z to 23:00Z (in New York 00:00Z to 05:00Z).
  const hours = (item) => [item.start, item.end].map((t) => new Date(t * 1000).toISOString().slice(11, 16));
  assert.ok(ranges[0].items.length > 0);
  assert.deepEqual(ranges[0].items.map(hours), ranges[0].items.map(() => ['18:00', '23:00']));
  facade.destroy();
});
