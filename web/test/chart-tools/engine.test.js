import test from 'node:test';
import assert from 'node:assert/strict';
import {
  applyHandle, CLIPBOARD_TYPE, createHistory, createTimeIndex, durationText, factoryStyleFor, hitTest, makeCoords, measureLines,
  readClipboardPayload, sceneOf, TIER, unlinkedDrawing, createZoomStack, zoomView, resizedTextSize, styleAtSize,
} from '../../src/chart-tools/engine/index.js';

// A frame where one bar is 10 px wide and one price unit 1 px, y growing downwards from price 500.
const T = 1_700_000_000;
const index = createTimeIndex(Array.from({ length: 100 }, (_, i) => T + i * 60), 60);
const coords = makeCoords({ index, x0: 0, barSpacing: 10, y: (p) => 500 - p, price: (y) => 500 - y, width: 1000, height: 800, format: (p) => p.toFixed(2) });
const at = (x, y) => ({ time: T + (x / 10) * 60, price: 500 - y });
const drawing = (id, kind, points, extra = {}) => ({ id, kind, points, style: factoryStyleFor(kind), ...extra });
const entries = (...list) => list.map((d) => ({ drawing: d, scene: sceneOf(d, coords) }));

test('hit tests: the middle of a trend line, 20 px away, handle before stroke before fill, the upper drawing first', () => {
  const line = drawing('line', 'trend-line', [at(100, 100), at(300, 300)]);
  const box = drawing('box', 'rectangle', [at(150, 150), at(450, 450)]);
  const lower = drawing('lower', 'trend-line', [at(100, 600), at(500, 600)]);
  const upper = drawing('upper', 'trend-line', [at(100, 600), at(500, 600)]);
  const end = drawing('end', 'trend-line', [at(600, 100), at(700, 100)]);
  const over = drawing('over', 'horizontal-line', [at(0, 104)]);
  const cases = [
    ['the middle of a trend line', [line], 200, 200, { id: 'line', tier: TIER.stroke }],
    ['20 px away from it', [line], 214, 186, null],
    ['inside a filled rectangle, away from its edges', [box], 400, 300, { id: 'box', tier: TIER.fill }],
    ['a line crossing a filled rectangle wins over the fill', [line, box], 200, 200, { id: 'line', tier: TIER.stroke }],
    ['the rectangle\'s edge, though the line lies below it in the list', [box, line], 300, 150, { id: 'box', tier: TIER.stroke }],
    ['equal strokes go to the upper drawing', [lower, upper], 300, 600, { id: 'upper', tier: TIER.stroke }],
    ['a handle wins over a nearer stroke of an upper drawing', [end, over], 604, 101, { id: 'end', tier: TIER.handle }],
  ];
  for (const [name, list, x, y, expected] of cases) {
    const hit = hitTest(entries(...list), x, y);
    assert.deepEqual(hit && { id: hit.id, tier: hit.tier }, expected, name);
  }
  assert.equal(hitTest(entries(line), 207, 193), null, '10 px away');
  assert.equal(hitTest(entries(line), 207, 193, { touch: true })?.id, 'line', 'touch doubles the slop');
});

test('handle drags: corners, a locked axis, position levels and the entry kept a tick inside stop and target', () => {
  const box = drawing('b', 'rectangle', [{ time: 10, price: 1 }, { time: 20, price: 2 }]);
  assert.deepEqual(applyHandle(box, 2, 5, 9).points, [{ time: 5, price: 1 }, { time: 20, price: 9 }], 'corner 2 takes time of 0, price of 1');
  const long = drawing('l', 'long-position', [{ time: 10, price: 1.1 }, { time: 40, price: 1.1 }]);
  long.style = { ...long.style, stopLevel: 0.005, profitLevel: 0.01 };
  const width = applyHandle(long, 1, 60, 5);
  assert.deepEqual(width.points, [{ time: 10, price: 1.1 }, { time: 60, price: 1.1 }], 'the width handle never moves the price');
  assert.ok(Math.abs(applyHandle(long, 2, 10, 1.09).style.stopLevel - 0.01) < 1e-12);
  assert.ok(Math.abs(applyHandle(long, 3, 10, 1.13).style.profitLevel - 0.03) < 1e-12);
  const above = applyHandle(long, 0, 12, 1.5, { tick: 0.00001 });
  assert.ok(Math.abs(above.points[0].price - (1.11 - 0.00001)) < 1e-12, 'one tick below the target');
  assert.ok(Math.abs(above.points[0].price - above.style.stopLevel - 1.095) < 1e-12, 'the stop stayed');
  assert.ok(Math.abs(above.points[0].price + above.style.profitLevel - 1.11) < 1e-12, 'the target stayed');
  assert.equal(above.points[1].price, above.points[0].price);
});

