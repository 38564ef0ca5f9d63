// The indicator controls without a chart: settings-window fields applied to a record, records
// from saved defaults, Reset defaults, the stored list, and the shapes of the range overlay.
import test from 'node:test';
import assert from 'node:assert/strict';
import { applyField, defaultOf, recordFromDefault, resetAppearance } from '../../src/chart-tools/indicators/editing.js';
import { LOAD_MARGIN, loadStart } from '../../src/chart-tools/indicators/load-window.js';
import { rangeShapes } from '../../src/chart-tools/indicators/range-shapes.js';
import { readStoredIndicators, REFERENCE_PREFERENCES_KEY, SAVE_FAILED_TEXT, writeStoredIndicators } from '../../src/chart-tools/indicators/stored-list.js';
import { bandOf, INVALID_PARAMETER_TEXT, newIndicatorRecord, referenceLevelsOf } from '../../src/chart-tools/studies/index.js';

const apply = (record, field, value) => applyField(record, field, value, { levels: referenceLevelsOf(record), band: bandOf(record) });

test('settings-window fields: accepted values change the record, refused ones keep it and ask for the old value', () => {
  const cases = [
    // kind, field, typed, expected value read back, error, revert
    ['rsi', 'length', '2.5', (r) => r.options.length, 14, INVALID_PARAMETER_TEXT, true],
    ['rsi', 'length', '21', (r) => r.options.length, 21, undefined, undefined],
    ['bb', 'mult', '2.5', (r) => r.options.mult, 2.5, undefined, undefined],
    ['bb', 'length', '10001', (r) => r.options.length, 20, INVALID_PARAMETER_TEXT, true],
    ['ema', 'len', '0', (r) => r.options.len, 20, INVALID_PARAMETER_TEXT, true],
    ['ema', 'src', 'median', (r) => r.options.src, 'close', undefined, undefined],
    ['ema', 'src', 'hl2', (r) => r.options.src, 'hl2', undefined, undefined],
    ['openinggap', 'history', '11', (r) => r.options.history, 1, undefined, true],
    ['openinggap', 'history', '3', (r) => r.options.history, 3, undefined, false],
    ['openinggap', 'opacity', '101', (r) => r.options.opacity, 12, undefined, true],
    ['openinggap', 'closeTime', '24:00', (r) => r.options.closeTime, '17:00', undefined, true],
    ['openinggap', 'backgroundColor', 'red', (r) => r.options.backgroundColor, '#2962ff', undefined, true],
    ['sessionhl', 'asiaEnabled', false, (r) => r.options.asiaEnabled, false, undefined, false],
    ['sessionhl', 'londonStart', '01:30', (r) => r.options.londonStart, '01:30', undefined, false],
    ['sessionhl', 'timezone', 'Mars/Olympus', (r) => r.options.timezone, 'America/New_York', undefined, true],
    ['sessionhl', 'extensionWidth', '5', (r) => r.options.extensionWidth, 1, undefined, true],
    ['sma', 'line:0:width', '3', (r) => r.plotStyles[0].width, 3, undefined, undefined],
    ['sma', 'line:0:width', '9', (r) => r.plotStyles, undefined, undefined, true],
    ['sma', 'line:0:transparency', '150', (r) => r.plotStyles[0].transparency, 100, undefined, undefined],
    ['sma', 'line:0:color', '#123456', (r) => r.colors[0], '#123456', undefined, undefined],
    ['sma', 'line:0:color', 'blue', (r) => r.colors[0], '#2962ff', undefined, undefined],
    ['bb', 'line:2:visible', false, (r) => r.plotStyles.map((s) => s.visible), [true, true, false], undefined, undefined],
    ['rsi', 'level:0:price', '80', (r) => r.referenceLevels.map((l) => l.price), [80, 30], undefined, undefined],
    ['rsi', 'level:1:price', 'x', (r) => r.referenceLevels, undefined, undefined, true],
    ['rsi', 'band:transparency', '-5', (r) => r.band.transparency, 0, undefined, undefined],
  ];
  for (const [kind, field, typed, read, expected, error, revert] of cases) {
    const before = newIndicatorRecord(kind, 'x');
    const frozen = structuredClone(before);
    const result = apply(before, field, typed);
    const label = `${kind} ${field} ${typed}`;
    assert.deepEqual(read(result.record), expected, label);
    assert.equal(result.error, error, label);
    assert.equal(result.revert, revert, label);
    assert.deepEqual(before, frozen, `${label}: the record is not changed in place`);
  }
});

