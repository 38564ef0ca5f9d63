import test from 'node:test';
import assert from 'node:assert/strict';
import {
  forwardMoveRefused, JUMP_PREPARING_TEXT, LATEST_CANDLE_TEXT, marketMissingDay, NO_LATER_CANDLE_TEXT, NO_LATER_SESSION_TEXT, replayExtensionTarget, windowedJumpOutcome,
} from '../../../src/backtest/replay-model/index.js';
import {
  cachedReplayRanges, customTimeframeError, entryAtOnDate, entryBarIndex, inlinePlaybackChoices, newYorkDateTimeLocal, newYorkLocalMs, referenceReadoutText, referenceZoomRange, replayAxisTimeLabel, replayDisplayTimeLabel, savedTradeReplayWindow, TRADE_REPLAY_TEXTS, tradeEntryDateTimeValue, tradeReplayAvailability, tradeReplayMarket, tradeReplayReadWindow,
} from '../../../src/markets/index.js';

const DAY = 86_400_000;
const HOUR = 3_600_000;

test('a pair names its market by letters and digits, and replay reads its feed code', () => {
  const cases = [
    ['eur/usd', { symbol: 'EURUSD', feed: 'EURUSD' }],
    ['US30', { symbol: 'US30', feed: 'USA30IDXUSD' }],
    [' xau-usd ', { symbol: 'XAUUSD', feed: 'XAUUSD' }],
    ['BANANA', null],
    ['', null],
  ];
  for (const [pair, expected] of cases) assert.deepEqual(tradeReplayMarket(pair), expected, pair);
});

test('cached ranges: one-minute mid series of the feed code only; the status and button follow them', () => {
  const cache = [
    { symbol: 'USA30IDXUSD', priceType: 'mid', timeframe: '1m', fromDate: '2024-01-02', toDate: '2024-02-29' },
    { symbol: 'USA30IDXUSD', priceType: 'bid', timeframe: '1m', fromDate: '2023-01-02', toDate: '2023-02-28' },
    { symbol: 'USA30IDXUSD', priceType: 'mid', timeframe: '1h', fromDate: '2022-01-02', toDate: '2022-02-28' },
    { symbol: 'EURUSD', priceType: 'mid', timeframe: '1m', fromDate: '2021-01-04', toDate: '2021-01-08' },
    { symbol: 'USA30IDXUSD', priceType: 'mid', timeframe: '1m', fromDate: '2024-06-03', toDate: '2024-06-07' },
  ];
  assert.deepEqual(cachedReplayRanges(cache, 'us30'), ['2024-01-02 → 2024-02-29', '2024-06-03 → 2024-06-07']);
  assert.deepEqual(tradeReplayAvailability(cache, 'US30'), { text: '2024-01-02 → 2024-02-29 · 2024-06-03 → 2024-06-07', enabled: true });
  assert.deepEqual(tradeReplayAvailability(cache, 'GBPUSD'), { text: 'No matching historical data downloaded', enabled: false });
  assert.deepEqual(tradeReplayAvailability(cache, 'NOPE'), { text: TRADE_REPLAY_TEXTS.noSymbol, enabled: false });
  assert.deepEqual(tradeReplayAvailability(null, 'EURUSD'), { text: 'No matching historical data downloaded', enabled: false });
});

test('entry time in New York: the field value, reading it back, moving it to another date', () => {
  const summer = Date.UTC(2024, 6, 1, 13, 30); // 09:30 New York (EDT)
  const winter = Date.UTC(2024, 0, 10, 14, 30); // 09:30 New York (EST)
  assert.equal(newYorkDateTimeLocal(summer), '2024-07-01T09:30');
  assert.equal(newYorkDateTimeLocal(winter), '2024-01-10T09:30');
  assert.equal(newYorkLocalMs('2024-07-01T09:30'), summer);
  assert.equal(newYorkLocalMs('2024-01-10T09:30'), winter);
  for (const bad of ['', '2024-02-30T10:00', '2024-01-10 09:30', '2024-01-10T24:00', 'x']) assert.ok(Number.isNaN(newYorkLocalMs(bad)), bad);

  const cases = [
    ['a simulated entry wins', { date: '2024-01-01', replay: { entryAt: '2024-01-01T08:00' }, simulation: { openedAt: winter / 1000 } }, '2024-01-10T09:30'],
    ['a stored wall-clock entry cut to minutes', { date: '2024-01-01', replay: { entryAt: '2024-01-05T08:15:42' } }, '2024-01-05T08:15'],
    ['a stored instant in New York time', { date: '2024-01-01', replay: { entryAt: '2024-07-01T13:30:00Z' } }, '2024-07-01T09:30'],
    ['else the trade date at noon', { date: '2024-03-04', replay: { entryAt: '' } }, '2024-03-04T12:00'],
    ['nothing usable', { date: '' }, ''],
  ];
  for (const [name, trade, expected] of cases) assert.equal(tradeEntryDateTimeValue(trade), expected, name);

  assert.equal(entryAtOnDate('2024-01-05T08:15', '2024-02-01'), '2024-02-01T08:15');
  assert.equal(entryAtOnDate('', '2024-02-01'), '2024-02-01T12:00');
});

