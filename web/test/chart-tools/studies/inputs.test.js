// The Inputs tab of the indicator settings window, as the fields it lists.
import test from 'node:test';
import assert from 'node:assert/strict';
import { indicatorInputs, newIndicatorRecord, rangeInputs } from '../../../src/chart-tools/studies/index.js';

const labels = (kind) => indicatorInputs(newIndicatorRecord(kind, kind)).map((f) => f.label);

test('each indicator lists its inputs with the window\'s labels', () => {
  const cases = [
    ['sma', ['Length', 'Source']],
    ['bb', ['Length', 'Deviation multiplier']],
    ['supertrend', ['Length', 'Multiplier']],
    ['macd', ['Fast period', 'Slow period', 'Signal period']],
    ['vwap', ['This indicator has no adjustable inputs.']],
    ['previousweek', ['Previous weeks', 'Extend to latest candle', 'Show labels', 'Completed trading weeks only. Edit each OHLC line in Style.']],
    ['previousday', ['Previous days', 'Extend to latest candle', 'Show labels', 'Completed trading days only. Edit each OHLC line in Style.']],
    ['openinggap', ['Previous gaps', 'Close time (New York)', 'Open time (New York)', 'Extend to latest candle', 'Show labels', 'Show background', 'Fill opacity (%)',
      'New York time with automatic DST. Uses actual candles around the break, including Friday to Sunday. Each side must be within 2 hours of its scheduled time. Edit both lines in Style.']],
    ['sessionhl', ['Previous sessions', 'Timezone', 'DEFAULT', 'Asian Session', 'London Kill Zone', 'New York Kill Zone', 'OTHERS', 'New York Extension',
      'New York AM Session Range', 'New York Lunch', 'New York PM Session Range', 'Fill opacity (%)', 'Extend high/low lines', 'Line style', 'Thickness',
      'Show box border', 'Show labels']],
  ];
  for (const [kind, expected] of cases) assert.deepEqual(labels(kind), expected, kind);
});

test('number bounds, the source choices and the session colours', () => {
  const [length, mult] = indicatorInputs(newIndicatorRecord('bb', 'b'));
  assert.deepEqual([length.min, length.step, length.max, mult.min, mult.step], [1, 1, 10000, 0.1, 0.1]);
  const source = indicatorInputs(newIndicatorRecord('rsi', 'r'))[1];
  assert.deepEqual(source.choices.map((c) => c[1]), ['Close', 'Open', 'High', 'Low', 'HL2', 'HLC3', 'OHLC4']);
  const record = newIndicatorRecord('sessionhl', 's');
  record.options.londonColor = '#123456';
  const sessions = rangeInputs(record).filter((f) => f.type === 'session');
  assert.deepEqual(sessions.slice(0, 3).map((f) => [f.enabled, f.start, f.end, f.color]),
    [[true, '19:00', '00:00', '#ffeb3b'], [true, '02:00', '05:00', '#123456'], [true, '08:00', '09:30', '#089981']]);
  assert.deepEqual(rangeInputs(newIndicatorRecord('previousday', 'p'), (f) => f.type), ['number', 'checkbox', 'checkbox', 'note']);
});
