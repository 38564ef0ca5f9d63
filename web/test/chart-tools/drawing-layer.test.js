import test from 'node:test';
import assert from 'node:assert/strict';
import '../page-stub.js';
import { agreesUpTo, createTimeIndex, makeCoords, rescaleScene, sceneOf } from '../../src/chart-tools/engine/index.js';
import { createDrawingLayer, keptThrough, plotPart, rescaling } from '../../src/chart-tools/surface/layer.js';

const T0 = 1_700_000_040;
const timesOf = (n, first = T0) => Array.from({ length: n }, (_, i) => first + i * 60);

test('a longer index agrees with the one before up to its last bar; other bars agree nowhere', () => {
  const before = createTimeIndex(timesOf(10), 60);
  const cases = [
    ['the same index', before, Infinity],
    ['the same bars again', createTimeIndex(timesOf(10), 60), Infinity],
    ['one bar more', createTimeIndex(timesOf(11), 60), before.last],
    ['five bars more', createTimeIndex(timesOf(15), 60), before.last],
    ['a bar less', createTimeIndex(timesOf(9), 60), null],
    ['another first bar', createTimeIndex(timesOf(11, T0 + 60), 60), null],
    ['a bar in between changed', createTimeIndex([...timesOf(5), T0 + 5 * 60 + 30, ...timesOf(5, T0 + 360)], 60), null],
    ['another bar length', createTimeIndex(timesOf(11), 300), null],
  ];
  for (const [name, next, expected] of cases) assert.equal(agreesUpTo(before, next), expected, name);
});

test('the base frame holds for a replay step and a small pan, not for a zoom, another price scale or another size', () => {
  const index = createTimeIndex(timesOf(10), 60);
  const base = { linear: { top: 2, k: 400 }, barSpacing: 8, width: 800, height: 400, x0: 100, margin: 400, index };
  const cases = [
    ['the same frame', {}, Infinity],
    ['a candle appended', { index: createTimeIndex(timesOf(11), 60) }, index.last],
    ['panned inside the margin', { x0: 350 }, Infinity],
    ['panned past the margin', { x0: 520 }, null],
    ['zoomed', { barSpacing: 9 }, null],
    ['the price axis rescaled', { linear: { top: 2.1, k: 400 } }, null],
    ['a logarithmic price axis', { linear: null }, null],
    ['the plot resized', { height: 380 }, null],
    ['the window moved to other candles', { index: createTimeIndex(timesOf(11, T0 + 60), 60) }, null],
  ];
  for (const [name, change, expected] of cases) assert.equal(keptThrough(base, { ...base, ...change }), expected, name);
  assert.equal(keptThrough(null, base), null, 'no base yet');
});

// A chart whose scales the test moves, and the layer over it.
function layerOver(drawings) {
  const view = { x0: 0, barSpacing: 10, top: 2, bottom: 1, index: createTimeIndex(timesOf(40), 60) };
  let primitive = null;
  const chart = {
    paneSize: () => ({ width: 800, height: 400 }),
    timeScale: () => ({ logicalToCoordinate: (l) => view.x0 + l * view.barSpacing }),
  };
  const series = {
    attachPrimitive: (p) => {
      primitive = p;
      p.attached({ requestUpdate() {} });
    },
    priceScale: () => ({ options: () => ({ mode: 0 }) }),
    coordinateToPrice: (y) => view.top + (y / 400) * (view.bottom - view.top),
  };
  const model = { drawings, active: new Set(), handles: new Set(), preview: null, overlay: null };
  const layer = createDrawingLayer({ chart, series, model: () => model, index: () => view.index, format: String, tick: 0.01 });
  const scenes = () => {
    primitive.updateAllViews();
    return new Map(layer.entries().map((e) => [e.drawing.id, e.scene]));
  };
  return { view, model, scenes };
}

const trend = (id, from, to) => ({ id, kind: 'trend-line', style: {}, points: [{ time: from, price: 1.2 }, { time: to, price: 1.5 }] });

