import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createTimeIndex, factoryStyleFor, makeCoords, positionFigures, sceneOf,
} from '../../src/chart-tools/engine/index.js';

const T = 1_700_000_000;
const bar = (i, high, low, close) => ({ time: T + i * 60, open: close, high, low, close });
const style = (kind, extra) => ({ ...factoryStyleFor(kind), ...extra });

// Hand computations. EURUSD long: entry 1.10000, stop 1.09500, target 1.11000, account 1,000 at
// 25% risk: risk 250, quantity 250 / 0.005 = 50,000 (the 10,000x leverage cap, 9,090,909, is
// larger); target amount 50,000 × 0.01 = 500, stop amount 250; offsets 0.01 / 1.1 = 0.909%,
// 0.005 / 1.1 = 0.4545%; ticks of 0.00001: 1,000 and 500; risk/reward 2. USDJPY short: entry
// 150.000, stop 150.500, target 149.000, account 2,000 risking 100 money: quantity 100 / 0.5 = 200,
// target amount 200, stop amount 100; offsets 0.6667% and 0.3333%; ticks of 0.001: 1,000 and 500.
const CASES = [
  {
    name: 'EURUSD long', kind: 'long-position', entry: 1.1, stopLevel: 0.005, profitLevel: 0.01, tick: 0.00001,
    sizing: { accountSize: 1000, riskPercent: 25 },
    want: {
      stop: 1.095, target: 1.11, quantity: 50_000, targetAmount: 500, stopAmount: 250, targetPercent: 0.909091, stopPercent: 0.454545,
      targetTicks: 1000, stopTicks: 500, ratio: 2,
    },
    // Third candle after the entry reaches the target: closed at +500; before that, open at its close.
    bars: [bar(0, 1.1, 1.1, 1.1), bar(1, 1.102, 1.098, 1.101), bar(2, 1.105, 1.099, 1.104), bar(3, 1.112, 1.103, 1.111)],
    open: { closed: false, pl: 50_000 * 0.004 }, closedPl: 500,
    labels: ['Target: 0.01000 (0.91%) 1000, Amount: 500.00', 'Open P&L: 200.00, Qty: 50,000\nRisk/Reward Ratio: 2.00', 'Stop: 0.00500 (0.45%) 500, Amount: 250.00'],
  },
  {
    name: 'USDJPY short', kind: 'short-position', entry: 150, stopLevel: 0.5, profitLevel: 1, tick: 0.001,
    sizing: { accountSize: 2000, riskMode: 'money', riskAmount: 100 },
    want: {
      stop: 150.5, target: 149, quantity: 200, targetAmount: 200, stopAmount: 100, targetPercent: 0.666667, stopPercent: 0.333333,
      targetTicks: 1000, stopTicks: 500, ratio: 2,
    },
    // The second candle after the entry reaches the stop: closed at −100.
    bars: [bar(0, 150, 150, 150), bar(1, 150.2, 149.7, 149.8), bar(2, 150.6, 149.9, 150.4)],
    open: { closed: false, pl: 200 * 0.2 }, closedPl: -100,
    labels: ['Target: 1.000 (0.67%) 1000, Amount: 200.00', 'Open P&L: 40.00, Qty: 200\nRisk/Reward Ratio: 2.00', 'Stop: 0.500 (0.33%) 500, Amount: 100.00'],
  },
];

const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-6 * Math.max(1, Math.abs(expected)), `${what}: ${actual} ≠ ${expected}`);

test('a position\'s figures match a hand computation for a long on EURUSD and a short on USDJPY', () => {
  for (const c of CASES) {
    const anchors = [{ t: T, p: c.entry }, { t: T + 600, p: c.entry }];
    const s = style(c.kind, { stopLevel: c.stopLevel, profitLevel: c.profitLevel, ...c.sizing });
    const f = positionFigures(c.kind, anchors, s, { tick: c.tick, bars: c.bars });
    for (const [key, value] of Object.entries(c.want)) close(f[key], value, `${c.name} ${key}`);
    assert.equal(f.closed, true, c.name);
    close(f.pl, c.closedPl, `${c.name} closed P&L`);
    const open = positionFigures(c.kind, anchors, s, { tick: c.tick, bars: c.bars.slice(0, -1) });
    assert.equal(open.closed, c.open.closed, c.name);
    close(open.pl, c.open.pl, `${c.name} open P&L`);
  }
});

// One candle after the entry reaches the EURUSD long's stop (low 1.094 ≤ 1.095) and its target
// (high 1.112 ≥ 1.11): which came first is unknown, so the drawing reads the stop, −250, as the
// engine's stop-first rule does, and never the +500 of the target.
test('a position whose stop and target are reached in one candle shows the stop\'s loss', () => {
  const [c] = CASES;
  const anchors = [{ t: T, p: c.entry }, { t: T + 600, p: c.entry }];
  const s = style(c.kind, { stopLevel: c.stopLevel, profitLevel: c.profitLevel, ...c.sizing });
  const f = positionFigures(c.kind, anchors, s, { tick: c.tick, bars: [bar(0, 1.1, 1.1, 1.1), bar(1, 1.112, 1.094, 1.1)] });
  assert.equal(f.closed, true);
  close(f.pl, -250, 'closed P&L');
});

