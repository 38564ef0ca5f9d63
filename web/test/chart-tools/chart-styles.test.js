import test from 'node:test';
import assert from 'node:assert/strict';
import {
  appearanceDefaults, chartOptionsOf, chartStyleOf, heikinAshiBars, hollowBars, normaliseAppearance, splitColour,
} from '../../src/chart-tools/chart-styles/index.js';

test('Heikin Ashi of three candles: averaged closes, carried opens, extremes over the averaged values', () => {
  const bars = heikinAshiBars([
    { time: 1, open: 10, high: 12, low: 9, close: 11 },
    { time: 2, open: 11, high: 13, low: 10, close: 12 },
    { time: 3, open: 12, high: 12.5, low: 8, close: 9 },
  ]);
  assert.deepEqual(bars[0], { time: 1, open: 10.5, high: 12, low: 9, close: 10.5 });
  assert.deepEqual(bars[1], { time: 2, open: 10.5, high: 13, low: 10, close: 11.5 });
  assert.deepEqual(bars[2], { time: 3, open: 11, high: 12.5, low: 8, close: 10.375 });
});

test('hollow candles: colour by the previous close, hollow body when the close is at least the open', () => {
  const [first, second, third] = hollowBars([
    { time: 1, open: 10, high: 12, low: 9, close: 11 },
    { time: 2, open: 12, high: 12, low: 10, close: 10.5 },
    { time: 3, open: 10, high: 11, low: 9, close: 10.8 },
  ], 'U', 'D');
  assert.deepEqual([first.borderColor, first.color], ['U', 'rgba(0,0,0,0)']);
  assert.deepEqual([second.borderColor, second.color], ['D', 'D']);
  assert.deepEqual([third.borderColor, third.color], ['U', 'rgba(0,0,0,0)']);
});

const defaults = appearanceDefaults(
  {
    layout: { background: { type: 'solid', color: '#ffffff' }, textColor: '#191919', fontSize: 12 },
    grid: { vertLines: { color: 'rgba(214,220,222,0.5)', style: 0, visible: true }, horzLines: { color: '#D6DCDE', style: 0, visible: true } },
    crosshair: { vertLine: { color: '#9598A1', style: 3, width: 1, visible: true } },
    rightPriceScale: { borderColor: '#2B2B43', scaleMargins: { top: 0.2, bottom: 0.1 } },
    timeScale: { rightOffset: 12 },
  },
  { upColor: '#089981', downColor: '#f23645', borderVisible: false, wickUpColor: '#08998180', priceLineVisible: true, lastValueVisible: true },
  { timezone: 'UTC' },
);

test('appearance defaults come from the chart as first created, colours split into hex and transparency', () => {
  assert.equal(defaults.verticalGridColor, '#d6dcde');
  assert.equal(defaults.verticalGridColorTransparency, 50);
  assert.equal(defaults.wickUpColorTransparency, 50);
  assert.equal(defaults.borders, false);
  assert.equal(defaults.topMargin, 20);
  assert.equal(defaults.rightOffset, 12);
  assert.equal(defaults.backgroundBottom, '#f2f5fa');
  assert.deepEqual(splitColour('transparent', '#123456'), { hex: '#123456', transparency: 100 });
});

