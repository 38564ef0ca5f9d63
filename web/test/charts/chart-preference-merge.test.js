import test from 'node:test';
import assert from 'node:assert/strict';
import {
  APPEARANCE_KEY,
  TEMPLATES_KEY,
  differences,
  emptyDocument,
  encodeToolPreferences,
  mergeLegacy,
  mergeTemplates,
  sortedJson,
} from '../../src/charts/chart-preference-merge.js';

const uuids = () => {
  let n = 0;
  return () => `uuid-${(n += 1)}`;
};

test('differences between two values at a path', () => {
  const cases = [
    ['equal ignoring key order', { a: 1, b: { c: 2 } }, { b: { c: 2 }, a: 1 }, []],
    ['missing equals null', { a: null }, {}, []],
    ['changed member', { a: 1, b: 2 }, { a: 1, b: 3 }, [{ path: ['x', 'b'], value: 3 }]],
    ['removed member', { a: 1, b: 2 }, { a: 1 }, [{ path: ['x', 'b'], remove: true }]],
    ['new member after the old ones', { a: 1 }, { z: 0, a: 2 }, [{ path: ['x', 'a'], value: 2 }, { path: ['x', 'z'], value: 0 }]],
    ['arrays are replaced whole', { f: [1, 2] }, { f: [2, 1] }, [{ path: ['x', 'f'], value: [2, 1] }]],
    ['object replaced by scalar', { a: { b: 1 } }, { a: 5 }, [{ path: ['x', 'a'], value: 5 }]],
  ];
  for (const [name, before, after, expected] of cases) {
    assert.deepEqual(differences(before, after, ['x']), expected, name);
  }
});

test('legacy tools lose their prototype-named members at every depth, stored texts included', () => {
  const target = emptyDocument();
  const tools = JSON.parse('{"preferences":{"defaults":{"__proto__":{"x":1},"line":{"w":2,"constructor":3}},"favorites":["ray"]},'
    + '"chartStorage":{"' + APPEARANCE_KEY + '":"{\\"__proto__\\":1,\\"grid\\":{\\"prototype\\":2,\\"on\\":true}}"}}');
  mergeLegacy(target, tools, 'file', uuids());
  assert.deepEqual(target.preferences.defaults, { line: { w: 2 } });
  assert.deepEqual(target.appearance, { grid: { on: true } });
  assert.equal(Object.getPrototypeOf(target.preferences.defaults), Object.prototype);
  assert.equal(JSON.stringify(differences({}, target, [])).includes('__proto__'), false);
});

test('sorted JSON ignores key order at every depth', () => {
  assert.equal(sortedJson({ b: [{ d: 1, c: 2 }], a: undefined }), '{"b":[{"c":2,"d":1}]}');
});

test('tool preferences are encoded with templates keyed by id and flags as booleans', () => {
  assert.deepEqual(encodeToolPreferences({ templates: [{ id: 't1', name: 'A' }, { name: 'no id' }], showFavorites: 1 }), {
    defaults: {}, indicatorDefaults: {}, templates: { t1: { id: 't1', name: 'A' } }, favorites: [], lastTools: {},
    showFavorites: true, indicatorListCollapsed: false,
  });
});

test('template merge skips copies, renames clashes and replaces taken ids', () => {
  const target = { t1: { id: 't1', name: 'Blue', scope: 'line', style: { c: 1 } } };
  mergeTemplates(target, [
    { id: 't1', name: 'Blue', scope: 'line', style: { c: 1 } },
    { id: 't1', name: 'blue', scope: 'line', style: { c: 2 } },
    { id: 't3', name: 'BLUE', scope: 'line', style: { c: 3 } },
    { id: 't4', name: 'Blue', scope: 'rect', style: { c: 4 } },
    { id: 5, name: 'bad id' },
    { id: 't6' },
  ], 'Gold', uuids());
  assert.deepEqual(Object.values(target).map((t) => [t.id, t.name, t.scope]), [
    ['t1', 'Blue', 'line'],
    ['uuid-1', 'blue (Gold)', 'line'],
    ['t3', 'BLUE (Gold) 2', 'line'],
    ['t4', 'Blue', 'rect'],
  ]);
});

test('legacy tools fill only what the target lacks', () => {
  const target = emptyDocument();
  target.preferences.defaults.line = { color: 'red' };
  target.preferences.favorites = ['line'];
  target.preferences.lastTools = { lines: 'line' };
  mergeLegacy(target, {
    preferences: {
      defaults: { line: { color: 'blue' }, rect: { fill: 1 } },
      favorites: ['rect', 'line'],
      lastTools: { lines: 'ray', shapes: 'rect' },
      showFavorites: true,
      templates: [{ id: 'a', name: 'Mine' }],
    },
    bySymbol: { XAUUSD: { indicators: [{ kind: 'ema', options: { length: 9 }, colors: ['#fff'], id: 'i1', visible: true }] } },
    chartStorage: { [APPEARANCE_KEY]: JSON.stringify({ grid: true }), [TEMPLATES_KEY]: [{ id: 'c1', name: 'Dark' }] },
  }, 'Gold', uuids());
  assert.deepEqual(target.preferences.defaults, { line: { color: 'red' }, rect: { fill: 1 } });
  assert.deepEqual(target.preferences.indicatorDefaults, { ema: { options: { length: 9 }, colors: ['#fff'] } });
  assert.deepEqual(target.preferences.favorites, ['line', 'rect']);
  assert.deepEqual(target.preferences.lastTools, { lines: 'line', shapes: 'rect' });
  assert.equal(target.preferences.showFavorites, true);
  assert.deepEqual(target.appearance, { grid: true });
  assert.deepEqual(Object.keys(target.chartTemplates), ['c1']);
  mergeLegacy(target, { chartStorage: { [APPEARANCE_KEY]: { grid: false } } }, 'Other', uuids());
  assert.deepEqual(target.appearance, { grid: true }, 'a held appearance is never replaced');
});