test('the drawing layer computes a scene again only for what changed: an edit, a new candle under it, a zoom or a rescale', () => {
  const inside = trend('inside', T0 + 60, T0 + 600);
  const future = trend('future', T0 + 600, T0 + 45 * 60);
  const level = { id: 'level', kind: 'horizontal-line', style: {}, points: [{ time: T0 + 120, price: 1.4 }] };
  const { view, model, scenes } = layerOver([inside, future, level]);
  const check = (name, act, recomputed) => {
    const before = scenes();
    act();
    const after = scenes();
    const changed = [...after.keys()].filter((id) => after.get(id) !== before.get(id)).sort();
    assert.deepEqual(changed, [...recomputed].sort(), name);
  };
  check('a frame with nothing changed', () => {}, []);
  check('a candle appended: only the drawing reaching past the old last candle', () => {
    view.index = createTimeIndex(timesOf(41), 60);
  }, ['future']);
  check('the last candle changed its values (same bar times)', () => {
    view.index = createTimeIndex(timesOf(41), 60);
  }, []);
  check('a drawing edited', () => {
    model.drawings = [{ ...inside, points: [inside.points[0], { time: T0 + 900, price: 1.6 }] }, future, level];
  }, ['inside']);
  check('zoomed', () => {
    view.barSpacing = 12;
  }, ['inside', 'future', 'level']);
  check('the price axis rescaled', () => {
    view.bottom = 0.9;
  }, ['inside', 'future', 'level']);
  check('scrolled past the kept margin', () => {
    view.x0 -= 450;
  }, ['inside', 'future', 'level']);
  check('the window moved to other candles', () => {
    view.index = createTimeIndex(timesOf(41, T0 - 60), 60);
  }, ['inside', 'future', 'level']);
});

test('a zoom frame reuses the root base\'s scenes while its scales stay within a quarter of the root\'s', () => {
  const index = createTimeIndex(timesOf(10), 60);
  const root = { linear: { top: 2, k: 400 }, barSpacing: 8, width: 800, height: 400, x0: 100, index };
  const cases = [
    ['zoomed in a little', { barSpacing: 9.6, x0: 80 }, true],
    ['zoomed in and the price axis rescaled', { barSpacing: 9, linear: { top: 2.1, k: 460 } }, true],
    ['zoomed in by more than a quarter', { barSpacing: 10.4 }, false],
    ['zoomed out by more than a quarter', { barSpacing: 6 }, false],
    ['the price axis stretched by more than a quarter', { linear: { top: 2, k: 520 } }, false],
    ['a logarithmic price axis', { linear: null }, false],
    ['the plot resized', { width: 780 }, false],
    ['other candles', { index: createTimeIndex(timesOf(11), 60) }, false],
  ];
  for (const [name, change, reused] of cases) assert.equal(rescaling(root, { ...root, ...change }) !== null, reused, name);
});

