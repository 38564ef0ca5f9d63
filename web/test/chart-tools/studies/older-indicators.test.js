// The backtest chart's older indicator records: migration into indicator records, their settings
// checks, and their lines over the rendered window computed through the shared studies.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  checkOlderIndicatorSetting, createIndicatorCalculator, migrateBacktestIndicator, newIndicatorRecord, newOlderIndicator,
  olderIndicatorLines, WARM_UP_BARS,
} from '../../../src/chart-tools/studies/index.js';
import { walkSeries } from './series.js';

const id = () => 'new-id';

test('older records migrate into indicator records', () => {
  const bb = migrateBacktestIndicator({ id: 'bb', style: { lineWidth: 3 } }, id);
  assert.deepEqual(bb, {
    id: 'new-id', kind: 'bb', options: { length: 20, mult: 2 }, colors: ['#60a5fa', '#2962ff', '#60a5fa'], width: 3,
    band: { visible: false, color: '#2962ff', transparency: 80 },
  });
  const cases = [
    [{ id: 'stoch' }, null], ['sma', null], [null, null],
    [{ id: 'macd', style: { macdColor: '#111111' } }, (r) => [r.colors, r.width, r.referenceLevels], [['#93c5fd', '#111111', '#60a5fa'], 2, [{ price: 0, color: '#787b86', visible: false, transparency: 0 }]]],
    [{ id: 'rsi', options: { length: 7, src: 'weird' } }, (r) => [r.options, r.referenceLevels.map((l) => [l.price, l.visible]), r.band.visible], [{ length: 7, src: 'close' }, [[70, false], [30, false]], false]],
    [{ id: 'supertrend', style: { upColor: 'bad' } }, (r) => r.colors, ['#2962ff', '#60a5fa']],
    [{ id: 'ema', style: { color: '#abcdef', lineWidth: 9 } }, (r) => [r.colors, r.width], [['#abcdef'], 4]],
    [{ id: 'sma', options: { len: 1e9 } }, (r) => r.options.len, 10000],
    [{ kind: 'rsi', id: 'keep', options: { src: 'nope' } }, (r) => [r.id, r.options.src], ['keep', 'close']],
    [{ kind: 'stoch' }, null],
  ];
  for (const [stored, read, expected] of cases) {
    const migrated = migrateBacktestIndicator(stored, id);
    if (read === null) assert.equal(migrated, null, JSON.stringify(stored));
    else assert.deepEqual(read(migrated), expected, JSON.stringify(stored));
  }
});

test('the indicator menu adds the eight older kinds with their defaults', () => {
  assert.deepEqual(newOlderIndicator('bb'), { id: 'bb', options: { length: 20, mult: 2 }, style: { color: '#2962ff', lineWidth: 2 } });
  assert.equal(newOlderIndicator('volume'), null);
  assert.equal(newOlderIndicator('sessionhl'), null);
});

test('older settings take positive values, lengths floored', () => {
  const cases = [
    ['length', '14.7', { value: 14 }], ['mult', '2.5', { value: 2.5 }], ['factor', '0.3', { value: 0.3 }],
    ['length', '0', { error: 'Enter a positive value for Length.' }], ['length', '0.5', { error: 'Enter a positive value for Length.' }],
    ['mult', '-1', { error: 'Enter a positive value for Length.' }], ['length', 'x', { error: 'Enter a positive value for Length.' }],
  ];
  for (const [key, text, expected] of cases) assert.deepEqual(checkOlderIndicatorSetting(key, 'Length', text), expected, `${key} ${text}`);
});

test('older lines warm up on earlier bars and show from the window start to the present', () => {
  const revealed = walkSeries({ count: 1200 });
  const [start, present] = [800, 1100];
  const { lines } = olderIndicatorLines({ id: 'ema', options: { len: 50 } }, revealed, start, present, createIndicatorCalculator());
  assert.equal(lines[0][0].time, revealed[start].time);
  assert.equal(lines[0].at(-1).time, revealed[present].time);
  // The same EMA as one computed on exactly the warm-up span.
  const span = revealed.slice(start - WARM_UP_BARS, present + 1);
  const direct = createIndicatorCalculator().calculate({ ...newIndicatorRecord('ema', 'e'), options: { len: 50, src: 'close' } }, span, {});
  assert.equal(lines[0][0].value, direct.lines[0][WARM_UP_BARS]);
  // Near the first bar the window has fewer warm-up bars.
  const early = olderIndicatorLines({ id: 'sma', options: { len: 20 } }, revealed, 10, 100, createIndicatorCalculator());
  assert.equal(early.lines[0][0].time, revealed[19].time);
});
