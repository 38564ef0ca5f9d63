import test from 'node:test';
import assert from 'node:assert/strict';
import {
  applyHandle, createTimeIndex, creationStyle, creatorOf, drawingDefaults, hitTest, makeCoords, positionLevels, sceneOf, TIER,
} from '../../src/chart-tools/engine/index.js';

// The replay chart's nine tools are engine tools in the 'replay' variant. A frame where one bar is
// 10 px wide and one price unit 1 px, y growing downwards from price 1000.
const REPLAY = 'replay';
const T = 1_700_000_000;
const index = createTimeIndex(Array.from({ length: 100 }, (_, i) => T + i * 60), 60);
const coords = makeCoords({ index, x0: 0, barSpacing: 10, y: (p) => 1000 - p, price: (y) => 1000 - y, width: 1000, height: 800 });
const at = (x, y) => ({ time: T + (x / 10) * 60, price: 1000 - y });
const drawing = (kind, points, style = {}, extra = {}) => ({ id: kind, kind, points, style: { ...creationStyle(kind, undefined, REPLAY), ...style }, ...extra });
const hitOf = (d, x, y, variant = REPLAY) => {
  const hit = hitTest([{ drawing: d, scene: sceneOf(d, coords, undefined, variant) }], x, y, { variant });
  return hit && { tier: hit.tier, handle: hit.handle };
};

test('the replay tools start from their own factory style, with the saved default of the kind laid over it', () => {
  const cases = [
    // [kind, members of the new drawing's style]
    ['horizontal-line', { color: '#131722', width: 2, lineStyle: 'solid' }],
    ['trend-line', { color: '#131722', width: 2, lineStyle: 'solid' }],
    ['arrow', { color: '#131722', width: 2, lineStyle: 'solid', rightEnd: 1 }],
    ['rectangle', { color: '#131722', width: 2, fillBackground: true, backgroundColor: '#e9a82f', transparency: 86 }],
    ['text', { textColor: '#131722', fontSize: 12, text: 'Note' }],
    ['brush', { color: '#131722', width: 2 }],
    ['long-position', { targetColor: '#089981', targetTransparency: 80, stopColor: '#f23645', stopTransparency: 80, showStats: false, showPriceLabels: true }],
    ['short-position', { targetColor: '#089981', targetTransparency: 80, stopColor: '#f23645', stopTransparency: 80 }],
    ['fib-retracement', { color: '#787b86', width: 2, showLabels: true, showPrices: true }],
  ];
  for (const [kind, members] of cases) {
    const style = creationStyle(kind, undefined, REPLAY);
    for (const [member, value] of Object.entries(members)) assert.deepEqual(style[member], value, `${kind} ${member}`);
    assert.notDeepEqual(style, drawingDefaults(kind), `${kind} differs from the shared tools' default`);
  }
  const levels = creationStyle('fib-retracement', undefined, REPLAY).levels;
  assert.deepEqual(levels.map((l) => [l.coeff, l.visible, l.color]), [
    [0, true, '#787b86'], [0.236, false, '#f44336'], [0.382, false, '#ff9800'], [0.5, true, '#4caf50'], [0.618, true, '#089981'],
    [0.786, true, '#2962ff'], [1, true, '#787b86'], [-0.5, false, '#ce93d8'], [-1, false, '#ba68c8'], [-1.5, false, '#ab47bc'],
    [-2, false, '#9c27b0'], [-2.5, false, '#8e24aa'], [-3, false, '#7b1fa2'],
  ]);
  // The saved default wins over the factory style; members it does not name keep the factory's.
  const saved = creationStyle('trend-line', { color: '#ff0000', lineStyle: 'dashed' }, REPLAY);
  assert.deepEqual([saved.color, saved.lineStyle, saved.width], ['#ff0000', 'dashed', 2]);
  // Other kinds, and every kind without the variant, keep the shared tools' defaults.
  assert.deepEqual(creationStyle('ray', undefined, REPLAY), drawingDefaults('ray'));
  assert.deepEqual(creationStyle('rectangle', { color: '#00ff00' }), drawingDefaults('rectangle', { color: '#00ff00' }));
});