test('read windows: 30 days before the entry to 48 hours after; a saved trade within its profile dates', () => {
  const entry = Date.UTC(2024, 0, 20, 15);
  assert.deepEqual(tradeReplayReadWindow(entry), { fromMs: entry - 30 * DAY, toMs: entry + 48 * HOUR });
  const exit = entry + 3 * HOUR;
  assert.deepEqual(savedTradeReplayWindow(entry, exit), { fromMs: entry - 30 * DAY, toMs: exit + 48 * HOUR });
  assert.deepEqual(savedTradeReplayWindow(entry, exit, { startDate: '2024-01-15', endDate: '2024-01-21' }), {
    fromMs: Date.UTC(2024, 0, 15, 5), toMs: Date.UTC(2024, 0, 22, 4, 59),
  });
  assert.equal(savedTradeReplayWindow(entry, entry - 1), null, 'exit before entry');
  assert.equal(savedTradeReplayWindow(NaN, exit), null);
});

test('custom timeframes typed in the inline replay', () => {
  const cases = [['8h', ''], ['90m', ''], ['2d', ''], ['3M', ''], ['0m', TRADE_REPLAY_TEXTS.customFormat], ['5x', TRADE_REPLAY_TEXTS.customFormat]];
  for (const [text, expected] of cases) assert.equal(customTimeframeError(text), expected, text);
  assert.equal(customTimeframeError('20m', '15m'), 'This interval cannot be built from the imported 15m candles.');
  const choices = inlinePlaybackChoices(['1m', '5m', '1h']);
  assert.deepEqual(choices.map((c) => c.label), ['Same as chart', '1m', '5m', '1h']);
});

test('the Entry marker sits on the first bar at or after the entry, else the last bar', () => {
  const data = [{ time: 100 }, { time: 160 }, { time: 220 }];
  assert.equal(entryBarIndex(data, 150), 1);
  assert.equal(entryBarIndex(data, 160), 1);
  assert.equal(entryBarIndex(data, 10), 0);
  assert.equal(entryBarIndex(data, 999), 2);
  assert.equal(entryBarIndex([], 5), -1);
});

test('reference zoom: clamped delta, 12 to 380 bars around the pointer, no zoom-out at the limit', () => {
  const zoomIn = referenceZoomRange({ from: 0, to: 100 }, -1000, 50);
  const width = 100 * Math.exp(-240 * 0.0018);
  assert.ok(Math.abs(zoomIn.to - zoomIn.from - width) < 1e-9, 'the delta is clamped to -240');
  assert.ok(Math.abs((zoomIn.from + zoomIn.to) / 2 - 50) < 1e-9, 'the pointer stays in place');
  const anchored = referenceZoomRange({ from: 0, to: 100 }, -100, 0);
  assert.equal(anchored.from, 0, 'a pointer at the left edge keeps it');
  assert.equal(referenceZoomRange({ from: 0, to: 14 }, -240, 7).to - referenceZoomRange({ from: 0, to: 14 }, -240, 7).from, 12);
  const out = referenceZoomRange({ from: 0, to: 300 }, 240, 150);
  assert.equal(out.to - out.from, 380, 'never more than 380 bars');
  assert.equal(referenceZoomRange({ from: 0, to: 379 }, 10, 100), null, 'zooming out at 379 visible is ignored');
  assert.equal(referenceZoomRange({ from: 0, to: 379 }, -10, 100) !== null, true, 'zooming in still works there');
  assert.equal(referenceZoomRange({ from: 0, to: 100 }, 0, 50), null);
});

test('reference time labels and the readout', () => {
  const summer = Date.UTC(2024, 6, 1, 13, 30);
  const winter = Date.UTC(2024, 0, 5, 19, 5);
  assert.equal(replayAxisTimeLabel(summer), 'Jul 1 09:30');
  assert.equal(replayDisplayTimeLabel(summer), 'Jul 1, 2024 09:30 EDT');
  assert.equal(replayDisplayTimeLabel(winter), 'Jan 5, 2024 14:05 EST');
  assert.equal(replayDisplayTimeLabel(winter, 'UTC:0'), 'Jan 5, 2024 19:05 UTC');
  assert.equal(replayDisplayTimeLabel(winter, 'UTC:2'), 'Jan 5, 2024 21:05 UTC+2');
  assert.equal(replayAxisTimeLabel(winter, 'UTC:-5'), 'Jan 5 14:05');
  assert.equal(referenceReadoutText({ time: winter / 1000, open: 1, high: 2, low: 0.5, close: 1.5 }), 'Jan 5, 2024 14:05 EST · O 1.00 H 2.00 L 0.50 C 1.50');
  // "Replay this trade" writes a market's prices at its own precision.
  const bar = { time: winter / 1000, open: 1.08512, high: 1.0853, low: 1.0849, close: 1.08521 };
  assert.equal(referenceReadoutText(bar, 'America/New_York', 'EURUSD'), 'Jan 5, 2024 14:05 EST · O 1.08512 H 1.08530 L 1.08490 C 1.08521');
  const yen = { time: winter / 1000, open: 188.123, high: 188.2, low: 188.05, close: 188.1 };
  assert.equal(referenceReadoutText(yen, 'America/New_York', 'GBPJPY'), 'Jan 5, 2024 14:05 EST · O 188.123 H 188.200 L 188.050 C 188.100');
});

