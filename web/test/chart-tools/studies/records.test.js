// Indicator records: new records, stored records clamped on load, the checks of the settings
// window, and the limit of eight shown indicators.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  checkIndicatorParameter, checkRangeInput, indicatorAddRefusal, indicatorChangeRefusal, INDICATORS, newIndicatorRecord,
  normalizeIndicatorRecord, normalizeIndicatorSource, referenceLevelsOf, bandOf, createIndicatorCalculator,
} from '../../../src/chart-tools/studies/index.js';
import { walkSeries } from './series.js';

test('the catalogue lists thirteen studies in picker order', () => {
  assert.deepEqual(INDICATORS.map((e) => e.kind), [
    'openinggap', 'sessionhl', 'previousday', 'previousweek', 'sma', 'ema', 'bb', 'supertrend', 'rsi', 'macd', 'atr', 'vwap', 'volume',
  ]);
});

test('new records take the catalogue options and their colours', () => {
  const cases = [
    ['bb', ['#2962ff', '#ff9800', '#089981']],
    ['volume', ['#089981', '#f23645']],
    ['openinggap', ['#2962ff', '#ff9800']],
    ['previousday', ['#2962ff', '#2962ff', '#ff9800', '#ff9800']],
    ['sessionhl', ['#ffeb3b', '#ffeb3b', '#2962ff', '#2962ff', '#089981', '#089981', '#9c27b0', '#9c27b0', '#e91e63', '#e91e63', '#00acc1', '#00acc1', '#787b86', '#787b86']],
  ];
  for (const [kind, colors] of cases) assert.deepEqual(newIndicatorRecord(kind, 'id').colors, colors, kind);
  assert.deepEqual(newIndicatorRecord('rsi', 'r'), { id: 'r', kind: 'rsi', options: { length: 14, src: 'close' }, colors: ['#2962ff'], width: 1 });
  assert.deepEqual(newIndicatorRecord('stoch', 's'), { error: 'Unknown indicator' });
  assert.deepEqual(referenceLevelsOf(newIndicatorRecord('rsi', 'r')).map((l) => l.price), [70, 30]);
  assert.deepEqual(referenceLevelsOf(newIndicatorRecord('macd', 'm')).map((l) => l.price), [0]);
  assert.deepEqual(bandOf(newIndicatorRecord('bb', 'b')), { visible: true, color: '#2962ff', transparency: 80 });
  assert.equal(bandOf(newIndicatorRecord('sma', 's')), null);
});

test('settings-window parameters: finite, above 0, at most 10,000, whole but for the multipliers', () => {
  const cases = [
    ['length', '14', 14], ['length', '2.5', null], ['mult', '2.5', 2.5], ['factor', '0.1', 0.1],
    ['len', '10000', 10000], ['len', '10001', null], ['len', '0', null], ['len', '-3', null],
    ['len', '', null], ['len', 'abc', null], ['len', 'Infinity', null], ['mult', '1e9', null],
  ];
  for (const [key, text, value] of cases) {
    const expected = value === null ? { error: 'Enter a valid positive indicator parameter.' } : { value };
    assert.deepEqual(checkIndicatorParameter(key, text), expected, `${key} ${text}`);
  }
});

