import test from 'node:test';
import assert from 'node:assert/strict';
import { forgetCandles, rememberAppendedCandles } from '../../../src/backtest/replay-model/index.js';
import { REPLAY_COLOUR_PALETTE } from '../../../src/backtest/workspace/index.js';
import {
  colourWithOpacity, createReadout, customIntervalResult, defaultReplayChartSettings, displayZoneOf, loadReplayChartSettings, onlyGridChanged, READOUT_HINT, REPLAY_TIMEZONES, replayChartAppearance, replayChartSettingsScope, replayReadoutText, storeReplayChartSettings, timeframeMenuGroups,
} from '../../../src/markets/index.js';
import { createBacktestEngine, pairRatesFromMemory } from '../../../src/backtest/engine/index.js';
import { packedBars } from '../fixtures.js';

test('settings load over the defaults per scope and are stored as a copy', () => {
  assert.equal(replayChartSettingsScope(true, 'p1'), 'backtest_p1');
  assert.equal(replayChartSettingsScope(false, 'p1'), 'reference');
  assert.equal(replayChartSettingsScope(true, null), 'reference');
  const ui = { replayChartSettingsByScope: { backtest_p1: { bodyUp: '#000000', timezone: 'UTC:2' }, backtest_p2: 'junk' } };
  const p1 = loadReplayChartSettings(ui, 'backtest_p1');
  assert.equal(p1.bodyUp, '#000000');
  assert.equal(p1.timezone, 'UTC:2');
  assert.equal(p1.bodyDown, '#ef5350', 'unstored keys keep their defaults');
  assert.deepEqual(loadReplayChartSettings(ui, 'backtest_p2'), { ...defaultReplayChartSettings, jumpFavorites: ['asian', 'day'] });
  p1.jumpFavorites.push('london');
  assert.deepEqual(defaultReplayChartSettings.jumpFavorites, ['asian', 'day'], 'a loaded copy never changes the defaults');
  const stored = storeReplayChartSettings(ui, 'backtest_p1', p1);
  p1.jumpFavorites.push('newYork');
  assert.deepEqual(stored.replayChartSettingsByScope.backtest_p1.jumpFavorites, ['asian', 'day', 'london'], 'stored as a deep copy');
  assert.equal(stored.replayChartSettingsByScope.backtest_p2, 'junk', 'other scopes stay');
  assert.equal(ui.replayChartSettingsByScope.backtest_p1.bodyUp, '#000000', 'the settings given are left as they were');
});

test('display zones: New York and whole-hour offsets from -12 to 14 with their labels', () => {
  assert.equal(REPLAY_TIMEZONES.length, 28);
  assert.deepEqual(REPLAY_TIMEZONES[0], { value: 'America/New_York', label: 'New York (automatic DST)' });
  const labels = Object.fromEntries(REPLAY_TIMEZONES.map((z) => [z.value, z.label]));
  assert.equal(labels['UTC:0'], 'UTC');
  assert.equal(labels['UTC:2'], 'UTC+2');
  assert.equal(labels['UTC:-5'], 'UTC-5');
  assert.equal(labels['UTC:-12'], 'UTC-12');
  assert.equal(labels['UTC:14'], 'UTC+14');
  for (const [zone, shown] of [['UTC:3', 'UTC:3'], ['UTC:15', 'America/New_York'], ['Europe/Paris', 'America/New_York'], [undefined, 'America/New_York']]) {
    assert.equal(displayZoneOf({ timezone: zone }), shown, String(zone));
  }
});