test('the replay tools\' hit tolerances, measured from the middle of their lines', () => {
  const hline = drawing('horizontal-line', [at(60, 200)]);
  const trend = drawing('trend-line', [at(100, 300), at(300, 300)]);
  const arrow = drawing('arrow', [at(100, 300), at(300, 300)]);
  const rect = drawing('rectangle', [at(100, 300), at(300, 500)]);
  const text = drawing('text', [at(200, 300)], {}, { text: 'Note' });
  const pencil = drawing('brush', [at(100, 300), at(200, 300), at(300, 350)]);
  // Entry 700 at y 300; target 50 above (y 250), stop 25 below (y 325); right edge at x 300.
  const long = drawing('long-position', [at(100, 300), at(300, 300)], { profitLevel: 50, stopLevel: 25 });
  // Target and stop 1 px from the entry: beyond the boxes' 5 px (and left of the labels) the entry line still reaches 7 px.
  const narrow = drawing('long-position', [at(100, 300), at(300, 300)], { profitLevel: 1, stopLevel: 1 });
  const fib = drawing('fib-retracement', [at(100, 300), at(300, 500)]);
  const none = null;
  const stroke = { tier: TIER.stroke, handle: -1 };
  const fill = { tier: TIER.fill, handle: -1 };
  const handle = (i) => ({ tier: TIER.handle, handle: i });
  const cases = [
    // [name, drawing, x, y, hit]
    ['horizontal line, 8 px off', hline, 400, 208, stroke],
    ['horizontal line, 8.5 px off', hline, 400, 208.5, none],
    ['trend end point, 9 px off', trend, 91, 300, handle(0)],
    ['trend end point, 9.5 px off', trend, 100, 309.5, none],
    ['trend body, 8 px off', trend, 200, 308, stroke],
    ['trend body, 8.5 px off', trend, 200, 308.5, none],
    ['arrow end point, 9 px off', arrow, 309, 300, handle(1)],
    ['arrow body, 8.5 px off', arrow, 200, 291.5, none],
    ['rectangle corner, 10 px off', rect, 300, 510, handle(1)],
    ['rectangle top edge middle, 9 px off', rect, 200, 291, handle(4)],
    ['rectangle right edge middle', rect, 308, 400, handle(5)],
    ['rectangle bottom edge middle', rect, 200, 509, handle(6)],
    ['rectangle left edge middle', rect, 92, 400, handle(7)],
    ['inside the rectangle', rect, 200, 400, fill],
    ['5 px outside the rectangle', rect, 150, 505, stroke],
    ['5.5 px outside the rectangle', rect, 150, 505.5, none],
    ['on the text', text, 210, 300, stroke],
    ['5 px left of the text, by its point', text, 195, 300, none],
    ['pencil, 7 px off a segment', pencil, 150, 307, stroke],
    ['pencil, 7.5 px off a segment', pencil, 150, 307.5, none],
    ['position entry, 11 px off', long, 111, 300, handle(0)],
    ['position right edge, 11 px off', long, 300, 289, handle(1)],
    ['position stop', long, 100, 336, handle(2)],
    ['position target', long, 89, 250, handle(3)],
    ['inside the profit box', long, 200, 280, fill],
    ['5 px above the profit box, left of its label', long, 110, 245, stroke],
    ['6 px above the profit box, left of its label', long, 110, 244, none],
    ['a narrow position\'s entry line, 7 px off', narrow, 115, 307, stroke],
    ['a narrow position\'s entry line, 7.5 px off', narrow, 115, 307.5, none],
    ['fib end point, 10 px off', fib, 300, 510, handle(1)],
    ['fib level 0.5, 7 px off', fib, 250, 407, stroke],
    ['fib level 0.5, 7.5 px off: inside its box', fib, 250, 407.5, fill],
    ['inside the fib box', fib, 200, 360, fill],
    ['below the fib box, 9 px off its level 0', fib, 200, 509, none],
  ];
  for (const [name, d, x, y, expected] of cases) assert.deepEqual(hitOf(d, x, y), expected, name);
  // The shared tools keep their own tolerances: a text's point is a handle there.
  assert.deepEqual(hitOf({ ...text, style: drawingDefaults('text') }, 195, 300, null), handle(0));
  assert.equal(hitOf(rect, 200, 400, null)?.tier, TIER.fill, 'the filled rectangle, inside');
  assert.equal(hitOf({ ...rect, style: { ...rect.style, fillBackground: false } }, 200, 400, null), null, 'an empty rectangle is not hit inside');
});