// A frame of 10 px bars and 1 px per 0.0001 around the case's entry.
function sceneFor(c, extra = {}, bars = c.bars.slice(0, -1)) {
  const decimals = Math.round(-Math.log10(c.tick));
  const index = createTimeIndex(c.bars.map((b) => b.time), 60);
  const k = 0.01 / c.tick;
  const coords = makeCoords({
    index, x0: 100, barSpacing: 10, y: (p) => 400 - (p - c.entry) * k, price: (y) => c.entry + (400 - y) / k, width: 1000, height: 800,
    format: (p) => p.toFixed(decimals), tick: c.tick, bars: () => bars,
  });
  const drawing = {
    id: 'p', kind: c.kind, points: [{ time: T, price: c.entry }, { time: T + 600, price: c.entry }],
    style: style(c.kind, { stopLevel: c.stopLevel, profitLevel: c.profitLevel, ...c.sizing, ...extra }), locked: false, hidden: false,
  };
  return sceneOf(drawing, coords);
}
const textsOf = (scene, filter = () => true) => scene.shapes.filter((s) => s.k === 'text' && filter(s)).map((s) => s.text);

test('a position paints its price labels and every chosen statistic; each setting changes what is painted', () => {
  for (const c of CASES) {
    const scene = sceneFor(c);
    const decimals = Math.round(-Math.log10(c.tick));
    assert.deepEqual(textsOf(scene, (s) => !s.whenActive).sort(), [c.want.target, c.entry, c.want.stop].map((p) => p.toFixed(decimals)).sort(), c.name);
    assert.deepEqual(textsOf(scene, (s) => s.whenActive), c.labels, c.name);
  }
  const c = CASES[0];
  const base = sceneFor(c);
  const paint = (scene) => JSON.stringify(scene.shapes.map(({ bounds, ...shape }) => shape));
  const settings = [
    ['Price labels off', { showPriceLabels: false }],
    ['Compact stats', { compactStats: true }],
    ['Always show stats', { showStats: true }],
    ['Lines colour', { color: '#ff9800' }],
    ['Lines thickness', { width: 3 }],
    ['Text colour', { textColor: '#000000' }],
    ['Font size', { fontSize: 16 }],
    ['Stop colour', { stopColor: '#2962ff' }],
    ['Target colour', { targetColor: '#2962ff' }],
    ...['tpPriceOffset', 'tpPercentOffset', 'tpTickOffset', 'tpAmount', 'openClosePL', 'qty', 'riskRewardRatio', 'slPriceOffset', 'slPercentOffset', 'slTickOffset', 'slAmount']
      .map((key) => [`${key} off`, { positionStats: { [key]: false } }]),
    ['tpPL on', { positionStats: { tpPL: true } }],
    ['slPL on', { positionStats: { slPL: true } }],
  ];
  for (const [name, extra] of settings) assert.notEqual(paint(sceneFor(c, extra)), paint(base), name);

  assert.deepEqual(textsOf(sceneFor(c, { compactStats: true }), (s) => s.whenActive), ['0.01000 (0.91%) 1000 | 500.00', '200.00 | 50,000\n2.00', '0.00500 (0.45%) 500 | 250.00']);
  assert.deepEqual(textsOf(sceneFor(c, { showStats: true }), (s) => s.whenActive), []);
  assert.deepEqual(textsOf(sceneFor(c, { positionStats: { tpPL: true, slPL: true } }), (s) => s.whenActive), [
    'Target: 0.01000 (0.91%) 1000, Amount: 500.00, P&L: 500.00', CASES[0].labels[1], 'Stop: 0.00500 (0.45%) 500, Amount: 250.00, P&L: -250.00',
  ]);
  assert.match(textsOf(sceneFor(c, {}, c.bars), (s) => s.whenActive)[1], /^Closed P&L: 500\.00/);
  // The lines' colour and thickness reach the entry line and the zone outlines.
  const lined = sceneFor(c, { color: '#ff9800', width: 3 }).shapes.filter((s) => s.k !== 'text');
  assert.ok(lined.every((s) => s.color === '#ff9800' && s.width === 3));
});

test('the Gann box labels its price and time levels, and Show labels off takes them away', () => {
  const index = createTimeIndex(Array.from({ length: 100 }, (_, i) => T + i * 60), 60);
  const coords = makeCoords({ index, x0: 0, barSpacing: 10, y: (p) => 500 - p, price: (y) => 500 - y, width: 1000, height: 800 });
  const box = (extra) => sceneOf({
    id: 'g', kind: 'gann-box', points: [{ time: T + 10 * 60, price: 400 }, { time: T + 60 * 60, price: 100 }],
    style: { ...factoryStyleFor('gann-box'), ...extra }, locked: false, hidden: false,
  }, coords);
  const labels = box({}).shapes.filter((s) => s.k === 'text').map((s) => s.text);
  // Seven price levels and seven time levels, each a quiet label.
  assert.deepEqual(labels, ['0', '0.25', '0.382', '0.5', '0.618', '0.75', '1', '0', '0.25', '0.382', '0.5', '0.618', '0.75', '1']);
  assert.equal(box({ showLabels: false }).shapes.filter((s) => s.k === 'text').length, 0);
});