test('settings become chart options: colours, opacity, line styles, hidden grids', () => {
  const settings = {
    ...defaultReplayChartSettings, bodyUp: '#112233', wickDown: 'red; x', background: '#101010', vertGridVisible: false,
    horzGridOpacity: 50, horzGridStyle: 'dotted', crosshairStyle: 'solid', crosshairWidth: 9, crosshairOpacity: 0,
  };
  const { chart, series } = replayChartAppearance(settings);
  assert.equal(series.upColor, '#112233');
  assert.equal(series.wickDownColor, '#ef5350', 'a colour that is no #rrggbb falls back');
  assert.equal(chart.layout.background.color, '#101010');
  assert.equal(chart.grid.vertLines.visible, false);
  assert.deepEqual(chart.grid.horzLines, { visible: true, color: 'rgba(238, 240, 243, 0.5)', style: 1 });
  assert.deepEqual(chart.crosshair.vertLine, { color: 'rgba(117, 134, 150, 0)', width: 4, style: 0 });
  assert.equal(replayChartAppearance(defaultReplayChartSettings).chart.crosshair.horzLine.style, 2, 'dashed by default');
  assert.equal(colourWithOpacity('#ffffff', 100), '#ffffff');
  assert.equal(REPLAY_COLOUR_PALETTE.length, 63);
  assert.equal(new Set(REPLAY_COLOUR_PALETTE).size, 63);
  assert.ok(REPLAY_COLOUR_PALETTE.every((c) => /^#[0-9a-f]{6}$/.test(c)));
});

test('colours left at their defaults follow the theme; chosen ones stay', () => {
  const theme = { background: '#1a1a1a', text: '#bbbbbb', grid: 'rgba(255,255,255,0.07)', border: 'rgba(255,255,255,0.09)' };
  const plain = replayChartAppearance(defaultReplayChartSettings, theme).chart;
  assert.equal(plain.layout.background.color, '#1a1a1a');
  assert.equal(plain.layout.textColor, '#bbbbbb');
  assert.equal(plain.grid.vertLines.color, theme.grid);
  assert.equal(plain.rightPriceScale.borderColor, theme.border);
  const chosen = replayChartAppearance({ ...defaultReplayChartSettings, background: '#223344', horzGridColor: '#445566' }, theme).chart;
  assert.equal(chosen.layout.background.color, '#223344');
  assert.equal(chosen.grid.horzLines.color, '#445566');
  assert.equal(chosen.grid.vertLines.color, theme.grid);
});

test('only grid changes are told apart', () => {
  const base = { ...defaultReplayChartSettings };
  assert.equal(onlyGridChanged(base, { ...base, vertGridColor: '#000000' }), true);
  assert.equal(onlyGridChanged(base, { ...base, vertGridColor: '#000000', bodyUp: '#000000' }), false);
  assert.equal(onlyGridChanged(base, { ...base }), false, 'nothing changed');
});

test('custom intervals: refusals with their texts, accepted values as the menu writes them', () => {
  const state = { customTimeframes: ['90m'] };
  const cases = [
    [{ number: '8', unit: 'h' }, { value: '8h' }],
    [{ number: ' 2 ', unit: 'D' }, { value: '2D' }],
    [{ number: '3', unit: 'range' }, { error: 'Range candles need tick-by-tick source data and are unavailable for Dukascopy M1 history.' }],
    [{ number: '0', unit: 'm' }, { error: 'Enter a positive whole number.' }],
    [{ number: '-4', unit: 'm' }, { error: 'Enter a positive whole number.' }],
    [{ number: '1.5', unit: 'h' }, { error: 'Enter a positive whole number.' }],
    [{ number: '99999999999999999999', unit: 'm' }, { error: 'Use a format like 8h, 90m, 2D, 2W, or 3M.' }],
    [{ number: '5', unit: 'x' }, { error: 'Use a format like 8h, 90m, 2D, 2W, or 3M.' }],
    [{ number: '4', unit: 'h' }, { error: 'This interval already exists.' }],
    [{ number: '90', unit: 'm' }, { error: 'This interval already exists.' }],
  ];
  for (const [input, expected] of cases) assert.deepEqual(customIntervalResult({ ...input, state }), expected, JSON.stringify(input));
  assert.deepEqual(customIntervalResult({ number: '20', unit: 'm', state, source: '15m' }),
    { error: 'This interval cannot be built from the current source (15m).' });
});

test('the timeframe menu groups the offered and the profile\'s timeframes by unit, sorted', () => {
  const groups = timeframeMenuGroups({ customTimeframes: ['90m', '8h', '2D', 'junk', '90m'] });
  assert.deepEqual(groups.map((g) => g.label), ['Minutes', 'Hours', 'Days', 'Weeks', 'Months']);
  assert.deepEqual(groups[0].values, ['1m', '2m', '3m', '5m', '10m', '15m', '30m', '45m', '90m']);
  assert.deepEqual(groups[1].values, ['1h', '2h', '3h', '4h', '8h']);
  assert.deepEqual(groups[2].values, ['1D', '2D']);
  assert.deepEqual(groups[4].values, ['1M', '3M']);
  assert.ok(timeframeMenuGroups({}, '6h')[1].values.includes('6h'), 'a saved timeframe outside the list is offered');
});

test('the readout writes O H L C once per frame and waits while the chart is moved', () => {
  assert.equal(replayReadoutText({ open: 1, high: 2, low: 0.5, close: 1.5 }), 'O 1.00 H 2.00 L 0.50 C 1.50');
  assert.equal(replayReadoutText({ open: 1, high: 2, low: 0.5, close: 1.5 }, 'Jan 5 14:30'), 'Jan 5 14:30 · O 1.00 H 2.00 L 0.50 C 1.50');
  assert.equal(replayReadoutText(null), READOUT_HINT);
  assert.equal(replayReadoutText({ open: 1.09654, high: 1.0985800000000001, low: 1.096, close: 1.097 }, '', 'EURUSD'),
    'O 1.09654 H 1.09858 L 1.09600 C 1.09700', 'the market\'s own precision, no binary noise');
  const frames = [];
  const el = { textContent: '' };
  let moving = false;
  const readout = createReadout({ element: () => el, interacting: () => moving, frame: (fn) => frames.push(fn) });
  readout.show({ open: 1, high: 1, low: 1, close: 1 });
  readout.show({ open: 2, high: 3, low: 1, close: 2 });
  assert.equal(frames.length, 1, 'one frame for two moves');
  frames.shift()();
  assert.equal(el.textContent, 'O 2.00 H 3.00 L 1.00 C 2.00');
  moving = true;
  readout.show(null);
  frames.shift()();
  assert.equal(el.textContent, 'O 2.00 H 3.00 L 1.00 C 2.00', 'held during a pan');
  moving = false;
  readout.flush();
  assert.equal(el.textContent, READOUT_HINT, 'written when the pan ends');
});

test('appended candles stay in the memory the engine reads its rates from', () => {
  const t0 = Date.UTC(2024, 0, 2, 10);
  const bars = packedBars([[t0, 150, 150, 150, 150]]);
  const memory = new Map([[`p1|USDJPY|${t0}|${t0 + 60_000}`, bars], [`p1|EURUSD|0|1`, packedBars([[t0, 1.1, 1.1, 1.1, 1.1]])], [`p2|USDJPY|0|1`, bars]]);
  bars.push(t0 + 3_600_000, 160, 160, 160, 160);
  rememberAppendedCandles(memory, 'p1', 'USDJPY', bars, t0 + 7_200_000);
  assert.deepEqual([...memory.keys()], ['p1|EURUSD|0|1', 'p2|USDJPY|0|1', `p1|USDJPY|${t0}|${t0 + 7_200_000}`]);
  const later = (t0 + 3_600_000) / 1000;
  assert.deepEqual(pairRatesFromMemory(memory, 'p1', later).find(([s]) => s === 'USDJPY'), ['USDJPY', 160]);
  // A JPN225 position in a USD account converts through the appended USDJPY candle.
  const state = { currency: 'USD', replayCursorTime: later, positions: [], orders: [], closedPositions: [], ledger: [] };
  const engine = createBacktestEngine(state, { profileId: 'p1', candleMemory: memory });
  assert.equal(engine.backtestConversionRate('JPN225', 38000), 1 / 160);
  forgetCandles(memory, 'p1');
  assert.deepEqual([...memory.keys()], ['p2|USDJPY|0|1']);
});