test('a rescaled scene puts every stroke and anchor where the exact scene has it; a text keeps its size and moves with its point', () => {
  const index = createTimeIndex(timesOf(40), 60);
  const coordsOf = (x0, barSpacing, top, k) => makeCoords({ index, x0, barSpacing, y: (p) => (p - top) * k, price: (y) => top + y / k, width: 800, height: 400 });
  const root = { linear: { top: 2, k: -400 }, barSpacing: 10, width: 800, height: 400, x0: 0, index };
  const now = { ...root, linear: { top: 1.95, k: -460 }, barSpacing: 11.5, x0: -40 };
  const fit = rescaling(root, now);
  const from = coordsOf(0, 10, 2, -400);
  const to = coordsOf(-40, 11.5, 1.95, -460);
  const drawings = [
    trend('trend', T0 + 60, T0 + 600),
    { id: 'box', kind: 'rectangle', style: {}, points: [{ time: T0 + 120, price: 1.3 }, { time: T0 + 900, price: 1.6 }] },
    { id: 'note', kind: 'text', style: { text: 'Note' }, text: 'Note', points: [{ time: T0 + 300, price: 1.5 }] },
  ];
  for (const drawing of drawings) {
    const moved = rescaleScene(sceneOf(drawing, from), fit);
    const exact = sceneOf(drawing, to);
    const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${drawing.id} ${what}: ${a} vs ${b}`);
    moved.points.forEach((p, i) => { near(p.x, exact.points[i].x, 'x'); near(p.y, exact.points[i].y, 'y'); });
    moved.handles.forEach((h, i) => { near(h.x, exact.handles[i].x, 'handle x'); near(h.y, exact.handles[i].y, 'handle y'); });
    // Bounds hold what is painted: the same as the exact scene's, or around them where a text
    // keeps its size (the root's box, moved, may be wider).
    if (exact.shapes.some((shape) => shape.k === 'text')) {
      const b = moved.bounds;
      const e = exact.bounds;
      assert.ok(b.left <= e.left + 1e-9 && b.right >= e.right - 1e-9 && b.top <= e.top + 1e-9 && b.bottom >= e.bottom - 1e-9, `${drawing.id} bounds around the text`);
    } else for (const side of ['left', 'right', 'top', 'bottom']) near(moved.bounds[side], exact.bounds[side], `bounds ${side}`);
    moved.shapes.forEach((shape, i) => {
      const other = exact.shapes[i];
      assert.equal(shape.k, other.k);
      if (shape.k === 'text') {
        near(shape.bounds.right - shape.bounds.left, other.bounds.right - other.bounds.left, 'text width');
        assert.equal(shape.size, other.size);
      } else if (shape.k !== 'polyline') for (const key of ['x1', 'y1', 'x2', 'y2']) near(shape[key], other[key], key);
    });
  }
});

test('only the part of the widened drawing bitmap over the plot is copied, wherever a pan left it', () => {
  const bitmap = { width: 1600, height: 400 };
  const plot = { width: 800, height: 400 };
  const cases = [
    ['not panned: the middle of the bitmap', -400, { from: 400, to: 0, width: 800, height: 400 }],
    ['panned right by 100', -300, { from: 300, to: 0, width: 800, height: 400 }],
    ['panned left by 100', -500, { from: 500, to: 0, width: 800, height: 400 }],
    ['panned to the margin and a pixel past by rounding', 1, { from: 0, to: 1, width: 799, height: 400 }],
    ['panned left to the bitmap end', -1200, { from: 1200, to: 0, width: 400, height: 400 }],
    ['nothing over the plot', -1600, null],
  ];
  for (const [name, left, expected] of cases) assert.deepEqual(plotPart(left, bitmap, plot), expected, name);
  assert.deepEqual(plotPart(-400, { width: 1600, height: 500 }, plot).height, 400, 'never taller than the plot');
});

test('a repaint that follows the candles asks the chart for a full update only when the chart did not paint by the next frame', async () => {
  const { createChartRepaint } = await import('../../src/chart-tools/surface/chart-repaint.js');
  const frames = [];
  const raf = globalThis.requestAnimationFrame;
  globalThis.requestAnimationFrame = (fn) => frames.push(fn);
  try {
    const cases = [
      // name, what happens before the frame, full updates asked for, frames asked for
      ['the chart paints first', (r) => { r.follow(); r.viewsUpdated(); }, 0, 1],
      ['the chart does not paint', (r) => r.follow(), 1, 1],
      ['two follows before one frame', (r) => { r.follow(); r.follow(); }, 1, 1],
      ['a repaint now', (r) => r.now(), 1, 0],
      ['a repaint now after a follow', (r) => { r.follow(); r.now(); }, 1, 1],
    ];
    for (const [name, happen, updates, asked] of cases) {
      frames.length = 0;
      let count = 0;
      const repaint = createChartRepaint(() => () => { count += 1; });
      happen(repaint);
      assert.equal(frames.length, asked, `${name}: frames`);
      for (const frame of frames.splice(0)) frame();
      assert.equal(count, updates, `${name}: full updates`);
    }
  } finally {
    globalThis.requestAnimationFrame = raf;
  }
});

// A chart pane 800 × 400 whose time scale puts logical bar l at `view.x0 + l * view.barSpacing`;
// `paint()` draws the attached layer once and answers the canvas calls it made, by name.
function fakePane(view) {
  let primitive = null;
  const chart = { paneSize: () => ({ width: 800, height: 400 }), timeScale: () => ({ logicalToCoordinate: (l) => view.x0 + l * view.barSpacing }) };
  const series = {
    attachPrimitive: (p) => {
      primitive = p;
      p.attached({ requestUpdate() {} });
    },
    priceScale: () => ({ options: () => ({ mode: 0 }) }),
    coordinateToPrice: (y) => 2 - y / 400,
  };
  const paint = () => {
    const calls = [];
    const context = new Proxy({}, { get: (t, k) => (k in t ? t[k] : () => calls.push(k)), set: () => true });
    primitive.updateAllViews();
    primitive.paneViews()[0].renderer().draw({ useMediaCoordinateSpace: (fn) => fn({ context }) });
    return calls;
  };
  return { chart, series, paint };
}

test('a paint leaves out the parts of a drawing off the plot, wherever a pan within the kept frame has moved it', () => {
  const make = globalThis.document.createElement;
  globalThis.document.createElement = (tag) => (tag === 'canvas' ? { getContext: () => ({ measureText: (text) => ({ width: String(text).length * 6 }) }) } : make(tag));
  try {
    // A date and price range from x = -300 to 20: its box and lower line reach into the plot,
    // its middle line (x = -140) and its label (about -247 to -33) do not.
    const range = { id: 'range', kind: 'date-and-price-range', style: { color: '#2962ff', fillBackground: true, backgroundColor: '#2962ff', backgroundTransparency: 85, fontSize: 12 }, points: [{ time: T0, price: 1.2 }, { time: T0 + 32 * 60, price: 1.5 }] };
    const view = { x0: -300, barSpacing: 10 };
    const pane = fakePane(view);
    const model = { drawings: [range], active: new Set(), handles: new Set(), preview: null, overlay: null };
    createDrawingLayer({ ...pane, model: () => model, index: () => createTimeIndex(timesOf(40), 60), format: String, tick: 0.01 });
    const painted = () => {
      const calls = pane.paint();
      return { texts: calls.filter((k) => k === 'fillText').length, strokes: calls.filter((k) => k === 'stroke').length };
    };
    const left = painted();
    assert.equal(left.texts, 0, 'the label left of the plot is not painted');
    assert.ok(left.strokes > 0, 'the lines reaching into the plot are');
    view.x0 += 250; // a pan inside the kept frame: the scenes are shifted, not made again
    const panned = painted();
    assert.ok(panned.texts > 0, 'the label panned into the plot is painted');
    assert.ok(panned.strokes > left.strokes, 'and the middle line with its arrow');
  } finally {
    globalThis.document.createElement = make;
  }
});

test('a moving zoom makes no scene again however far it goes; the scenes are made exactly once it rests', async () => {
  const lines = Array.from({ length: 30 }, (_, i) => trend(`line${i}`, T0 + i * 60, T0 + (i + 5) * 60));
  // The lines span x = 230 to 570, about the plot's middle the zoom keeps.
  const view = { x0: 230, barSpacing: 10 };
  const pane = fakePane(view);
  const model = { drawings: lines, active: new Set(), handles: new Set(), preview: null, overlay: null };
  const index = createTimeIndex(timesOf(40), 60);
  // Each scene made asks for the drawing's shown style once.
  let made = 0;
  const styleOf = (drawing) => {
    made += 1;
    return drawing.style;
  };
  createDrawingLayer({ ...pane, model: () => model, index: () => index, format: String, tick: 0.01, styleOf });
  {
    const paint = () => {
      made = 0;
      const strokes = pane.paint().filter((k) => k === 'stroke').length;
      return { made, strokes };
    };
    assert.deepEqual(paint(), { made: 30, strokes: 30 }, 'the first paint makes every scene');
    // Zooming in by 4 % a frame, twice past a quarter of the first scales, about the plot's middle.
    for (let frame = 0; frame < 12; frame += 1) {
      view.x0 = 400 - (400 - view.x0) * 1.04;
      view.barSpacing *= 1.04;
      assert.deepEqual(paint(), { made: 0, strokes: 30 }, `zoom frame ${frame}`);
    }
    // Once the scales rest, the next paint makes every scene exactly again.
    let rested = paint();
    while (rested.made === 0) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      rested = paint();
    }
    assert.deepEqual(rested, { made: 30, strokes: 30 }, 'rested: every scene made exactly again');
  }
});