// A windowed status: EURUSD held through 01-20, US30 through 01-10, wanted through 01-25 of a session ending 03-29.
const status = () => ({
  windowed: true, historyFrom: '2024-01-01', endDate: '2024-03-29', requestedEnd: '2024-01-25', phase: 'ready',
  markets: {
    EURUSD: { ranges: [{ from: '2024-01-01', to: '2024-01-20' }] },
    US30: { ranges: [{ from: '2024-01-01', to: '2024-01-10' }] },
  },
});
const at = (day, hour = 12) => Date.parse(`${day}T${String(hour).padStart(2, '0')}:00:00Z`) / 1000;
const symbols = ['EURUSD', 'US30'];

test('a forward move onto a day any market lacks is refused; moves back and held days are not', () => {
  const cases = [
    ['within held days', at('2024-01-09'), at('2024-01-10', 23), false],
    ['onto a day US30 lacks', at('2024-01-10'), at('2024-01-11', 0), true],
    ['back onto held days', at('2024-01-15'), at('2024-01-09'), false],
    ['no move', at('2024-01-15'), at('2024-01-15'), false],
  ];
  for (const [name, from, to, refused] of cases) assert.equal(forwardMoveRefused(status(), symbols, from, to), refused, name);
  assert.equal(forwardMoveRefused({ ...status(), windowed: false }, symbols, at('2024-01-10'), at('2024-02-11')), false, 'not windowed');
  assert.equal(marketMissingDay(status(), symbols, at('2024-01-15')), 'US30');
});

test('jumps in a windowed profile: move, ask for the days, or tell the end of the data', () => {
  const s = status();
  const cases = [
    ['a held destination moves', { cursor: 3, time: at('2024-01-09') }, { move: true }],
    ['a day US30 lacks is asked for, US30 first', { cursor: 9, time: at('2024-01-12') },
      { request: { requestedEnd: '2024-01-12', symbol: 'US30' }, text: JUMP_PREPARING_TEXT }],
    ['beyond the loaded candles while more days are wanted', { unavailable: true, time: at('2024-02-02'), atLatest: true },
      { request: { requestedEnd: '2024-02-02', symbol: 'EURUSD' }, text: JUMP_PREPARING_TEXT }],
    ['no destination', null, { text: NO_LATER_SESSION_TEXT }],
  ];
  for (const [name, destination, expected] of cases) assert.deepEqual(windowedJumpOutcome(s, { symbols, shown: 'EURUSD', destination }), expected, name);

  const done = { ...s, requestedEnd: '2024-03-29', markets: { EURUSD: { ranges: [{ from: '2024-01-01', to: '2024-03-29' }] } } };
  const one = ['EURUSD'];
  assert.deepEqual(windowedJumpOutcome(done, { symbols: one, shown: 'EURUSD', destination: { unavailable: true, time: at('2024-03-29', 23), atLatest: true } }),
    { text: LATEST_CANDLE_TEXT });
  assert.deepEqual(windowedJumpOutcome(done, { symbols: one, shown: 'EURUSD', destination: { unavailable: true, time: at('2024-03-29', 23), atLatest: false } }),
    { text: NO_LATER_CANDLE_TEXT });
});

test('the next window is asked for within 14 days of the wanted end, never past the session end', () => {
  const cases = [
    ['15 days before', at('2024-01-10'), null],
    ['14 days before', at('2024-01-11'), '2024-03-25'],
    ['paused', at('2024-01-20'), null, { phase: 'paused' }],
    ['capped at the session end', at('2024-03-20'), '2024-03-29', { requestedEnd: '2024-03-25' }],
    ['already at the end', at('2024-03-20'), null, { requestedEnd: '2024-03-29' }],
  ];
  for (const [name, seconds, expected, patch = {}] of cases) assert.equal(replayExtensionTarget({ ...status(), ...patch }, seconds), expected, name);
  assert.equal(replayExtensionTarget(null, at('2024-01-20')), null);
});
