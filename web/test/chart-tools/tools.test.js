import test from 'node:test';
import assert from 'node:assert/strict';
import {
  applyHandle, capabilities, checkDrawing, createTimeIndex, factoryStyleFor, handlesOf, hitTest, makeCoords, requiredClicks, sceneOf,
  TOOL_ENTRIES, TOOL_GROUPS, TOOLS,
} from '../../src/chart-tools/engine/index.js';

// A frame where one bar is 10 px wide and one price unit 1 px, y growing downwards from price 500.
const T = 1_700_000_000;
const index = createTimeIndex(Array.from({ length: 100 }, (_, i) => T + i * 60), 60);
const coords = makeCoords({ index, x0: 0, barSpacing: 10, y: (p) => 500 - p, price: (y) => 500 - y, width: 1000, height: 800, format: (p) => p.toFixed(2) });
const at = (x, y) => ({ time: T + (x / 10) * 60, price: 500 - y });

// The clicks that place a drawing: a zigzag across the plot, or a stroke for freehand tools.
const CLICKS = [at(200, 400), at(300, 250), at(400, 380), at(480, 200), at(560, 340), at(640, 180), at(720, 330)];
function placed(kind) {
  const tool = TOOLS[kind];
  if (tool.place === 'freehand') return { points: Array.from({ length: 12 }, (_, i) => at(200 + i * 8, 300 + Math.sin(i) * 20)), style: {} };
  const clicks = CLICKS.slice(0, requiredClicks(tool));
  const made = tool.init?.({ t: clicks[0].time, p: clicks[0].price }, { interval: 60, priceSpan: 800 });
  if (made) return { points: made.anchors.map((a) => ({ time: a.t, price: a.p })), style: made.style };
  return { points: clicks, style: {} };
}
const record = (kind) => {
  const { points, style } = placed(kind);
  const drawing = { id: kind, kind, points, style: { ...factoryStyleFor(kind), ...style }, locked: false, hidden: false };
  if (typeof drawing.style.text === 'string') drawing.text = drawing.style.text;
  return drawing;
};

// Every number a shape holds, nested lists and bounds included.
function numbersOf(value, out = []) {
  if (typeof value === 'number') out.push(value);
  else if (Array.isArray(value)) value.forEach((v) => numbersOf(v, out));
  else if (value && typeof value === 'object') Object.values(value).forEach((v) => numbersOf(v, out));
  return out;
}

