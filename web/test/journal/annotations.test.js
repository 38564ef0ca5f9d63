// Screenshot drawings: their limits, one-click placement, the snap, risk/reward, undo history and viewer sizes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HIT_DISTANCE_PX, compressedSize, createAnnotationHistory, draggedAnnotation, draggedOutAnnotation, fitScale,
  hitAnnotation, normalizeAnnotation, normalizeAnnotations, placedAnnotation, positionRiskReward,
  presetChipClass, snapTo45, wheelZoom, withoutSelectedAnnotation,
} from '../../src/journal/index.js';

const near = (a, b) => Math.abs(a - b) < 1e-9;

test('stored drawings get their defaults and limits; unknown ones and one-point strokes are left out', () => {
  const list = normalizeAnnotations([
    { type: 'text', x: 1.4, y: -1, text: 'n', size: 200, lineWidth: 9 },
    { type: 'pencil', points: [{ x: 0.1, y: 0.1 }] },
    { type: 'circle' },
    { type: 'long', x: 0.5, width: 0.9, entry: 0.5, tp: 0.3, sl: 0.6, lineStyle: 'wavy' },
    null,
  ]);
  assert.equal(list.length, 2);
  assert.deepEqual([list[0].x, list[0].y, list[0].size, list[0].lineWidth, list[0].color, list[0].locked], [1, 0, 72, 4, '#e9a82f', false]);
  assert.deepEqual([list[1].width, list[1].lineStyle, list[1].profitColor, list[1].stopOpacity], [0.48, 'solid', '#2962ff', 0.2]);
});

test('positions placed by one click: target 0.12 and stop 0.08 away, kept inside the image', () => {
  const cases = [
    { type: 'long', y: 0.5, levels: [0.5, 0.38, 0.58] },
    { type: 'short', y: 0.5, levels: [0.5, 0.62, 0.42] },
    { type: 'long', y: 0.05, levels: [0.05, 0.02, 0.13] },
    { type: 'short', y: 0.95, levels: [0.95, 0.98, 0.87] },
  ];
  for (const c of cases) {
    const p = placedAnnotation(c.type, { x: 0.3, y: c.y });
    assert.ok([p.entry, p.tp, p.sl].every((v, i) => near(v, c.levels[i])), `${c.type} at ${c.y}: ${[p.entry, p.tp, p.sl]}`);
    assert.equal(p.width, 0.18);
  }
  assert.ok(near(positionRiskReward({ entry: 0.5, tp: 0.38, sl: 0.58 }), 1.5));
  assert.equal(positionRiskReward({ entry: 0.5, tp: 0.3, sl: 0.5 }), 0);
  const snapped = snapTo45({ x1: 0, y1: 0 }, { x: 0.5, y: 0.26 }, 1000, 1000);
  assert.ok(near(snapped.x, snapped.y), 'a near-diagonal drag snaps to 45 degrees');
});

test('forty-one changes keep only the last forty undo steps; a new change clears redo', () => {
  const history = createAnnotationHistory([]);
  for (let n = 1; n <= 41; n += 1) history.commit([{ type: 'hline', y: n / 100 }]);
  let undone = 0;
  while (history.undo()) undone += 1;
  assert.equal(undone, 40);
  assert.deepEqual(history.current(), [{ type: 'hline', y: 0.01 }], 'the first change can no longer be undone');
  assert.deepEqual(history.redo(), [{ type: 'hline', y: 0.02 }]);
  history.commit([]);
  assert.equal(history.canRedo(), false);
  assert.deepEqual(withoutSelectedAnnotation(['a', 'b', 'c'], null), ['a', 'b']);
  assert.deepEqual(withoutSelectedAnnotation(['a', 'b', 'c'], 0), ['b', 'c']);
});

test('viewer and compression sizes; chip colours of presets', () => {
  assert.deepEqual(compressedSize(3000, 1500), { width: 1400, height: 700 });
  assert.equal(compressedSize(1200, 800), null);
  assert.equal(compressedSize(1400, 800), null);
  assert.equal(fitScale(1000, 500, 2000, 2000), 1, 'never enlarged');
  assert.ok(near(fitScale(2000, 1000, 1000, 1000), 0.475));
  assert.equal(wheelZoom(1, 100), 1);
  assert.ok(near(wheelZoom(1, -100), 1.16));
  assert.equal(wheelZoom(5.9, -1), 6);
  assert.deepEqual(['+2R', '-0.5R', '0%', '+1%', '-1%'].map(presetChipClass), ['win', 'loss', 'be', 'win', 'loss']);
});