test('a new record takes the saved default of its kind, clamped; Reset defaults keeps the options', () => {
  const saved = { options: { len: 50, src: 'nonsense' }, colors: ['#111111'], width: 9, plotStyles: [{ visible: false, width: 2 }] };
  const record = recordFromDefault('ema', 'e1', saved);
  assert.deepEqual(record.options, { len: 50, src: 'close' });
  assert.deepEqual([record.id, record.colors, record.width, record.plotStyles[0].visible, record.plotStyles[0].width], ['e1', ['#111111'], 4, false, 2]);
  assert.deepEqual(recordFromDefault('ema', 'e2', { options: { len: 1e9 } }).options.len, 10_000);
  assert.deepEqual(recordFromDefault('nothing', 'n', saved), { error: 'Unknown indicator' });
  const reset = resetAppearance({ ...record, referenceLevels: [], band: { visible: false } });
  assert.deepEqual(reset, { id: 'e1', kind: 'ema', options: { len: 50, src: 'close' }, colors: ['#2962ff'], width: 1 });
  assert.deepEqual(Object.keys(defaultOf(record)).sort(), ['colors', 'options', 'plotStyles', 'width']);
});

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    items,
  };
}

test('the stored list keeps the other preference members and comes back checked', () => {
  const storage = memoryStorage({ [REFERENCE_PREFERENCES_KEY]: JSON.stringify({ favorites: ['ray'] }) });
  const records = [newIndicatorRecord('rsi', 'r1'), { ...newIndicatorRecord('sma', 's1'), options: { len: 0, src: 'x' } }, { kind: 'nope' }, newIndicatorRecord('rsi', 'r1')];
  assert.equal(writeStoredIndicators(storage, records), null);
  assert.deepEqual(JSON.parse(storage.getItem(REFERENCE_PREFERENCES_KEY)).favorites, ['ray']);
  const back = readStoredIndicators(storage);
  assert.deepEqual(back.map((r) => r.id), ['r1', 's1']);
  assert.deepEqual(back[1].options, { len: 1, src: 'close' });
  assert.deepEqual(readStoredIndicators(memoryStorage({ [REFERENCE_PREFERENCES_KEY]: '{broken' })), []);
  const full = { getItem: () => null, setItem: () => { throw new Error('quota'); } };
  assert.equal(writeStoredIndicators(full, records), SAVE_FAILED_TEXT);
});

test('range overlay shapes: session boxes, gap fills with their lines, period lines, labels and extension', () => {
  const coords = { x: (t) => t / 60, y: (p) => 1000 - p * 100, extendedX: 900, width: 1000 };
  const session = { ...newIndicatorRecord('sessionhl', 's'), options: { ...newIndicatorRecord('sessionhl', 's').options, extend: true, asiaColor: '#00ff00' } };
  const box = { start: 6000, end: 12000, high: 2, low: 1, plot: 0, name: 'Asian Session', box: true, extension: 12000, window: 'asia' };
  const shapes = rangeShapes(session, [box], coords);
  assert.deepEqual(shapes.map((s) => s.k), ['rect', 'seg', 'seg', 'text']);
  assert.deepEqual([shapes[0].x1, shapes[0].x2, shapes[0].y1, shapes[0].y2, shapes[0].fill, shapes[0].dash], [100, 200, 800, 900, 'rgba(0,255,0,0.12)', [3, 3]]);
  assert.deepEqual([shapes[1].x1, shapes[1].x2, shapes[1].y1, shapes[2].y1], [200, 900, 800, 900]);
  assert.deepEqual([shapes[3].text, shapes[3].x], ['Asian Session', 104]);

  const gapRecord = newIndicatorRecord('openinggap', 'g');
  const gap = { start: 6000, end: 6060, high: 2, low: 1.5, previousClose: 2, openingPrice: 1.5, plot: 0, gap: true, name: 'Opening Gap' };
  const gapShapes = rangeShapes(gapRecord, [gap], coords);
  assert.deepEqual(gapShapes.map((s) => s.k), ['rect', 'seg', 'text', 'seg', 'text']);
  assert.deepEqual([gapShapes[0].x2, gapShapes[2].text, gapShapes[4].text, gapShapes[2].x], [900, 'Previous Close', 'Opening Price', 820]);
  const plain = rangeShapes({ ...gapRecord, options: { ...gapRecord.options, extend: false, labels: false, background: false } }, [gap], coords);
  assert.deepEqual(plain.map((s) => [s.k, s.x2]), [['seg', 101], ['seg', 101]]);

  const day = { ...newIndicatorRecord('previousday', 'd'), plotStyles: [{ visible: false }, { lineStyle: 'dotted', width: 2, transparency: 50 }] };
  const lines = [0, 1].map((plot) => ({ start: 60, end: 120, high: 1, low: 1, plot, name: `Line ${plot}` }));
  const dayShapes = rangeShapes(day, [...lines, { ...lines[0], start: Number.NaN }], coords);
  assert.deepEqual(dayShapes.map((s) => s.k), ['seg', 'text'], 'a hidden line and an item that cannot be placed are left out');
  assert.deepEqual([dayShapes[0].color, dayShapes[0].width, dayShapes[0].dash], ['rgba(41,98,255,0.5)', 2, [2, 3]]);
});

