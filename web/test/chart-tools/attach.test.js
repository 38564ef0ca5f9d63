import test from 'node:test';
import assert from 'node:assert/strict';
import '../page-stub.js';

globalThis.addEventListener ??= () => {};
globalThis.requestAnimationFrame ??= (fn) => setTimeout(fn, 0);
globalThis.cancelAnimationFrame ??= (id) => clearTimeout(id);

const { attachToChart, surfaceStats } = await import('../../src/chart-tools/surface/index.js');

// A chart and series that answer what the surface asks of them and record what it attaches.
function fakeHost({ failOnAttach = false } = {}) {
  const calls = { attached: 0, detached: 0, commits: [], disposed: 0 };
  const element = { addEventListener() {}, append() {}, contains: () => false, getBoundingClientRect: () => ({ left: 0, top: 0 }) };
  const chart = {
    options: () => ({ handleScroll: true, handleScale: true }), applyOptions() {}, paneSize: () => ({ width: 800, height: 400 }),
    timeScale: () => ({ logicalToCoordinate: (l) => l * 10 }),
  };
  const series = {
    attachPrimitive() {
      if (failOnAttach) throw new Error('no pane');
      calls.attached += 1;
    },
    detachPrimitive() { calls.detached += 1; },
    priceScale: () => ({ options: () => ({ mode: 0 }) }),
    coordinateToPrice: (y) => 2 - y / 400,
    priceToCoordinate: (p) => (2 - p) * 400,
  };
  return { calls, chart, series, container: element };
}
const bars = (n) => Array.from({ length: n }, (_, i) => ({ time: 1_700_000_000 + i * 60, open: 1, high: 1.2, low: 0.9, close: 1.1 }));
const line = { kind: 'trend-line', style: {}, points: [{ time: 1_700_000_000, price: 1 }, { time: 1_700_000_600, price: 1.1 }], locked: true };

function attach(host, rendered, snapshot = { drawings: [], scopes: {} }) {
  let revision = 'r1';
  const controller = attachToChart({
    chart: host.chart, series: host.series, container: host.container, snapshot, precision: 5,
    renderedBars: () => rendered, timeframe: () => '1m', revision: () => revision,
    commit: (s) => host.calls.commits.push(s), dispose: () => { host.calls.disposed += 1; },
  });
  return { controller, setRevision: (r) => { revision = r; } };
}

test('a host without rendered candles gets no controller and nothing stays mounted', () => {
  const host = fakeHost();
  assert.equal(attach(host, []).controller, null);
  assert.deepEqual(host.calls, { attached: 0, detached: 0, commits: [], disposed: 0 });
  assert.equal(surfaceStats().alive, 0);
});

test('attaching, syncing only on a new render key, undo right after attach, and destroying', () => {
  const host = fakeHost();
  const bad = { ...line, kind: 'no-such-tool' };
  const { controller, setRevision } = attach(host, bars(50), { drawings: [line, bad], scopes: { hideDrawings: true } });
  assert.ok(controller);
  assert.equal(host.calls.attached, 1);
  assert.deepEqual(surfaceStats(), { alive: 1, keyHandlers: 2, frames: 0, timers: 0 });
  assert.equal(controller.snapshot().drawings.length, 1, 'the stored drawing of an unknown kind was left out');
  assert.equal(controller.snapshot().drawings[0].locked, true, 'its own flags kept');
  assert.equal(controller.scopes().hideDrawings, true, 'scopes from the host snapshot');
  assert.equal(controller.undo(), false, 'nothing to undo right after attaching');
  assert.equal(controller.sync(), true, 'the first sync reads the timeframe too');
  assert.equal(controller.sync(), false, 'an unchanged render key touches nothing');
  setRevision('r2');
  assert.equal(controller.sync(), true);
  controller.destroy();
  assert.equal(host.calls.detached, 1);
  assert.equal(host.calls.disposed, 1);
  assert.equal(host.calls.commits.at(-1).drawings.length, 1, 'the final snapshot went to the host');
  assert.deepEqual(surfaceStats(), { alive: 0, keyHandlers: 0, frames: 0, timers: 0 });
  assert.equal(controller.sync(), undefined, 'a call after destruction does nothing');
});

test('an attach that fails is taken down and its error rethrown', () => {
  const host = fakeHost({ failOnAttach: true });
  assert.throws(() => attach(host, bars(5)), /no pane/);
  assert.equal(host.calls.disposed, 1);
  assert.deepEqual(surfaceStats(), { alive: 0, keyHandlers: 0, frames: 0, timers: 0 });
});

test('a second attach destroys the first surface', () => {
  const first = fakeHost();
  const second = fakeHost();
  attach(first, bars(5));
  const { controller } = attach(second, bars(5));
  assert.equal(first.calls.disposed, 1);
  assert.equal(surfaceStats().alive, 1);
  controller.destroy();
  assert.equal(surfaceStats().alive, 0);
});