test('a stored appearance is normalised member by member', () => {
  const zones = ['UTC', 'America/New_York'];
  const cases = [
    ['a font size of 40 is clamped to 32', { fontSize: 40 }, 'fontSize', 32],
    ['a top margin of 60 is clamped to 45', { topMargin: 60 }, 'topMargin', 45],
    ['a colour "blue" falls back to the default', { upColor: 'blue' }, 'upColor', '#089981'],
    ['an upper-case hex is kept in lower case', { upColor: '#AABBCC' }, 'upColor', '#aabbcc'],
    ['crosshair opacity 40 gives transparency 60', { crosshairOpacity: 40 }, 'crosshairColorTransparency', 60],
    ['a stored transparency wins over the older opacity', { crosshairOpacity: 40, crosshairColorTransparency: 5 }, 'crosshairColorTransparency', 5],
    ['a boolean member keeps only booleans', { body: 'false' }, 'body', true],
    ['a number given as text falls back', { crosshairWidth: '3' }, 'crosshairWidth', 1],
    ['a width of 0 is clamped to 1', { seriesLineWidth: 0 }, 'seriesLineWidth', 1],
    ['an infinite offset falls back', { rightOffset: Infinity }, 'rightOffset', 12],
    ['a transparency of 130 is clamped', { upColorTransparency: 130 }, 'upColorTransparency', 100],
    ['an unknown background type falls back', { backgroundType: 'image' }, 'backgroundType', 'solid'],
    ['gradient is kept', { backgroundType: 'gradient' }, 'backgroundType', 'gradient'],
    ['a zone the host does not offer falls back', { timezone: 'Mars/Base' }, 'timezone', 'UTC'],
    ['an offered zone is kept', { timezone: 'America/New_York' }, 'timezone', 'America/New_York'],
    ['an unknown member is dropped', { script: 'x' }, 'script', undefined],
  ];
  for (const [name, stored, member, expected] of cases) assert.equal(normaliseAppearance(stored, defaults, { zones })[member], expected, name);
  assert.deepEqual(normaliseAppearance('nonsense', defaults), defaults);
  assert.deepEqual(normaliseAppearance(['x'], defaults), defaults);
});

test('applying an appearance: gradient background, colours with their transparency, margins in fractions', () => {
  const a = normaliseAppearance({ backgroundType: 'gradient', background: '#000000', backgroundTransparency: 50, topMargin: 10 }, defaults);
  const options = chartOptionsOf(a);
  assert.deepEqual(options.layout.background, { type: 'gradient', topColor: 'rgba(0,0,0,0.5)', bottomColor: '#f2f5fa' });
  assert.equal(options.rightPriceScale.scaleMargins.top, 0.1);
});

test('a stored chart style outside the twelve shows Candles', () => {
  for (const [stored, expected] of [['footprint', 'candles'], ['volume-candles', 'candles'], [null, 'candles'], ['heikin-ashi', 'heikin-ashi'], ['hlc-area', 'hlc-area']]) {
    assert.equal(chartStyleOf(stored), expected);
  }
});

test('random stored appearances and clipboard texts never throw and always come out within limits', async () => {
  const { readClipboardPayload } = await import('../../src/chart-tools/engine/index.js');
  let seed = 7;
  const random = () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed / 2 ** 32;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const values = [true, false, 0, -1, 1e9, Number.NaN, 'blue', '#abcdef', '#ABCDEF12', null, [], {}, '__proto__', 'gradient', 'UTC'];
  const members = [...Object.keys(defaults), '__proto__', 'constructor', 'crosshairOpacity', 'x'];
  for (let i = 0; i < 400; i += 1) {
    const stored = {};
    for (let j = 0; j < 12; j += 1) stored[pick(members)] = pick(values);
    const a = normaliseAppearance(JSON.parse(JSON.stringify(stored)), defaults, { zones: ['UTC'] });
    assert.deepEqual(Object.keys(a).sort(), Object.keys(defaults).sort());
    for (const [member, value] of Object.entries(a)) assert.equal(typeof value, typeof defaults[member], member);
    assert.ok(a.fontSize >= 8 && a.fontSize <= 32 && a.topMargin <= 45 && a.crosshairWidth >= 1);
    const text = JSON.stringify({ type: pick(['quillmark-drawings-v1', 'x']), drawings: Array.from({ length: 1 + Math.floor(random() * 3) }, () => ({ kind: pick(['trend-line', 'text', 'toString', 'brush']), style: stored, points: [{ time: pick(values), price: pick(values) }, { time: 1, price: 2 }] })) });
    const read = readClipboardPayload(random() < 0.2 ? text.slice(0, Math.floor(random() * text.length)) : text);
    if (read.ok) for (const d of read.drawings) assert.ok(d.points.every((p) => Number.isFinite(p.time) && Number.isFinite(p.price)));
  }
});
