import test from 'node:test';
import assert from 'node:assert/strict';
import { factoryStyleFor } from '../../src/chart-tools/engine/index.js';
import { drawingFields, POSITION_STATS, settingChange, statsSummary, supportedStats, withStat } from '../../src/chart-tools/settings/index.js';

const labels = (kind) => drawingFields(kind, factoryStyleFor(kind)).map((f) => f.label ?? f.text);

test('the fields of a kind follow its capabilities, in window order', () => {
  const table = [
    ['trend-line', ['Line color', 'Line thickness', 'Line style', 'Extend left', 'Extend right', 'Start end', 'End']],
    ['brush', ['Line color', 'Stroke size']],
    ['callout', ['Text color', 'Border / leader color', 'Border color']],
    ['font-icon', ['Line color', 'Icon size']],
  ];
  for (const [kind, start] of table) assert.deepEqual(labels(kind).filter((l) => start.includes(l)), start, kind);
  const rectangle = labels('rectangle');
  for (const label of ['Border color', 'Border / line thickness', 'Fill', 'Fill color', 'Fill transparency', 'Middle line', 'Middle line style']) {
    assert.ok(rectangle.includes(label), `rectangle has ${label}`);
  }
  const fib = drawingFields('fib-retracement', factoryStyleFor('fib-retracement'));
  assert.equal(fib[0].label, 'Trend line color');
  const levels = fib.find((f) => f.type === 'levels');
  assert.equal(levels.label, 'Levels');
  assert.equal(levels.open, true);
  assert.ok(levels.levels.length >= 5);
  const highlighter = drawingFields('highlighter', factoryStyleFor('highlighter')).find((f) => f.key === 'width');
  assert.deepEqual(highlighter.choices.map(([w]) => w), [4, 8, 12, 16, 20, 24, 32]);
  const callout = drawingFields('callout', {});
  assert.equal(callout[0].value, factoryStyleFor('callout').textColor ?? '#ffffff');
});

test('changes go through the style checks, nested members and levels included', () => {
  const style = factoryStyleFor('fib-retracement');
  assert.equal(settingChange('fib-retracement', style, 'levels:1:coeff', Number.NaN).levels[1].coeff, style.levels[1].coeff, 'a level value must be a finite number');
  assert.equal(settingChange('fib-retracement', style, 'levels:1:coeff', 0.3).levels[1].coeff, 0.3);
  assert.equal(settingChange('fib-retracement', style, 'levels:1:color', '#00ff00').levels[1].color, '#00ff00');
  assert.equal(settingChange('fib-retracement', style, 'levels:99:color', '#00ff00').levels.length, style.levels.length);
  assert.equal(settingChange('brush', {}, 'width', 40).width, 32);
  assert.equal(settingChange('trend-line', { color: '#000000' }, 'color', 'red').color, '#000000');
  const rectangle = factoryStyleFor('rectangle');
  assert.equal(settingChange('rectangle', rectangle, 'rectMiddleLine:width', 3).rectMiddleLine.width, 3);
  assert.equal(settingChange('long-position', {}, 'positionStats:tpPL', true).positionStats.tpPL, true);
});

test('position statistics: defaults, the summary, and a host without TP P&L', () => {
  assert.equal(POSITION_STATS.length, 13);
  assert.equal(supportedStats({ unsupportedStats: ['tpPL'] }).length, 12);
  const shownByDefault = POSITION_STATS.filter(([, , on]) => on).map(([, label]) => label).join(', ');
  assert.equal(statsSummary({}), shownByDefault);
  const none = POSITION_STATS.reduce((s, [key]) => withStat(s, key, false), {});
  assert.equal(statsSummary(none), 'None');
  assert.equal(statsSummary(withStat(none, 'tpPL', true)), 'TP P&L');
  assert.equal(statsSummary(withStat(none, 'tpPL', true), { unsupportedStats: ['tpPL'] }), 'None');
  assert.deepEqual(withStat({}, 'nothing', true), {});
  assert.deepEqual(withStat({}, 'qty', 'yes'), {});
});
