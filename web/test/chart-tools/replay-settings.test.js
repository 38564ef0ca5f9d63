import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createTimeIndex, creationStyle, factoryStyleFor, makeCoords, normaliseStyle, sceneOf, settingsOf, toolbarControlsOf,
} from '../../src/chart-tools/engine/index.js';
import { drawingFields, editedLevels, factoryAppearance, settingChange } from '../../src/chart-tools/settings/index.js';
import { fieldMarkup } from '../../src/chart-tools/settings/fields-markup.js';
import { colourButtons, hasLineStyle } from '../../src/chart-tools/toolbar/index.js';

// The replay chart's nine tools: their settings windows, selection toolbars, Fibonacci options and
// "Reset defaults". A frame of 10 px a bar and 1 px a price unit (price 1000 at the top).
const REPLAY = 'replay';
const T = 1_700_000_000;
const index = createTimeIndex(Array.from({ length: 100 }, (_, i) => T + i * 60), 60);
const coords = makeCoords({ index, x0: 0, barSpacing: 10, y: (p) => 1000 - p, price: (y) => 1000 - y, width: 1000, height: 800, format: (p) => p.toFixed(2) });
const replayStyle = (kind) => creationStyle(kind, undefined, REPLAY);

test('each replay tool has its own settings window and selection toolbar', () => {
  const cases = [
    // [kind, window title, the window's settings, the toolbar's colours, width menu, line-style menu, size menu]
    ['horizontal-line', 'Drawing', ['color', 'width', 'lineStyle'], ['color'], true, true, false],
    ['trend-line', 'Drawing', ['color', 'width', 'lineStyle'], ['color'], true, true, false],
    ['arrow', 'Drawing', ['color', 'width', 'lineStyle'], ['color'], true, true, false],
    ['rectangle', 'Rectangle', ['color', 'fillBackground', 'backgroundColor', 'transparency'], ['color', 'backgroundColor'], true, true, false],
    ['text', 'Drawing', ['textColor', 'fontSize'], ['textColor'], false, false, true],
    ['brush', 'Drawing', ['color', 'width'], ['color'], true, false, false],
    ['long-position', null, null, ['targetColor', 'stopColor'], false, false, false],
    ['short-position', null, null, ['targetColor', 'stopColor'], false, false, false],
    ['fib-retracement', 'Fibonacci retracement', [
      'levels', 'fibOneColor', 'fibMasterColor', 'showCoeffs', 'showPrices', 'horzLabelsAlign', 'fibReverse', 'extendLeft', 'extendRight',
      'fillBackground', 'backgroundColor', 'transparency',
    ], ['color'], false, false, false],
  ];
  for (const [kind, title, fields, colours, width, lineStyle, size] of cases) {
    const style = replayStyle(kind);
    assert.equal(settingsOf(kind, REPLAY)?.title ?? null, title, `${kind} title`);
    if (fields) assert.deepEqual(drawingFields(kind, style, REPLAY).map((f) => f.key), fields, `${kind} fields`);
    const offered = toolbarControlsOf(kind, REPLAY);
    const drawing = { kind, style };
    assert.deepEqual(colourButtons(drawing, offered).map(([member]) => member), colours, `${kind} colours`);
    assert.equal(offered.includes('width') && Number.isFinite(style.width), width, `${kind} width menu`);
    assert.equal(hasLineStyle(drawing, offered), lineStyle, `${kind} line-style menu`);
    assert.equal(offered.includes('fontSize'), size, `${kind} size menu`);
  }
  // The same tools on another chart keep the shared window and toolbar.
  assert.equal(settingsOf('trend-line'), null);
  assert.equal(toolbarControlsOf('rectangle'), null);
  const plain = drawingFields('trend-line', factoryStyleFor('trend-line')).map((f) => f.key);
  assert.ok(plain.includes('extendLeft') && plain.includes('leftEnd'));
  assert.ok(!drawingFields('fib-retracement', factoryStyleFor('fib-retracement')).some((f) => f.key === 'fibOneColor'));
  // The master colour's palette edits its own transparency; the levels can be moved, removed and added.
  const fib = drawingFields('fib-retracement', replayStyle('fib-retracement'), REPLAY);
  assert.deepEqual(fib.find((f) => f.key === 'fibMasterColor').with, { transparency: 'fibMasterTransparency' });
  assert.equal(fib.find((f) => f.key === 'levels').edits, true);
});