test('stored records are clamped to the settings window limits on load', () => {
  const cases = [
    ['length 0', { kind: 'rsi', options: { length: 0 } }, (r) => r.options.length, 1],
    ['length 1e9', { kind: 'rsi', options: { length: 1e9 } }, (r) => r.options.length, 10000],
    ['fractional length', { kind: 'sma', options: { len: 20.6 } }, (r) => r.options.len, 21],
    ['text length', { kind: 'sma', options: { len: '50' } }, (r) => r.options.len, 20],
    ['NaN length', { kind: 'atr', options: { length: NaN } }, (r) => r.options.length, 14],
    ['multiplier 0', { kind: 'bb', options: { mult: 0 } }, (r) => r.options.mult, 0.1],
    ['MACD slow 1e9', { kind: 'macd', options: { slowLength: 1e9 } }, (r) => r.options.slowLength, 10000],
    ['unknown source', { kind: 'ema', options: { src: 'vwap' } }, (r) => r.options.src, 'close'],
    ['unknown option dropped', { kind: 'ema', options: { smoothing: 'sma' } }, (r) => 'smoothing' in r.options, false],
    ['history 50', { kind: 'openinggap', options: { history: 50 } }, (r) => r.options.history, 10],
    ['history 0', { kind: 'sessionhl', options: { history: 0 } }, (r) => r.options.history, 1],
    ['opacity 400', { kind: 'sessionhl', options: { opacity: 400 } }, (r) => r.options.opacity, 100],
    ['bad time', { kind: 'sessionhl', options: { asiaStart: '25:00' } }, (r) => r.options.asiaStart, '19:00'],
    ['bad zone', { kind: 'sessionhl', options: { timezone: 'Mars/Base' } }, (r) => r.options.timezone, 'America/New_York'],
    ['window colour kept', { kind: 'sessionhl', options: { asiaColor: '#123456' } }, (r) => r.options.asiaColor, '#123456'],
    ['extension width 9', { kind: 'sessionhl', options: { extensionWidth: 9 } }, (r) => r.options.extensionWidth, 4],
    ['bad colour', { kind: 'sma', colors: ['red'] }, (r) => r.colors, ['#2962ff']],
    ['width 9', { kind: 'sma', width: 9 }, (r) => r.width, 4],
    ['plot style', { kind: 'sma', plotStyles: [{ width: 0, lineStyle: 'wavy', transparency: 150 }] }, (r) => r.plotStyles,
      [{ visible: true, lineStyle: 'solid', width: 1, transparency: 100 }]],
    ['levels', { kind: 'rsi', referenceLevels: [{ price: 80 }, { price: Infinity }, null] }, (r) => r.referenceLevels.map((l) => l.price), [80]],
    ['band', { kind: 'bb', band: { transparency: -5, color: 'x' } }, (r) => r.band, { visible: true, color: '#2962ff', transparency: 0 }],
    ['hidden', { kind: 'atr', hidden: true }, (r) => r.hidden, true],
    ['id kept', { kind: 'atr', id: 'a1' }, (r) => r.id, 'a1'],
    ['id made', { kind: 'atr' }, (r) => r.id, 'new-id'],
  ];
  for (const [name, stored, read, expected] of cases) {
    assert.deepEqual(read(normalizeIndicatorRecord(stored, () => 'new-id')), expected, name);
  }
  for (const stored of [null, 'sma', { kind: 'stoch' }, { id: 'sma' }]) assert.equal(normalizeIndicatorRecord(stored), null);
});

test('a restored record with extreme lengths calculates without a runaway loop', () => {
  const candles = walkSeries({ count: 50 });
  for (const options of [{ len: 0 }, { len: 1e9 }, { len: -1 }]) {
    const record = normalizeIndicatorRecord({ kind: 'sma', options });
    const line = createIndicatorCalculator().calculate(record, candles, {}).lines[0];
    assert.equal(line.length, 50);
  }
});

test('sources are normalised on loaded records', () => {
  assert.equal(normalizeIndicatorSource({ kind: 'rsi', options: { src: 'median' } }).options.src, 'close');
  assert.equal(normalizeIndicatorSource({ kind: 'rsi', options: { src: 'hl2' } }).options.src, 'hl2');
  assert.deepEqual(normalizeIndicatorSource({ kind: 'bb', options: { length: 20 } }).options, { length: 20 });
});

test('range inputs return to the stored value when out of bounds', () => {
  const cases = [
    ['history', '3', 1, 3], ['history', '11', 4, 4], ['history', '2.5', undefined, 1], ['opacity', '101', 30, 30],
    ['opacity', 'x', undefined, 12], ['opacity', '0', 12, 0], ['closeTime', '24:00', '17:00', '17:00'], ['openTime', '18:30', '18:00', '18:30'],
    ['extensionLineStyle', 'wavy', 'solid', 'solid'], ['extensionWidth', '4', 1, 4], ['extensionWidth', '5', 2, 2],
  ];
  for (const [key, text, stored, expected] of cases) assert.equal(checkRangeInput(key, text, stored), expected, `${key} ${text}`);
});

test('eight shown indicators at most; hidden ones do not count; locked refuses', () => {
  const records = (shown, hidden) => [
    ...Array.from({ length: shown }, (_, i) => ({ id: `s${i}`, kind: 'sma' })),
    ...Array.from({ length: hidden }, (_, i) => ({ id: `h${i}`, kind: 'ema', hidden: true })),
  ];
  const limit = 'Up to eight indicators can be displayed at once.';
  const cases = [
    [records(7, 0), {}, null], [records(8, 0), {}, limit], [records(7, 5), {}, null], [records(8, 3), {}, limit],
    [records(0, 0), { locked: true }, 'Unlock indicators before adding or changing studies.'],
  ];
  for (const [list, state, expected] of cases) assert.equal(indicatorAddRefusal(list, state), expected);
  const full = records(8, 1);
  const hidden = full[8];
  assert.equal(indicatorChangeRefusal(full, hidden, 'toggle'), limit);
  assert.equal(indicatorChangeRefusal(full, full[0], 'toggle'), null);
  assert.equal(indicatorChangeRefusal(full, hidden, 'remove'), null);
  assert.equal(indicatorChangeRefusal(records(7, 1), hidden, 'toggle'), null);
  assert.equal(indicatorChangeRefusal(full, full[0], 'remove', { locked: true }), 'Unlock indicators before changing studies.');
});