const state = (drawings, scopes = { lockDrawings: false }) => ({ drawings, scopes });

test('history: undo right after mount does nothing, 81 steps keep 80, a new change clears redo, steps hold changed drawings only', () => {
  const history = createHistory(80);
  let current = state([]);
  assert.equal(history.undo(current), null);
  const big = drawing('big', 'brush', Array.from({ length: 10_000 }, (_, i) => ({ time: i, price: i })));
  current = state([big]);
  history.record(state([]), current);
  for (let i = 1; i <= 80; i += 1) {
    const next = state([big, drawing('d', 'text', [{ time: i, price: i }])]);
    assert.ok(history.record(current, next));
    current = next;
  }
  assert.equal(history.size(), 80, 'the 81st step dropped the oldest');
  assert.equal(history.record(current, structuredClone(current)), false, 'an unchanged state is no step');
  let undone = current;
  for (let i = 0; i < 79; i += 1) undone = history.undo(undone);
  assert.deepEqual(undone.drawings[1].points, [{ time: 1, price: 1 }]);
  undone = history.undo(undone);
  assert.deepEqual(undone.drawings.map((d) => d.id), ['big'], 'the first step (adding the brush) was the one dropped');
  assert.equal(history.undo(undone), null);
  const redone = history.redo(undone);
  assert.deepEqual(redone.drawings[1].points, [{ time: 1, price: 1 }]);
  assert.ok(history.canRedo());
  history.record(redone, state([...redone.drawings], { lockDrawings: true }));
  assert.equal(history.canRedo(), false, 'a new change empties redo');
  assert.deepEqual(history.undo(state(redone.drawings, { lockDrawings: true })).scopes, { lockDrawings: false }, 'scopes come back');
});

test('pasted drawings: type, counts, kinds and points checked; styles normalised; text stays text; links dropped', () => {
  const good = { kind: 'trend-line', style: { color: '#ff0000', width: 40, evil: '<img>' }, points: [{ time: 1, price: 2 }, { time: 3, price: 4 }] };
  const many = (n) => Array.from({ length: n }, () => good);
  const payload = (drawings, type = CLIPBOARD_TYPE) => JSON.stringify({ type, drawings });
  const cases = [
    ['one drawing', payload([good]), true],
    ['100 drawings', payload(many(100)), true],
    ['101 drawings', payload(many(101)), false],
    ['none', payload([]), false],
    ['another type', payload([good], 'other'), false],
    ['not JSON', '{', false],
    ['a kind outside the catalogue', payload([{ ...good, kind: 'toString' }]), false],
    ['no style', payload([{ ...good, style: null }]), false],
    ['a point that is not finite', payload([{ ...good, points: [{ time: 1, price: 2 }, { time: 'x', price: 4 }] }]), false],
    ['a trend line with three points', payload([{ ...good, points: [...good.points, good.points[0]] }]), false],
    ['a brush of 10,000 points', payload([{ kind: 'brush', style: {}, points: Array.from({ length: 10_000 }, (_, i) => ({ time: i, price: 1 })) }]), true],
    ['a brush of 10,001 points', payload([{ kind: 'brush', style: {}, points: Array.from({ length: 10_001 }, (_, i) => ({ time: i, price: 1 })) }]), false],
  ];
  for (const [name, text, ok] of cases) assert.equal(readClipboardPayload(text).ok, ok, name);
  const read = readClipboardPayload(payload([{ ...good, kind: 'text', text: '<b>x</b>', points: [good.points[0]] }])).drawings[0];
  assert.equal(read.text, '<b>x</b>', 'text is kept as text, painted never as markup');
  const [line] = readClipboardPayload(payload([good])).drawings;
  assert.equal(line.style.width, 4);
  assert.equal(line.style.color, '#ff0000');
  assert.equal(line.style.evil, undefined);
  assert.deepEqual(Object.keys(unlinkedDrawing({ id: 'a', orderId: 'o', metadata: {}, kind: 'ray' })), ['kind']);
});

test('measurement texts: 90,061 s is 1d 1h 1m 1s; a start at price 0 has no percentage', () => {
  const cases = [[90_061, '1d 1h 1m 1s'], [0, '0m'], [3_600, '1h'], [86_400 + 5, '1d 5s']];
  for (const [seconds, text] of cases) assert.equal(durationText(seconds), text);
  const timeAt = (i) => (i >= 0 && i < 2000 ? i * 60 : null);
  assert.deepEqual(measureLines({ fromPrice: 100, toPrice: 90, fromLogical: 0.2, toLogical: 1500.4, precision: 2, timeAt }), ['-10.00 (-10.00%)', '1,500 bars · 1d 1h']);
  assert.deepEqual(measureLines({ fromPrice: 0, toPrice: 2, fromLogical: 0, toLogical: 3000, precision: 1, timeAt }), ['+2.0 (—)', '3,000 bars · Time unavailable outside loaded history']);
});