test('the replay Fibonacci retracement starts in its factory options', () => {
  const style = replayStyle('fib-retracement');
  const expected = {
    color: '#787b86', fillBackground: true, backgroundColor: '#2962ff', transparency: 92, fibOneColor: false, fibMasterColor: '#787b86',
    fibMasterTransparency: 0, showCoeffs: true, showPrices: true, horzLabelsAlign: 'right', fibReverse: false, extendLeft: false, extendRight: false,
  };
  for (const [member, value] of Object.entries(expected)) assert.deepEqual(style[member], value, member);
  // Its members pass the style checks; bad values leave them as they were.
  const checked = normaliseStyle('fib-retracement', { fibReverse: 'yes', fibOneColor: true, fibMasterColor: 'red', fibMasterTransparency: 140 }, style);
  assert.deepEqual([checked.fibReverse, checked.fibOneColor, checked.fibMasterColor, checked.fibMasterTransparency], [false, true, '#787b86', 100]);
});

// The retracement from (bar 10, 700) to (bar 30, 600): level 0 at the second point, 1 at the first.
const fibScene = (patch) => {
  const style = { ...replayStyle('fib-retracement'), ...patch };
  const drawing = { id: 'f', kind: 'fib-retracement', points: [{ time: T + 600, price: 700 }, { time: T + 1800, price: 600 }], style };
  const { shapes } = sceneOf(drawing, coords, undefined, REPLAY);
  const levels = shapes.filter((s) => s.k === 'seg' && s.y1 === s.y2 && !s.dash?.length);
  return {
    lines: levels.map((s) => [1000 - s.y1, s.x1, s.x2, s.color]),
    bands: shapes.filter((s) => s.k === 'rect').map((s) => [1000 - Math.max(s.y1, s.y2), 1000 - Math.min(s.y1, s.y2), s.fill]),
    labels: shapes.filter((s) => s.k === 'text').map((s) => [s.text, s.x, s.align]),
  };
};

test('the Fibonacci options change what the retracement paints', () => {
  // Shown by default: 0, 0.5, 0.618, 0.786, 1.
  const plain = fibScene({});
  assert.deepEqual(plain.lines.map(([price, x1, x2, color]) => [Math.round(price * 10) / 10, x1, x2, color]), [
    [600, 100, 300, '#787b86'], [650, 100, 300, '#4caf50'], [661.8, 100, 300, '#089981'],
    [678.6, 100, 300, '#2962ff'], [700, 100, 300, '#787b86'],
  ]);
  assert.deepEqual(plain.labels[0], ['0 (600.00)', 296, 'right'], 'value and price on the right');
  assert.equal(plain.bands.length, 4, 'a band between each pair of neighbouring levels');
  assert.deepEqual(plain.bands.at(-1).slice(0, 2), [600, 650]);
  assert.equal(plain.bands[0][2], 'rgba(41,98,255,0.08)');

  const cases = [
    // [options, check]
    [{ fibReverse: true }, (s) => assert.deepEqual([s.lines[0][0], s.labels[0][0]], [700, '0 (700.00)'], 'reversed: 0 at the first point')],
    [{ extendLeft: true }, (s) => assert.deepEqual([s.lines[0][1], s.lines[0][2]], [0, 300], 'extended to the left edge')],
    [{ extendRight: true }, (s) => assert.deepEqual([s.lines[0][1], s.lines[0][2]], [100, 1000], 'extended to the right edge')],
    [{ horzLabelsAlign: 'left' }, (s) => assert.deepEqual(s.labels[0].slice(1), [104, 'left'])],
    [{ showPrices: false }, (s) => assert.equal(s.labels[0][0], '0')],
    [{ showCoeffs: false }, (s) => assert.equal(s.labels[0][0], '600.00')],
    [{ showCoeffs: false, showPrices: false }, (s) => assert.equal(s.labels.length, 0)],
    [{ fibOneColor: true, fibMasterColor: '#ff0000', fibMasterTransparency: 50 }, (s) => {
      assert.deepEqual([...new Set(s.lines.map((l) => l[3]))], ['rgba(255,0,0,0.5)'], 'every level in the master colour');
    }],
    [{ fillBackground: false }, (s) => assert.equal(s.bands.length, 0)],
  ];
  for (const [options, check] of cases) check(fibScene(options));
});