// A point on the first shape the hit tester answers for.
function onShape(shapes) {
  for (const s of shapes) {
    if (s.k === 'seg') return [(s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2];
    if (s.k === 'polyline') return [(s.points[0].x + s.points[1].x) / 2, (s.points[0].y + s.points[1].y) / 2];
    if (s.k === 'text' && !s.quiet) return [(s.bounds.left + s.bounds.right) / 2, (s.bounds.top + s.bounds.bottom) / 2];
    if (s.k === 'rect' || s.k === 'ellipse') return [(s.x1 + s.x2) / 2, Math.min(s.y1, s.y2)];
  }
  return null;
}

test('seven groups name seventy distinct tools, each declared under its group\'s name', () => {
  assert.deepEqual(Object.keys(TOOL_GROUPS), ['Trend tools', 'Gann and Fibonacci', 'Patterns', 'Forecasting and measurement', 'Geometric shapes', 'Annotation tools', 'Icons']);
  assert.equal(TOOL_ENTRIES.length, 70);
  assert.equal(new Set(TOOL_ENTRIES.map((e) => e.id)).size, 70);
  assert.deepEqual(Object.keys(TOOLS), TOOL_ENTRIES.map((e) => e.id));
  for (const { id, name } of TOOL_ENTRIES) assert.equal(TOOLS[id].name, name, id);
  assert.deepEqual(TOOL_GROUPS.Icons, [['font-icon', 'Icon / sticker']]);
});

test('every tool: its clicks give its anchors, finite shapes (also half-placed) and handles, a hit on its body, a record that comes back identical', () => {
  for (const { id: kind } of TOOL_ENTRIES) {
    const tool = TOOLS[kind];
    const drawing = record(kind);
    assert.ok(tool.anchors === 'open' ? drawing.points.length >= 2 : drawing.points.length === tool.anchors, `${kind} anchors`);
    const scene = sceneOf(drawing, coords);
    assert.ok(scene.shapes.length > 0, `${kind} has shapes`);
    assert.ok(numbersOf([scene.shapes, scene.handles, scene.bounds]).every(Number.isFinite), `${kind} shapes are finite`);
    assert.ok(scene.bounds.right > scene.bounds.left || scene.bounds.bottom > scene.bounds.top, `${kind} has bounds`);
    const [x, y] = onShape(scene.shapes);
    assert.equal(hitTest([{ drawing, scene }], x, y)?.id, kind, `${kind} is hit at (${x}, ${y})`);

    // While it is being placed, a drawing has fewer points than anchors.
    const preview = sceneOf({ ...drawing, points: drawing.points.slice(0, 2) }, coords);
    assert.ok(numbersOf([preview.shapes, preview.bounds]).every(Number.isFinite), `${kind} preview is finite`);

    const handles = handlesOf(tool, drawing.points.length);
    handles.forEach((_, i) => {
      const moved = applyHandle(drawing, i, T + 900, 300);
      assert.ok(numbersOf(moved.points).every(Number.isFinite), `${kind} handle ${i}`);
    });

    const { id, ...stored } = structuredClone(drawing);
    const back = checkDrawing(JSON.parse(JSON.stringify(stored)));
    assert.ok(back.ok, `${kind}: ${back.error}`);
    assert.deepEqual(back.drawing, stored, `${kind} comes back identical`);
    assert.equal(id, kind);
  }
});

test('capabilities follow the kinds and their default styles', () => {
  const cases = [
    ['trend-line', { text: false, position: false, glyph: false, fill: false, stroke: true, lineStyle: true, fib: false, font: false }],
    ['long-position', { text: false, position: true, glyph: false, fill: false, stroke: false, lineStyle: false, fib: false, font: true }],
    ['font-icon', { text: false, position: false, glyph: true, fill: false, stroke: false, lineStyle: false, fib: false, font: true }],
    ['callout', { text: true, position: false, glyph: false, fill: true, stroke: true, lineStyle: false, fib: false, font: true }],
    ['pin', { text: true, position: false, glyph: false, fill: false, stroke: false, lineStyle: false, fib: false, font: true }],
    ['fib-retracement', { text: false, position: false, glyph: false, fill: false, stroke: true, lineStyle: true, fib: true, font: false }],
    ['brush', { text: false, position: false, glyph: false, fill: false, stroke: true, lineStyle: false, fib: false, font: false }],
    ['date-range', { text: false, position: false, glyph: false, fill: true, stroke: true, lineStyle: false, fib: false, font: true }],
    ['rectangle', { text: false, position: false, glyph: false, fill: true, stroke: true, lineStyle: true, fib: false, font: false }],
  ];
  for (const [kind, expected] of cases) assert.deepEqual({ ...capabilities(kind) }, expected, kind);
});

test('Fibonacci levels keep every label, crowded ones moved 12 px apart; Gann labels closer than 12 px are left out', () => {
  const texts = (kind, points, barSpacing, style = {}) => {
    const c = makeCoords({ index, x0: 0, barSpacing, y: (p) => 500 - p, price: (y) => 500 - y, width: 1000, height: 800, format: (p) => p.toFixed(2) });
    return sceneOf({ id: kind, kind, points, style: { ...factoryStyleFor(kind), ...style } }, c).shapes.filter((s) => s.k === 'text');
  };
  const nearest = (values) => Math.min(...values.slice(1).map((v, i) => v - values[i]));
  // [kind, points, bar spacing, labels, the axis they stand apart on]
  const FIB = [
    ['fib-retracement', [at(100, 100), at(300, 400)], 10, 7, 'y'],
    ['fib-retracement', [at(100, 100), at(300, 130)], 10, 7, 'y'],
    ['fib-retracement', [at(100, 400), at(300, 100)], 10, 7, 'y'],
    ['trend-based-fib-extension', [at(100, 100), at(200, 130), at(300, 120)], 10, 7, 'y'],
    ['trend-based-fib-time', [at(0, 100), at(300, 0), at(500, 50)], 10, 9, 'x'],
    ['trend-based-fib-time', [at(0, 100), at(300, 0), at(500, 50)], 0.5, 9, 'x'],
  ];
  for (const [kind, points, spacing, count, axis] of FIB) {
    const labels = texts(kind, points, spacing);
    const what = `${kind} ${JSON.stringify(points)} at ${spacing}`;
    assert.equal(labels.length, count, what);
    if (axis === 'y') assert.ok(nearest(labels.map((l) => l.y).sort((a, b) => a - b)) >= 12 - 1e-9, `${what}: apart`);
    else {
      // Labels of one row stand 12 px apart.
      const rows = [...new Set(labels.map((l) => l.y))].map((y) => labels.filter((l) => l.y === y));
      for (const row of rows) assert.ok(row.length < 2 || nearest(row.map((l) => l.x).sort((a, b) => a - b)) >= 12, `${what}: apart in a row`);
    }
  }
  // A 0.618 level 6 px below 0.5: both read, one above and one below where they were.
  const swing = texts('fib-retracement', [at(100, 100), at(300, 150)], 10, { showPrices: false });
  const [half, golden] = ['0.5', '0.618'].map((t) => swing.find((l) => l.text === t));
  assert.equal(Math.abs(half.y - golden.y), 12);
  // Labels that stood apart stay where they were: 8 px above their level.
  const wide = texts('fib-retracement', [at(100, 100), at(300, 400)], 10, { showPrices: false });
  for (const l of wide) assert.ok(Math.abs(l.y + 8 - (400 - 300 * Number(l.text))) < 1e-9, `${l.text} at ${l.y}`);
  assert.equal(texts('fib-retracement', [at(100, 100), at(102, 400)], 10).length, 0, 'narrower than 30 px: none');

  assert.equal(texts('gann-fan', [at(100, 400), at(400, 100)], 10).length, 9, 'fan ends apart: every fan');
  assert.equal(texts('gann-fan', [at(100, 400), at(160, 380)], 10).length, 4, 'fan ends close: a few');
  assert.equal(texts('gann-fan', [at(100, 400), at(120, 380)], 10).length, 0, 'too narrow: none');
});

test('a position\'s statistics stay inside the plot, however near its edges the position stands', () => {
  const style = { ...factoryStyleFor('long-position'), showStats: true, profitLevel: 100, stopLevel: 50 };
  // [first point, second point]: the box against the right edge, past it, and against the left edge.
  const cases = [[at(900, 400), at(1000, 400)], [at(950, 400), at(1200, 400)], [at(-100, 400), at(40, 400)], [at(960, 400), at(990, 400)]];
  for (const points of cases) {
    const scene = sceneOf({ id: 'p', kind: 'long-position', points, style }, coords);
    const stats = scene.shapes.filter((s) => s.k === 'text' && s.whenActive !== undefined);
    assert.equal(stats.length, 3, 'target, entry and stop');
    for (const s of stats) {
      assert.ok(s.bounds.left >= 0 && s.bounds.right <= coords.width, `${s.text.split('\n')[0]} within 0..${coords.width}: ${s.bounds.left}..${s.bounds.right}`);
      assert.ok(s.x >= s.bounds.left && s.x <= s.bounds.right, 'the text stands in its box');
    }
  }
});
