import test from 'node:test';
import assert from 'node:assert/strict';
import { centredIn, keepReachable, LAYER, placePopup } from '../../src/chart-tools/frame/index.js';
import { hexToHsv, hsvToHex, PALETTE_COLOURS, shiftColour, transparencyMemberOf } from '../../src/chart-tools/palette/index.js';

const area = { left: 0, top: 0, width: 480, height: 600 };

test('windows start centred and kept 8 px inside; a dragged one keeps 96 px of width and 28 px of grip in reach', () => {
  assert.deepEqual(centredIn({ width: 200, height: 100 }, area), { left: 140, top: 250 });
  assert.deepEqual(centredIn({ width: 600, height: 700 }, area), { left: 8, top: 8 }, 'too big: pinned to the margin');
  const size = { width: 300, height: 200 };
  const cases = [
    ['far left', { left: -1000, top: 10 }, { left: 96 - 300, top: 10 }],
    ['far right', { left: 1000, top: 10 }, { left: 480 - 96, top: 10 }],
    ['above the area', { left: 10, top: -50 }, { left: 10, top: 0 }],
    ['below the area', { left: 10, top: 900 }, { left: 10, top: 600 - 28 }],
    ['inside', { left: 20, top: 30 }, { left: 20, top: 30 }],
  ];
  for (const [name, point, expected] of cases) assert.deepEqual(keepReachable(point, size, area), expected, name);
});

test('popups open below with room, above when above has more, within the area', () => {
  const size = { width: 100, height: 300 };
  const low = placePopup({ left: 400, top: 500, width: 30, height: 20 }, size, area);
  assert.equal(low.below, false);
  assert.equal(low.top + low.height, 496);
  assert.ok(low.left + 100 <= 476);
  const high = placePopup({ left: 10, top: 40, width: 30, height: 20 }, size, area);
  assert.equal(high.below, true);
  assert.equal(high.top, 64);
});

test('the floating layers stack in one order, the palette on top', () => {
  const order = ['indicatorRows', 'textResize', 'favourites', 'quickToolbar', 'settingsWindow', 'textEditor', 'contextMenu', 'confirmation', 'palette'];
  for (let i = 1; i < order.length; i += 1) assert.ok(LAYER[order[i]] > LAYER[order[i - 1]], order[i]);
});

test('the palette: 80 swatches, shifted rows, HSV round trips, one transparency member per colour', () => {
  assert.equal(PALETTE_COLOURS.length, 80);
  assert.equal(new Set(PALETTE_COLOURS).size, 80);
  assert.equal(PALETTE_COLOURS[20], shiftColour('#f23645', 0.82));
  assert.equal(shiftColour('#f23645', 0.82), '#fddbde');
  assert.equal(shiftColour('#2962ff', -0.45), '#17368c');
  for (const hex of ['#2962ff', '#089981', '#000000', '#ffffff', '#fdd835']) assert.equal(hsvToHex(hexToHsv(hex)), hex);
  const style = { color: '#000000', colorTransparency: 10, backgroundColor: '#ffffff', transparency: 80, targetColor: '#089981', targetTransparency: 70 };
  const cases = [
    ['color', false, 'colorTransparency'],
    ['backgroundColor', false, 'transparency'],
    ['backgroundColor', true, null],
    ['targetColor', false, 'targetTransparency'],
    ['targetColor', true, null],
    ['textColor', false, null],
  ];
  for (const [member, quick, expected] of cases) assert.equal(transparencyMemberOf(member, style, { quick }), expected, `${member} quick=${quick}`);
});

test('indicator row values: price studies at the price precision, volume compact, others two decimals, a dash without one', async () => {
  const { rowValueText } = await import('../../src/chart-tools/indicators/markup.js');
  const cases = [
    ['sma', 1.234567, '1.23457'], ['atr', 0.000123, '0.00012'], ['macd', -0.0004, '-0.00040'],
    ['rsi', 55.5555, '55.56'], ['volume', 1_234_567, '1.23M'], ['volume', 999, '999'], ['sma', Number.NaN, '—'], ['rsi', undefined, '—'],
  ];
  for (const [kind, value, text] of cases) assert.equal(rowValueText(kind, value, 5), text, `${kind} ${value}`);
});

