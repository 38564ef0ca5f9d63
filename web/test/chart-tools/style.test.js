import test from 'node:test';
import assert from 'node:assert/strict';
import {
  drawingDefaults, factoryStyleFor, normaliseStyle, stylePatch, thicknessChoices, TOOLS, transparencyMember,
} from '../../src/chart-tools/engine/index.js';

test('style changes keep within the limits of the kind; anything else leaves the style unchanged', () => {
  const same = Symbol('unchanged');
  const cases = [
    // kind, member, value, member read back, expected (same: as before)
    ['trend-line', 'color', '#abcde', 'color', same], ['trend-line', 'color', 'red', 'color', same], ['rectangle', 'backgroundColor', 'blue', 'backgroundColor', same],
    ['trend-line', 'color', '#A1b2C3', 'color', '#A1b2C3'], ['sector', 'sectorColor1', '#112233', 'sectorColor1', '#112233'],
    ['brush', 'width', 40, 'width', 32], ['highlighter', 'width', 40, 'width', 32], ['trend-line', 'width', 40, 'width', 4], ['text', 'width', 3, 'width', same],
    ['trend-line', 'width', 'x', 'width', 1], ['trend-line', 'width', 0, 'width', 1], ['long-position', 'width', 2, 'width', 2],
    ['font-icon', 'fontSize', 200, 'fontSize', 128], ['note', 'fontSize', 200, 'fontSize', 48], ['text', 'fontSize', 3, 'fontSize', 8], ['text', 'fontSize', null, 'fontSize', 14],
    ['rectangle', 'transparency', 'x', 'transparency', 0], ['rectangle', 'transparency', 140, 'transparency', 100], ['long-position', 'stopTransparency', -5, 'stopTransparency', 0],
    ['trend-line', 'lineStyle', 'dotted', 'lineStyle', 'dotted'], ['trend-line', 'lineStyle', 'wavy', 'lineStyle', same], ['brush', 'lineStyle', 'dashed', 'lineStyle', same],
    ['rectangle', 'extendLeft', 'yes', 'extendLeft', same], ['rectangle', 'extendRight', true, 'extendRight', true],
    ['trend-line', 'rightEnd', 2, 'rightEnd', same], ['trend-line', 'rightEnd', 1, 'rightEnd', 1],
    ['gann-box', 'horzLabelsAlign', 'middle', 'horzLabelsAlign', same], ['gann-box', 'vertLabelsAlign', 'middle', 'vertLabelsAlign', 'middle'],
    ['rectangle', 'rectMiddleLine', { visible: true, width: 9, style: 'wavy', color: 'red' }, 'rectMiddleLine', { visible: true, color: '#9c27b0', width: 4, style: 'dashed' }],
    ['fib-retracement', 'color', '#112233', 'fibTrendLine', { color: '#112233', width: 1, visible: true, lineStyle: 'dashed' }],
    ['fib-retracement', 'levels', [{ coeff: 0.5, color: 'red', width: 7, style: 'dotted', transparency: 150 }], 'levels', [{ coeff: 0.5, visible: true, color: '#787b86', width: 4, style: 'dotted', transparency: 100 }]],
    ['fib-retracement', 'levels', [{ coeff: 0.5 }, { coeff: 'x' }], 'levels', same],
    ['gann-fan', 'gannFans', [{ x: 1, y: 2 }], 'gannFans', [{ x: 1, y: 2, visible: true, color: '#787b86', width: 1 }]],
    ['gann-fan', 'gannFans', [{ coeff: 1 }], 'gannFans', same],
    ['text', 'textColor', '#123456', 'color', '#123456'], ['callout', 'textColor', '#123456', 'color', same],
    ['font-icon', 'glyph', '🔥', 'glyph', '🔥'], ['font-icon', 'glyph', '<b>', 'glyph', same],
  ];
  for (const [kind, member, value, read, expected] of cases) {
    const before = factoryStyleFor(kind);
    const after = stylePatch(kind, before, member, value);
    assert.deepEqual(after[read], expected === same ? before[read] : expected, `${kind} ${member} ${JSON.stringify(value)}`);
  }
  const style = factoryStyleFor('rectangle');
  assert.notEqual(stylePatch('rectangle', style, 'width', 2), style, 'a copy');
  assert.equal(style.width, 1, 'the given style is left alone');
});

test('a new drawing\'s style: widths 1 at every depth, fills at 80, the saved default over it, positions at 80/80', () => {
  const fib = drawingDefaults('fib-retracement', { color: '#ff0000', levels: 'bad', evil: 1 });
  assert.equal(fib.color, '#ff0000');
  assert.equal(fib.fibTrendLine.color, '#ff0000');
  assert.deepEqual(fib.levels, factoryStyleFor('fib-retracement').levels);
  assert.equal(fib.evil, undefined);
  assert.deepEqual(drawingDefaults('brush').width, 1);
  assert.equal(drawingDefaults('highlighter').width, 20, 'a highlighter keeps its width');
  assert.equal(drawingDefaults('date-range').transparency, 80);
  assert.equal(drawingDefaults('rectangle', { transparency: 30 }).transparency, 30);
  const long = drawingDefaults('long-position', { targetTransparency: 30, stopTransparency: 30, targetColor: '#0000ff' });
  assert.deepEqual([long.targetTransparency, long.stopTransparency, long.targetColor], [80, 80, '#0000ff']);
  assert.equal(drawingDefaults('short-position', null).stopTransparency, 80);
  for (const kind of Object.keys(TOOLS)) assert.deepEqual(normaliseStyle(kind, drawingDefaults(kind)), drawingDefaults(kind), `${kind} defaults pass their own checks`);
});

test('one transparency member per colour; one thickness list per kind', () => {
  const cases = [
    ['rectangle', 'backgroundColor', 'transparency'], ['rectangle', 'color', null], ['highlighter', 'color', 'transparency'],
    ['long-position', 'stopColor', 'stopTransparency'], ['long-position', 'targetColor', 'targetTransparency'],
    ['sector', 'sectorColor2', 'sector2Transparency'], ['position-forecast', 'sourceBackColor', 'sourceBackTransparency'], ['text', 'textColor', null],
  ];
  for (const [kind, member, expected] of cases) assert.equal(transparencyMember(kind, member), expected, `${kind} ${member}`);
  assert.deepEqual(thicknessChoices('highlighter'), [4, 8, 12, 16, 20, 24, 32]);
  assert.deepEqual(thicknessChoices('brush'), [1, 2, 3, 4, 6, 8, 12, 20, 32]);
  assert.deepEqual(thicknessChoices('trend-line'), [1, 2, 3, 4]);
});

test('a position keeps its statistic choices through a reload; bad choices and other kinds change nothing', () => {
  const chosen = { qty: false, tpPL: true };
  const reloaded = normaliseStyle('long-position', { ...drawingDefaults('long-position'), positionStats: chosen });
  assert.deepEqual(reloaded.positionStats, chosen);
  for (const bad of [null, 'qty', { qty: 'no' }, { 'a b': true }, Object.fromEntries(Array.from({ length: 33 }, (_, i) => [`s${String.fromCharCode(97 + (i % 26))}${'x'.repeat(i)}`, true]))]) {
    assert.deepEqual(stylePatch('long-position', reloaded, 'positionStats', bad).positionStats, chosen, JSON.stringify(bad));
  }
  assert.equal(stylePatch('trend-line', {}, 'positionStats', chosen).positionStats, undefined);
});