test('the mouse tool hits the topmost drawing within ten shown pixels, divided by the zoom', () => {
  const size = { width: 1000, height: 500 };
  const list = [
    { type: 'rect', x1: 0.1, y1: 0.1, x2: 0.5, y2: 0.5 },
    { type: 'hline', y: 0.3 },
    { type: 'line', x1: 0.6, y1: 0.2, x2: 0.9, y2: 0.2 },
    { type: 'pencil', points: [{ x: 0.6, y: 0.8 }, { x: 0.7, y: 0.9 }] },
    { type: 'long', x: 0.3, width: 0.1, entry: 0.8, tp: 0.7, sl: 0.9 },
    { type: 'text', x: 0.8, y: 0.5, text: 'note', size: 20 },
  ].map(normalizeAnnotation);
  const cases = [
    { at: [300, 152], hit: { index: 1, part: 'body' } }, // the line on top of the rectangle
    { at: [300, 200], hit: { index: 0, part: 'body' } }, // inside the rectangle
    { at: [104, 52], hit: { index: 0, part: 'p1' } },
    { at: [899, 105], hit: { index: 2, part: 'p2' } },
    { at: [750, 108], hit: { index: 2, part: 'body' } },
    { at: [750, 119], hit: null },
    { at: [650, 425], hit: { index: 3, part: 'body' } },
    { at: [300, 351], hit: { index: 4, part: 'tp' } },
    { at: [200, 400], hit: { index: 4, part: 'left' } },
    { at: [300, 420], hit: { index: 4, part: 'body' } },
    { at: [810, 255], hit: { index: 5, part: 'body' } },
    { at: [600, 20], hit: null },
  ];
  for (const c of cases) {
    assert.deepEqual(hitAnnotation(list, { x: c.at[0], y: c.at[1] }, size), c.hit, c.at.join(','));
  }
  assert.equal(hitAnnotation(list, { x: 750, y: 108 }, { ...size, zoom: 4 }), null, 'zoomed in, the same pointer is too far');
  assert.equal(HIT_DISTANCE_PX, 10);
});

test('dragging a part moves only that part; a locked drawing stays; a position level moves alone', () => {
  const line = normalizeAnnotation({ type: 'line', x1: 0.1, y1: 0.1, x2: 0.5, y2: 0.5 });
  const cases = [
    { a: line, part: 'p2', to: { x: 0.7, y: 0.2, dx: 0, dy: 0 }, check: (d) => [d.x1, d.y1, d.x2, d.y2], want: [0.1, 0.1, 0.7, 0.2] },
    { a: line, part: 'body', to: { x: 0, y: 0, dx: 0.1, dy: -0.2 }, check: (d) => [d.x1, d.y1, d.x2, d.y2], want: [0.2, 0, 0.6, 0.3] },
    { a: { ...line, locked: true }, part: 'body', to: { x: 0, y: 0, dx: 0.1, dy: 0.1 }, check: (d) => [d.x1, d.x2], want: [0.1, 0.5] },
    {
      a: normalizeAnnotation({ type: 'short', x: 0.5, width: 0.1, entry: 0.5, tp: 0.6, sl: 0.45 }),
      part: 'sl', to: { x: 0.5, y: 0.4, dx: 0, dy: -0.05 }, check: (d) => [d.entry, d.tp, d.sl, d.width], want: [0.5, 0.6, 0.4, 0.1],
    },
    {
      a: normalizeAnnotation({ type: 'long', x: 0.5, width: 0.1, entry: 0.5, tp: 0.4, sl: 0.6 }),
      part: 'right', to: { x: 0.8, y: 0.5, dx: 0.2, dy: 0 }, check: (d) => [d.x, d.width], want: [0.5, 0.3],
    },
  ];
  for (const c of cases) {
    const got = c.check(draggedAnnotation(c.a, c.part, c.to));
    assert.ok(got.every((v, i) => near(v, c.want[i])), `${c.a.type} ${c.part}: ${got}`);
  }
  const out = draggedOutAnnotation('arrow', { x: 0.1, y: 0.2 }, { x: 0.3, y: 0.4 }, { color: '#fff' });
  assert.deepEqual([out.type, out.x2, out.y2, out.color], ['arrow', 0.3, 0.4, '#fff']);
  assert.equal(draggedOutAnnotation('hline', { x: 0, y: 0 }, { x: 1, y: 1 }, {}), null);
});
