import test from 'node:test';
import assert from 'node:assert/strict';

import { migrateOlderDrawing, prepareToolsStore, symbolToolsEntry, withOtherWindowsDrawings } from '../../src/chart-tools/backtest/tool-store.js';

let n = 0;
const ids = () => `id${(n += 1)}`;
const trend = { id: 'a', kind: 'trend-line', points: [{ time: 1, price: 1 }, { time: 2, price: 2 }], style: {} };

test('store preparation keeps catalogue drawings that are not execution drawings and migrates indicators', () => {
  const stored = {
    version: 1,
    bySymbol: {
      GER40: {
        drawings: [trend, { ...trend, id: 'b', executionPositionId: 'pos_1' }, { ...trend, id: 'c', kind: 'mouse' }],
        indicators: [{ id: 'bb', style: { lineWidth: 3 } }, { id: 'nope' }, 7],
        scopes: { hideAll: true }, compatibility: {}, backup: [],
      },
      BAD: 'x',
    },
  };
  const store = prepareToolsStore(stored, {}, ids);
  assert.equal(store.version, 2);
  assert.deepEqual(Object.keys(store.bySymbol), ['GER40']);
  const entry = store.bySymbol.GER40;
  assert.deepEqual(entry.drawings.map((d) => d.id), ['a']);
  assert.equal(entry.compatibility, undefined);
  assert.equal(entry.backup, undefined);
  assert.equal(entry.indicators.length, 1);
  const [bb] = entry.indicators;
  assert.equal(bb.kind, 'bb');
  assert.equal(bb.width, 3);
  assert.deepEqual(bb.colors, ['#60a5fa', '#2962ff', '#60a5fa']);
  assert.equal(bb.band.visible, false);
  assert.deepEqual(store.preferences, { templates: [], defaults: {}, favorites: [], lastTools: {}, showFavorites: false });
  assert.equal(stored.version, 1, 'the profile object is not changed');
});

test('a profile without tools starts from the shared preferences', () => {
  const store = prepareToolsStore(undefined, { favorites: ['trend-line'], showFavorites: true, templates: [{ id: 't' }] });
  assert.deepEqual(store.preferences.favorites, ['trend-line']);
  assert.equal(store.preferences.showFavorites, true);
  assert.deepEqual(store.bySymbol, {});
  assert.deepEqual(store.chartStorage, {});
});

test('older replay drawings become shared records; unreadable ones are left where they were', () => {
  const p1 = { time: 100, price: 10 };
  const p2 = { time: 200, price: 12 };
  const cases = [
    [{ type: 'hline', p1, color: '#ff0000' }, 'horizontal-line', 1],
    [{ type: 'trend', p1, p2 }, 'trend-line', 2],
    [{ type: 'arrow', p1, p2 }, 'arrow', 2],
    [{ type: 'rect', p1, p2 }, 'rectangle', 2],
    [{ type: 'fib', p1, p2 }, 'fib-retracement', 2],
    [{ type: 'text', p1, text: 'note' }, 'text', 1],
    [{ type: 'pencil', points: [p1, p2, { time: 300, price: 11 }] }, 'brush', 3],
    [{ type: 'long', p1, p2, stopPrice: 9 }, 'long-position', 2],
    [{ type: 'short', p1, p2: { time: 200, price: 8 }, stopPrice: 11 }, 'short-position', 2],
    [{ type: 'trend', p1 }, null],
    [{ type: 'wave', p1, p2 }, null],
    [{ type: 'long', p1, p2, stopPrice: 9, executionPositionId: 'pos_1' }, null],
  ];
  for (const [older, kind, points] of cases) {
    const record = migrateOlderDrawing(older, ids);
    assert.equal(record?.kind ?? null, kind, JSON.stringify(older));
    if (kind) assert.equal(record.points.length, points);
  }
  const long = migrateOlderDrawing({ type: 'long', p1, p2, stopPrice: 9 }, ids);
  assert.deepEqual([long.style.stopLevel, long.style.profitLevel], [1, 2]);
  assert.equal(migrateOlderDrawing({ type: 'text', p1, text: 'note' }, ids).text, 'note');
  assert.equal(migrateOlderDrawing({ type: 'hline', p1, color: '#ff0000' }, ids).style.color, '#ff0000');
});

