import test from 'node:test';
import assert from 'node:assert/strict';
import {
  appearanceOf, applyAppearance, deleteConfirmMarkup, deleteTemplate, saveTemplate, TEMPLATE_TEXTS, templateMenuMarkup, templateScope,
  templatesOfScope,
} from '../../src/chart-tools/templates/index.js';

const COEFFS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
const level = (coeff, color, extra = {}) => ({ coeff, visible: true, color, width: 1, ...extra });
const fib = () => ({
  color: '#2962ff', width: 1, lineStyle: 'solid', transparency: 80, text: 'kept', fibTrendLine: { color: '#2962ff', width: 1, visible: true, lineStyle: 'dashed' },
  levels: COEFFS.map((c) => level(c, '#111111', { transparency: 10 })),
});

test('a five-level template on a seven-level Fibonacci drawing keeps every coefficient', () => {
  const template = appearanceOf({
    color: '#ff0000', width: 3, levels: [0.1, 0.2, 0.3, 0.4, 0.5].map((c) => level(c, '#00ff00', { width: 2, visible: false, style: 'dotted', transparency: 40 })),
    fibTrendLine: { color: '#ff0000', width: 2, visible: false, lineStyle: 'solid' },
  });
  assert.ok(template.levels.every((l) => !('coeff' in l)), 'level values are no part of an appearance');
  const cases = [
    // defaults with seven levels: the last two take the defaults' looks
    [{ levels: COEFFS.map((c) => level(c, '#787b86', { width: 1 })) }, '#787b86', undefined],
    // defaults with no levels: the last two keep their looks; a transparency found in neither goes
    [{}, '#111111', undefined],
  ];
  for (const [defaults, tailColour, tailTransparency] of cases) {
    const next = applyAppearance(fib(), template, defaults);
    assert.deepEqual(next.levels.map((l) => l.coeff), COEFFS);
    assert.deepEqual(next.levels.slice(0, 5).map((l) => [l.color, l.width, l.visible, l.style, l.transparency]), Array(5).fill(['#00ff00', 2, false, 'dotted', 40]));
    assert.deepEqual(next.levels.slice(5).map((l) => [l.color, l.transparency]), Array(2).fill([tailColour, tailTransparency]));
    assert.equal(next.color, '#ff0000');
    assert.equal(next.width, 3);
    assert.equal(next.text, 'kept', 'text is no part of an appearance');
    assert.equal(next.lineStyle, undefined, 'a member in neither the template nor the defaults goes');
    assert.deepEqual(next.fibTrendLine, { color: '#ff0000', width: 2, visible: false, lineStyle: 'solid' });
  }
});

test('applying an appearance: saved, else default, else removed, transparencies included', () => {
  const next = applyAppearance(
    { color: '#000000', targetTransparency: 5, zoneTransparency: 7, extendLeft: true, stopLevel: 3 },
    { targetTransparency: 50 },
    { color: '#123456', zoneTransparency: 20 },
  );
  assert.deepEqual(next, { color: '#123456', targetTransparency: 50, zoneTransparency: 20, stopLevel: 3 });
});

test('template scopes and the list a window shows', () => {
  assert.deepEqual([templateScope('rsi', true), templateScope('long-position'), templateScope('short-position'), templateScope('fib-retracement')],
    ['indicator:rsi', 'position', 'position', 'drawing:fib-retracement']);
  const list = [
    { id: 'a', name: 'A', scope: 'position', style: {} }, { id: 'b', name: 'B', style: {} }, { id: 'c', name: 'C', scope: 'drawing:ray', style: {} },
    { id: 7, name: 'bad' }, null,
  ];
  assert.deepEqual(templatesOfScope(list, 'position').map((t) => t.id), ['a', 'b'], 'positions list unscoped templates too');
  assert.deepEqual(templatesOfScope(list, 'drawing:ray').map((t) => t.id), ['c']);
});

test('saving names: trimmed, not empty, unique in their scope ignoring case', () => {
  let n = 0;
  const id = () => `t${++n}`;
  const first = saveTemplate([], { name: '  Mine ', scope: 'drawing:trend-line', style: { color: '#ff0000' } }, id);
  assert.deepEqual(first.template, { id: 't1', name: 'Mine', scope: 'drawing:trend-line', style: { color: '#ff0000' } });
  assert.equal(first.text, 'Template saved: Mine');
  const table = [
    ['mine', 'drawing:trend-line', TEMPLATE_TEXTS.taken],
    ['MINE', 'drawing:trend-line', 'That name already exists. Choose another name.'],
    ['mine', 'drawing:ray', null],
    ['   ', 'drawing:ray', 'Enter a template name.'],
    ['x'.repeat(80), 'drawing:ray', null],
  ];
  for (const [name, scope, error] of table) {
    const result = saveTemplate(first.templates, { name, scope, style: {} }, id);
    assert.equal(result.ok, !error, name);
    if (error) assert.equal(result.error, error);
    else assert.ok(result.template.name.length <= 60 && result.templates.length === 2);
  }
  assert.equal(saveTemplate([{ id: 'u', name: 'Mine', style: {} }], { name: 'mine', scope: 'position' }, id).error, TEMPLATE_TEXTS.taken,
    'a position window compares unscoped templates too');
  assert.deepEqual(deleteTemplate(first.templates, 't1'), []);
});

test('template names from backups are text in the menu and the confirmation', () => {
  const name = '<img src=x onerror=alert(1)>';
  const menu = String(templateMenuMarkup({ templates: [{ id: 'a"b', name }], open: true }));
  const confirm = String(deleteConfirmMarkup(name));
  for (const markup of [menu, confirm]) {
    assert.ok(!markup.includes('<img'));
    assert.ok(markup.includes('&lt;img src=x onerror=alert(1)&gt;'));
  }
  assert.ok(confirm.includes('Do you really want to delete drawing template ‘&lt;img'));
  assert.ok(menu.includes('data-template="a&quot;b"'));
});