test('a rectangle\'s edge handles on the replay chart move that edge only', () => {
  const rect = drawing('rectangle', [at(100, 300), at(300, 500)]);
  const cases = [
    // [handle, pointer, points after ([x, y] of both anchors)]
    [4, [250, 280], [[100, 280], [300, 500]]],
    [5, [340, 450], [[100, 300], [340, 500]]],
    [6, [150, 520], [[100, 300], [300, 520]]],
    [7, [60, 420], [[60, 300], [300, 500]]],
  ];
  for (const [h, [x, y], expected] of cases) {
    const { time, price } = at(x, y);
    const moved = applyHandle(rect, h, time, price, { variant: REPLAY });
    assert.deepEqual(moved.points.map((p) => [coords.x(p.time), coords.y(p.price)]), expected, `handle ${h}`);
  }
});

test('the replay chart\'s creation gestures of positions and the Fibonacci retracement', () => {
  const c = (price = (y) => 1000 - y) => ({ interval: 60, price, after: (t, bars) => t + bars * 60 });
  const point = (x, y, p = 1000 - y) => ({ x, y, t: T + (x / 10) * 60, p });
  const long = creatorOf('long-position', REPLAY);
  const short = creatorOf('short-position', REPLAY);
  const fib = creatorOf('fib-retracement', REPLAY);
  const press = point(100, 300);
  const positionCases = [
    // [name, creator, press, release, frame, [right edge in bars after the press, reward, stop distance]]
    ['a 2 px click: 30 bars, reward 80 px, stop half of it', long, press, point(102, 301), c(), [30, 80, 40]],
    ['a drag right and down', long, press, point(150, 330), c(), [5, 30, 15]],
    ['a drag 11 px right and 40 up', long, press, point(111, 260), c(), [30, 40, 20]],
    ['80 px are less than 0.1% of the entry', long, point(100, 300, 100_000), point(101, 300, 100_000), c((y) => 100_000 + (300 - y)), [30, 100, 50]],
    ['a drag shorter than 0.01% of the entry', long, point(100, 300, 100_000), point(100, 280, 100_000.5), c((y) => 100_000 + (300 - y) / 40), [30, 10, 5]],
    ['a short from a click', short, press, point(100, 300), c(), [30, 80, 40]],
  ];
  for (const [name, create, from, to, frame, [bars, reward, stop]] of positionCases) {
    const made = create(from, to, frame);
    assert.deepEqual(made.anchors, [{ t: from.t, p: from.p }, { t: from.t + bars * 60, p: from.p }], name);
    assert.ok(Math.abs(made.style.profitLevel - reward) < 1e-9 && Math.abs(made.style.stopLevel - stop) < 1e-9, `${name}: ${made.style.profitLevel} ${made.style.stopLevel}`);
  }
  // A short's target lies below its entry and its stop above.
  const levels = positionLevels('short-position', short(press, press, c()).anchors, { profitLevel: 80, stopLevel: 40 });
  assert.deepEqual([levels.target, levels.stop], [620, 740]);

  const fibCases = [
    ['a click: 30 bars right and 120 px up', press, point(102, 302), c(), { t: press.t + 1800, p: 820 }],
    ['a drag across only', press, point(140, 308), c(), { t: press.t + 1800, p: 820 }],
    ['a drag 12 px both ways', press, point(112, 312), c(), { t: point(112, 312).t, p: 688 }],
    ['120 px are less than 0.2% of the price', point(100, 300, 100_000), point(100, 300, 100_000), c((y) => 100_000 + (300 - y)), { t: press.t + 1800, p: 100_200 }],
  ];
  for (const [name, from, to, frame, second] of fibCases) assert.deepEqual(fib(from, to, frame).anchors, [{ t: from.t, p: from.p }, second], name);
  assert.equal(creatorOf('trend-line', REPLAY), null, 'trend lines are placed as on every chart');
  assert.equal(creatorOf('long-position', null), null, 'the shared tools place positions with one click');
});