test('levels are moved, removed and added in the settings window', () => {
  const list = [{ coeff: 0 }, { coeff: 0.5 }, { coeff: 1, width: 2 }];
  const cases = [
    // [op, level, values after (null: refused)]
    ['up', 1, [0.5, 0, 1]], ['down', 1, [0, 1, 0.5]], ['up', 0, null], ['down', 2, null], ['remove', 1, [0, 1]], ['remove', 5, null],
    ['add', null, [0, 0.5, 1, 1.5]], ['sideways', 1, null],
  ];
  for (const [op, at, values] of cases) assert.deepEqual(editedLevels(list, op, at)?.map((l) => l.coeff) ?? null, values, `${op} ${at}`);
  assert.equal(editedLevels([{ coeff: 0 }], 'remove', 0), null, 'one level always stays');
  const style = replayStyle('fib-retracement');
  const added = settingChange('fib-retracement', style, 'levels:add', true).levels;
  assert.deepEqual([added.length, added.at(-1).coeff, added.at(-1).visible], [14, 1.5, true]);
  assert.deepEqual(settingChange('fib-retracement', style, 'levels:0:down', true).levels.slice(0, 2).map((l) => l.coeff), [0.236, 0]);
  assert.equal(settingChange('fib-retracement', style, 'levels:0:remove', true).levels.length, 12);

  // The rows: shown, value, colour, move and remove (refused at the ends), and Add level below.
  const field = drawingFields('fib-retracement', style, REPLAY).find((f) => f.key === 'levels');
  const markup = String(fieldMarkup(field, false));
  const buttons = [...markup.matchAll(/data-level-edit="([^"]+)"[^>]*?( disabled)?>/g)].map(([, key, off]) => [key, !!off]);
  assert.equal(buttons.length, 13 * 3 + 1);
  assert.deepEqual(buttons.slice(0, 3), [['levels:0:up', true], ['levels:0:down', false], ['levels:0:remove', false]]);
  assert.deepEqual(buttons.slice(36), [['levels:12:up', false], ['levels:12:down', true], ['levels:12:remove', false], ['levels:add', false]]);
  assert.ok(!markup.includes('data-setting="levels:0:transparency"'), 'a level\'s transparency goes with its colour');
  const plainRows = String(fieldMarkup(drawingFields('fib-retracement', factoryStyleFor('fib-retracement')).find((f) => f.key === 'levels'), false));
  assert.ok(plainRows.includes('data-setting="levels:0:transparency"') && !plainRows.includes('data-level-edit'), 'other charts keep their level rows');
});

test('Reset defaults brings a replay drawing back to the replay factory style, keeping its level values', () => {
  const cases = [
    ['trend-line', { color: '#ff0000', width: 4, lineStyle: 'dotted' }, { color: '#131722', width: 2, lineStyle: 'solid' }],
    ['rectangle', { fillBackground: false, backgroundColor: '#00ff00', transparency: 10 }, { fillBackground: true, backgroundColor: '#e9a82f', transparency: 86 }],
    ['text', { textColor: '#00ff00', fontSize: 30 }, { textColor: '#131722', fontSize: 12 }],
    ['fib-retracement', { fibReverse: true, fibOneColor: true, horzLabelsAlign: 'left', extendRight: true, transparency: 50 },
      { fibReverse: false, fibOneColor: false, horzLabelsAlign: 'right', extendRight: false, transparency: 92 }],
  ];
  for (const [kind, changed, factory] of cases) {
    const style = { ...replayStyle(kind), ...changed };
    const reset = factoryAppearance(kind, style, REPLAY);
    for (const [member, value] of Object.entries(factory)) assert.deepEqual(reset[member], value, `${kind} ${member}`);
    // Without the variant the shared tool's factory style comes back instead.
    if (kind === 'trend-line') assert.deepEqual([factoryAppearance(kind, style).color, factoryAppearance(kind, style).width], ['#2962ff', 1]);
  }
  const moved = { ...replayStyle('fib-retracement') };
  moved.levels = moved.levels.map((level, i) => (i === 1 ? { ...level, coeff: 0.3, color: '#000000' } : level));
  const reset = factoryAppearance('fib-retracement', moved, REPLAY);
  assert.deepEqual([reset.levels[1].coeff, reset.levels[1].color], [0.3, '#f44336'], 'a level keeps its value and takes the factory look');
});
