// The shared settings frame without a page: the drop-down markup, the settings the palette edits
// beside a colour, values read back for the fields, and indicator templates and fields.
import test from 'node:test';
import assert from 'node:assert/strict';
import { factoryStyleFor } from '../../src/chart-tools/engine/index.js';
import { applyIndicatorTemplate, defaultOf, indicatorSettingValue } from '../../src/chart-tools/indicators/editing.js';
import { indicatorSettingsBody, indicatorTabs } from '../../src/chart-tools/indicators/markup.js';
import { drawingFields, dropdownMarkup, settingValue } from '../../src/chart-tools/settings/index.js';
import { newIndicatorRecord } from '../../src/chart-tools/studies/index.js';

const attributes = (markup, name) => [...String(markup).matchAll(new RegExp(`${name}="([^"]*)"`, 'g'))].map((m) => m[1]);

test('a drop-down keeps its select for readers and shows one button per choice, lines for thickness and style', () => {
  const cases = [
    // preview, value, choices, lines drawn (summary + options), dash patterns
    ['width', 3, [[1, '1 px'], [2, '2 px'], [3, '3 px'], [4, '4 px']], 5, []],
    ['lineStyle', 'dotted', [['solid', 'Solid'], ['dashed', 'Dashed'], ['dotted', 'Dotted']], 4, ['1 3', '6 4', '1 3']],
    [null, 'b', [['a', 'A'], ['b', 'B']], 0, []],
  ];
  for (const [preview, value, choices, lines, dashes] of cases) {
    const markup = String(dropdownMarkup({ key: 'k', value, choices, label: 'L', preview, valueKind: typeof value === 'number' ? 'number' : 'text' }));
    assert.match(markup, /<select hidden tabindex="-1" data-setting="k"/, `${preview}: the select stays, hidden`);
    assert.deepEqual(attributes(markup, 'data-dropdown-option'), choices.map(([v]) => String(v)));
    assert.equal(attributes(markup, 'aria-selected').indexOf('true'), choices.findIndex(([v]) => v === value), `${preview}: the current choice is selected`);
    assert.equal((markup.match(/<line /g) ?? []).length, lines, `${preview}: line previews`);
    assert.deepEqual(attributes(markup, 'stroke-dasharray'), dashes);
    assert.match(markup, /width="28" height="16"|<span class="chart-dropdown-look"/);
  }
  const locked = String(dropdownMarkup({ key: 'k', value: 1, choices: [[1, 'One']], label: 'L', locked: true }));
  assert.equal((locked.match(/ disabled/g) ?? []).length, 2, 'locked: select and summary disabled');
});

test('swatches name the settings the palette edits beside their colour; values are read back by key', () => {
  const companions = (kind, key) => drawingFields(kind, factoryStyleFor(kind)).find((f) => f.key === key)?.with;
  assert.deepEqual(companions('trend-line', 'color'), { transparency: undefined, width: 'width', lineStyle: 'lineStyle' });
  assert.deepEqual(companions('rectangle', 'backgroundColor'), { transparency: 'transparency' });
  assert.deepEqual(companions('rectangle', 'rectMiddleLine:color'), { width: 'rectMiddleLine:width', lineStyle: 'rectMiddleLine:style' });
  assert.equal(companions('brush', 'color').width, undefined, 'a brush has its own thickness list, not the palette\'s 1 to 4');
  const style = { color: '#111111', rectMiddleLine: { width: 3 }, levels: [{ coeff: 0.5, color: '#222222' }], positionStats: { qty: false } };
  const table = [['color', '#111111'], ['rectMiddleLine:width', 3], ['levels:0:color', '#222222'], ['levels:0:coeff', 0.5], ['levels:4:color', undefined], ['positionStats:qty', false], ['nothing', undefined]];
  for (const [key, value] of table) assert.equal(settingValue(style, key), value, key);
});

test('indicator windows: fields by key, tabs, and templates that carry looks and inputs', () => {
  const rsi = { ...newIndicatorRecord('rsi', 'r1'), plotStyles: [{ visible: false, width: 3, lineStyle: 'dashed', transparency: 40 }] };
  const table = [['length', 14], ['src', 'close'], ['line:0:color', rsi.colors[0]], ['line:0:width', 3], ['line:0:lineStyle', 'dashed'], ['line:0:transparency', 40], ['line:0:visible', false], ['level:0:price', 70], ['level:1:price', 30], ['band:transparency', 80]];
  for (const [key, value] of table) assert.equal(indicatorSettingValue(rsi, key), value, key);
  assert.deepEqual(indicatorTabs(newIndicatorRecord('sessionhl', 's')).map((t) => t.id), ['inputs']);
  const style = String(indicatorSettingsBody(rsi, { tab: 'style', locked: false }));
  for (const key of ['line:0:visible', 'line:0:transparency', 'line:0:width', 'line:0:lineStyle', 'level:0:price', 'band:transparency']) {
    assert.ok(attributes(style, 'data-setting').includes(key), `Style has ${key}`);
  }
  assert.deepEqual(attributes(style, 'data-settings-color'), ['line:0:color', 'level:0:color', 'level:1:color', 'band:color']);
  assert.ok(!style.includes('type="color"'), 'colours are swatches');
  const inputs = String(indicatorSettingsBody(rsi, { tab: 'inputs', locked: true }));
  assert.ok(attributes(inputs, 'data-setting').includes('src') && inputs.includes('data-dropdown'), 'the source is a drop-down');
  const sessions = String(indicatorSettingsBody(newIndicatorRecord('sessionhl', 's'), { tab: 'inputs', locked: false }));
  assert.equal((sessions.match(/chart-dropdown-list is-up/g) ?? []).length, 1, 'the timezone list opens upward');

  // A template saved from one RSI, applied to another: looks and inputs come over; a template
  // without colours gives fresh ones and width 1; options outside the limits are clamped.
  const saved = defaultOf({ ...rsi, options: { ...rsi.options, length: 21 }, colors: ['#123456'], width: 2 });
  const other = { ...newIndicatorRecord('rsi', 'r2'), colors: ['#abcdef'], width: 4 };
  const applied = applyIndicatorTemplate(other, saved);
  assert.equal(applied.id, 'r2');
  assert.equal(applied.options.length, 21);
  assert.deepEqual(applied.colors, ['#123456']);
  assert.equal(applied.width, 2);
  assert.equal(applied.plotStyles[0].lineStyle, 'dashed');
  const bare = applyIndicatorTemplate(other, { options: { length: 1e9 } });
  assert.deepEqual(bare.colors, newIndicatorRecord('rsi', 'x').colors);
  assert.equal(bare.width, 1);
  assert.equal(bare.plotStyles, undefined);
  assert.ok(bare.options.length <= 10_000, 'clamped like a stored record');
  assert.equal(applyIndicatorTemplate(other, null).options.length, 14, 'catalogue options without a template\'s');
});