test('the indicator rows fold away behind one button that counts them, and come back', async () => {
  const { rowsMarkup } = await import('../../src/chart-tools/indicators/markup.js');
  const records = ['a', 'b', 'c'].map((id) => ({ id, kind: 'sma', options: { len: 20 }, colors: ['#2962ff'], plotStyles: [{}] }));
  const options = { lastValues: () => [1], notes: new Map(), locked: false, precision: 2 };
  const rows = (markup) => (String(markup).match(/data-indicator-row=/g) ?? []).length;
  const cases = [
    ['expanded', records, false, 3, 'Collapse indicator list', null],
    ['collapsed', records, true, 0, 'Expand indicator list', '3'],
    ['no indicators', [], false, 0, null, null],
  ];
  for (const [name, list, collapsed, count, label, shownCount] of cases) {
    const markup = String(rowsMarkup(list, { ...options, collapsed }));
    assert.equal(rows(markup), count, name);
    assert.equal(markup.match(/aria-label="((?:Collapse|Expand) indicator list)"/)?.[1] ?? null, label, name);
    assert.equal(markup.match(/<span>(\d+)<\/span><\/button>/)?.[1] ?? null, shownCount, name);
  }
});

test('indicator rows stack 21 px apart from 6 px below the top of their pane, the collapse button staying in view', async () => {
  const { indicatorRowPlaces } = await import('../../src/chart-tools/indicators/row-layout.js');
  const row = (pane) => ({ pane, keep: false });
  const button = { pane: 0, keep: true };
  const panes = [{ top: 0, height: 300 }, { top: 301, height: 120 }];
  const cases = [
    ['price and own panes', [row(0), row(1), row(0), button], panes,
      [{ top: 6, shown: true }, { top: 307, shown: true }, { top: 27, shown: true }, { top: 48, shown: true }]],
    ['collapsed: the button alone', [button], panes, [{ top: 6, shown: true }]],
    ['a pane the chart lacks goes to the price pane', [row(3), button], panes, [{ top: 6, shown: true }, { top: 27, shown: true }]],
    ['a short price pane: rows that would leave it hide, the button stays inside', [row(0), row(0), row(0), button], [{ top: 0, height: 60 }],
      [{ top: 6, shown: true }, { top: 27, shown: false }, { top: 48, shown: false }, { top: 39, shown: true }]],
    ['an own pane too short for its row', [row(1), button], [{ top: 0, height: 300 }, { top: 301, height: 20 }],
      [{ top: 307, shown: false }, { top: 6, shown: true }]],
  ];
  for (const [name, items, boxes, expected] of cases) assert.deepEqual(indicatorRowPlaces(items, boxes), expected, name);
});

test('the indicator rows are laid out again only when a scale, a colour, a pane or a row changed', async () => {
  const { rowLayoutKey } = await import('../../src/chart-tools/indicators/row-layout.js');
  const base = { left: 8, right: 60, background: '#fff', text: '#131722', panes: [300, 120], rows: [{ pane: 0, keep: false }, { pane: 1, keep: false }] };
  const cases = [
    ['a new candle with everything as it was', {}, false],
    ['the right scale grew', { right: 66 }, true],
    ['the left scale appeared', { left: 50 }, true],
    ['another chart look', { background: '#000' }, true],
    ['another text colour', { text: '#eee' }, true],
    ['a pane resized', { panes: [280, 140] }, true],
    ['a pane more', { panes: [240, 120, 120] }, true],
    ['a row moved to another pane', { rows: [{ pane: 0, keep: false }, { pane: 2, keep: false }] }, true],
  ];
  for (const [name, change, again] of cases) assert.equal(rowLayoutKey({ ...base, ...change }) !== rowLayoutKey(base), again, name);
});