test('older replay drawings keep their style in the shared members, over the replay factory style', () => {
  const p1 = { time: 100, price: 10 };
  const p2 = { time: 200, price: 12 };
  const cases = [
    // [older drawing, style members of the record]
    [{ type: 'trend', p1, p2 }, { color: '#131722', width: 2, lineStyle: 'solid' }],
    [{ type: 'arrow', p1, p2, color: '#ff0000', width: 3, lineStyle: 'dashed' }, { color: '#ff0000', width: 3, lineStyle: 'dashed', rightEnd: 1 }],
    [{ type: 'text', p1, text: 'a', color: '#00ff00', fontSize: 20 }, { textColor: '#00ff00', fontSize: 20, text: 'a' }],
    [{ type: 'rect', p1, p2, fillEnabled: false, fillColor: '#0000ff', fillOpacity: 0.25 }, { fillBackground: false, backgroundColor: '#0000ff', transparency: 75 }],
    [{ type: 'long', p1, p2, stopPrice: 9, profitColor: '#2962ff', profitOpacity: 0.5, stopColor: '#787b86', positionShowDetails: true },
      { targetColor: '#089981', targetTransparency: 50, stopColor: '#f23645', showStats: true }],
    [{
      type: 'fib', p1, p2, fibOneColor: true, fibMasterColor: '#ff00ff', fibMasterOpacity: 0.5, fibShowValues: false, fibShowPrices: true,
      fibLabels: 'left', fibReverse: true, fibExtendLeft: true, fibExtendRight: false, fillEnabled: true, fillColor: '#00ffff', fillOpacity: 0.1,
    }, {
      fibOneColor: true, fibMasterColor: '#ff00ff', fibMasterTransparency: 50, showCoeffs: false, showPrices: true, horzLabelsAlign: 'left',
      fibReverse: true, extendLeft: true, extendRight: false, fillBackground: true, backgroundColor: '#00ffff', transparency: 90,
    }],
    [{ type: 'fib', p1, p2, color: 'not a colour', fibLabels: 'middle' }, { color: '#787b86', horzLabelsAlign: 'right', fibReverse: false }],
  ];
  for (const [older, members] of cases) {
    const { style } = migrateOlderDrawing(older, ids);
    for (const [member, value] of Object.entries(members)) assert.deepEqual(style[member], value, `${older.type} ${member}`);
  }
  const levels = migrateOlderDrawing({ type: 'fib', p1, p2, fibLevels: [{ value: 0, enabled: true, color: '#111111' }, { value: 0.5, enabled: false, color: '#222222', opacity: 0.4 }] }, ids).style.levels;
  assert.deepEqual(levels.map((l) => [l.coeff, l.visible, l.color, l.transparency]), [[0, true, '#111111', undefined], [0.5, false, '#222222', 60]]);
  const factory = migrateOlderDrawing({ type: 'fib', p1, p2, fibLevels: [{ value: 'x' }] }, ids).style.levels;
  assert.equal(factory.length, 13, 'unreadable levels give the factory levels');
});

test('the symbol entry takes the older indicators and free drawings; execution and unreadable drawings stay with the chart', () => {
  const execution = { type: 'long', p1: { time: 1, price: 1 }, p2: { time: 2, price: 2 }, stopPrice: 0.5, executionPositionId: 'pos_1' };
  const strange = { type: 'wave' };
  const backtest = {
    indicatorsBySymbol: { GER40: [{ id: 'rsi', options: { length: 9 } }] },
    drawingsBySymbol: { GER40: [{ type: 'hline', p1: { time: 5, price: 100 } }, execution, strange] },
  };
  const store = prepareToolsStore(undefined, {});
  const { entry, chartDrawings, moved } = symbolToolsEntry(store, backtest, 'GER40', ids);
  assert.equal(moved, 1);
  assert.deepEqual(entry.drawings.map((d) => d.kind), ['horizontal-line']);
  assert.deepEqual(chartDrawings, [execution, strange]);
  assert.equal(entry.indicators[0].kind, 'rsi');
  assert.equal(entry.indicators[0].options.length, 9);
  assert.equal(store.bySymbol.GER40, entry);
  // An entry that exists keeps its indicators.
  store.bySymbol.GER40.indicators = [];
  assert.deepEqual(symbolToolsEntry(store, { indicatorsBySymbol: backtest.indicatorsBySymbol }, 'GER40', ids).entry.indicators, []);
});

test('a chart\'s drawings are written with those another window placed on the market since, in their places', () => {
  const [a, b, c, t, u] = ['a', 'b', 'c', 't', 'u'].map((id) => ({ id, points: [id] }));
  const moved = { ...b, points: ['moved'] };
  const held = new Set(['a', 'b', 'c']);
  const cases = [
    { name: 'none of theirs', mine: [a, c], stored: [a, b], written: [a, c] },
    { name: 'theirs kept in place, mine new last', mine: [a, b, c], stored: [a, t, b], written: [a, t, b, c] },
    { name: 'mine moved in place', mine: [a, moved], stored: [a, t, b, u], written: [a, t, moved, u] },
    { name: 'mine removed, theirs kept', mine: [b], stored: [a, t, b], written: [t, b] },
    { name: 'mine brought to the front: theirs after mine', mine: [b, a], stored: [a, t, b], written: [b, a, t] },
    { name: 'no stored list', mine: [a], stored: undefined, written: [a] },
  ];
  for (const { name, mine, stored, written } of cases) assert.deepEqual(withOtherWindowsDrawings(mine, stored, held), written, name);
});