test('rectangle zoom: a box under 8 px either way does not zoom; the 21st view drops the oldest', () => {
  const cases = [
    { box: [100, 100, 107, 150], view: null },
    { box: [100, 100, 150, 107], view: null },
    { box: [150, 300, 100, 100], view: { from: 10, to: 15, low: 200, high: 400 } },
    { box: [-50, 100, 20, 200], view: { from: -5, to: 2, low: 300, high: 400 } },
  ];
  for (const { box, view } of cases) assert.deepEqual(zoomView(coords, ...box), view, `box ${box}`);
  const nowhere = makeCoords({ index: createTimeIndex([], 60), x0: 0, barSpacing: 10, y: (p) => p, price: (y) => y, width: 100, height: 100 });
  assert.equal(zoomView(nowhere, 0, 0, 50, 50), null, 'no time without bars');

  const stack = createZoomStack();
  for (let i = 1; i <= 21; i += 1) stack.push({ n: i });
  assert.equal(stack.size(), 20);
  const popped = [];
  for (let view = stack.pop(); view; view = stack.pop()) popped.push(view.n);
  assert.deepEqual(popped, Array.from({ length: 20 }, (_, i) => 21 - i), 'the oldest (1) went');
});

test('text resize: the size follows the handle along the line from the origin, within 8 to 48', () => {
  const origin = { x: 100, y: 100 };
  const handle = { x: 200, y: 100 };
  const cases = [
    { delta: { x: 100, y: 0 }, initial: 14, size: 28 },
    { delta: { x: 0, y: 300 }, initial: 14, size: 14, why: 'across the line changes nothing' },
    { delta: { x: -50, y: 0 }, initial: 20, size: 10 },
    { delta: { x: -100, y: 0 }, initial: 14, size: 8, why: 'not under 8' },
    { delta: { x: 1000, y: 0 }, initial: 14, size: 48, why: 'not over 48' },
    { delta: { x: 30, y: 0 }, initial: 14, size: 18, why: '14 × 1.3 = 18.2 rounds to 18' },
  ];
  for (const { delta, initial, size, why } of cases) assert.equal(resizedTextSize({ origin, handle, delta, initial }), size, why ?? JSON.stringify(delta));
  assert.equal(resizedTextSize({ origin, handle: { x: 100.5, y: 100 }, delta: { x: 500, y: 0 }, initial: 14 }), 14, 'a handle on the origin: ratio 1');
  assert.deepEqual(styleAtSize({ fontSize: 14, wordWrapWidth: 140 }, 28), { fontSize: 28, wordWrapWidth: 280 });
  assert.deepEqual(styleAtSize({ fontSize: 20, wordWrapWidth: 150 }, 8), { fontSize: 8, wordWrapWidth: 100 });
  assert.deepEqual(styleAtSize({}, 16), { fontSize: 16 });
});

test('history: indicator changes are steps of the drawings\' history; undo and redo give the list back to its owner', async () => {
  const { createDrawingSet } = await import('../../src/chart-tools/surface/drawings.js');
  const set = createDrawingSet();
  let records = [{ id: 'sma', kind: 'sma', options: { len: 20 } }, { id: 'rsi', kind: 'rsi', options: { len: 14 } }];
  const restored = [];
  set.joinIndicators({ records: () => records, restore: (list) => { restored.push(list); records = list; } });
  const change = (next) => {
    const before = { ...set.snapshot(), indicators: records };
    records = next;
    return set.record(before);
  };
  const steps = [
    ['removed one', records.slice(1)],
    ['changed an input', [{ id: 'rsi', kind: 'rsi', options: { len: 7 } }]],
    ['removed all', []],
  ];
  const states = [records];
  for (const [name, next] of steps) {
    assert.ok(change(next), name);
    states.push(next);
  }
  assert.equal(change([]), false, 'an unchanged list is no step');
  for (let i = states.length - 2; i >= 0; i -= 1) {
    set.restore(set.history.undo(set.snapshot()));
    assert.deepEqual(records, states[i]);
  }
  set.restore(set.history.redo(set.snapshot()));
  assert.deepEqual(records, states[1]);
  // A drawing step leaves the indicators alone.
  const before = set.snapshot();
  set.put([{ id: 'd1', kind: 'trend-line', points: [], style: {} }]);
  set.record(before);
  const told = restored.length;
  set.restore(set.history.undo(set.snapshot()));
  assert.equal(restored.length, told);
  assert.deepEqual(records, states[1]);
});