// The series hold few points beyond the view, since the chart redoes work for every point held on
// every replay step: a view that moved far right of the first point held loads again too.
test('study series hold the candles from a little left of the view, loading again when the view nears their first point or leaves it far behind', () => {
  const M = LOAD_MARGIN;
  const cases = [
    // loaded, view from, candles, expected
    [null, null, 10_000, 0],
    [null, 9_000, 10_000, 9_000 - M],
    [null, M - 0.3, 10_000, 0],
    [null, M + 0.7, 10_000, 0],
    [null, M + 1.7, 10_000, 1],
    [9_000 - M, 9_000, 10_000, 9_000 - M],
    [9_000 - M, 9_000 + 2 * M, 10_200, 9_000 - M],
    [9_000 - M, 9_000 + 3 * M, 10_200, 9_000 + 2 * M],
    [7_500, 9_000, 10_000, 9_000 - M],
    [7_500, 7_500 + M / 20, 10_000, 7_500 - M + Math.floor(M / 20)],
    [0, M, 10_000, 0],
    [0, 3 * M, 10_000, 0],
    [0, 3 * M + 1, 10_000, 2 * M + 1],
    [9_000, 20, 100, 0],
    [null, 20_000, 100, 100],
  ];
  for (const [loaded, from, count, expected] of cases) assert.equal(loadStart(loaded, from, count), expected, `${loaded} ${from} ${count}`);
});

test('records kept with a backtest profile come back checked: limits clamped, unknown kinds and repeated ids left out', async () => {
  const { checkedIndicators } = await import('../../src/chart-tools/indicators/index.js');
  const records = checkedIndicators([
    { id: 'a', kind: 'sma', options: { len: 1e9 } },
    { id: 'a', kind: 'ema', options: {} },
    { id: 'b', kind: 'no-such-study' },
    'junk',
  ]);
  assert.deepEqual(records.map((r) => r.id), ['a']);
  assert.ok(records[0].options.len < 1e9, `length ${records[0].options.len}`);
});

test('study panes take up to 120 px each while the price pane keeps half the height and the room of its rows', async () => {
  const { studyPaneHeight } = await import('../../src/chart-tools/indicators/indicator-set.js');
  const cases = [
    // [total, study panes, price rows (the collapse button counted), each study pane's height]
    [448, 1, 2, 120], [448, 3, 2, 74], [448, 4, 5, 56], [268, 4, 5, 33], [268, 2, 7, 57], [900, 3, 3, 120], [120, 1, 1, 40],
  ];
  for (const [total, panes, rows, height] of cases) {
    const own = studyPaneHeight(total, panes, rows);
    assert.equal(own, height, `${total} px, ${panes} study panes, ${rows} price rows`);
    const price = total - own * panes;
    assert.ok(price >= total / 2 && price >= 6 + rows * 21 && price > own, `the price pane keeps ${price} px`);
  }
});
