import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createCloseFlow, createSessionSaver, chartStateChanges, loadPresent, SESSION_NOT_SAVED_HEADING, JUMP_KEYS, KEEP_ONE_DAY_TEXT, savedJumpSettings, shownJumpTime, skipDaysSummary,
} from '../../../src/backtest/replay-model/index.js';
import { restoreGateNeeded, runProfileRestore } from '../../../src/backtest/workspace/index.js';
import {
  backtestCrosshairLabel, createPlayback, isDukascopyTradableMinute, isUsableDukascopyReplayCandle, replayClockText, replayJumpDestination, replayReadArgs, usableReplayBars,
} from '../../../src/markets/index.js';
import { packedBars, candleRecords, rowsOf } from '../fixtures.js';
import { manualClock } from './fake-chart.js';

const ny = (y, mo, d, h, mi = 0, winter = true) => Date.UTC(y, mo - 1, d, h + (winter ? 5 : 4), mi);

test('tradable minutes and closure placeholders of the feed', () => {
  const cases = [
    ['XAUUSD at 17:30 New York (daily break)', 'XAUUSD', ny(2024, 1, 10, 17, 30), false],
    ['EURUSD at the same minute', 'EURUSD', ny(2024, 1, 10, 17, 30), true],
    ['XAUUSD on a Saturday', 'XAUUSD', ny(2024, 1, 13, 10), false],
    ['US30 on Sunday before 18:00', 'US30', ny(2024, 1, 14, 17, 59), false],
    ['US30 on Sunday from 18:00', 'US30', ny(2024, 1, 14, 18, 0), true],
    ['USA30IDXUSD on Friday 16:59', 'USA30IDXUSD', ny(2024, 1, 12, 16, 59), true],
    ['XAGUSD on Friday 17:00', 'xag/usd', ny(2024, 1, 12, 17, 0), false],
  ];
  for (const [name, symbol, ms, expected] of cases) assert.equal(isDukascopyTradableMinute(symbol, ms), expected, name);
  const t = ny(2024, 1, 10, 10) / 1000;
  assert.equal(isUsableDukascopyReplayCandle('EURUSD', { timestamp: t, open: 1, high: 1, low: 1, close: 1, volume: 0 }), false, 'flat, no volume');
  assert.equal(isUsableDukascopyReplayCandle('EURUSD', { timestamp: t, open: 1, high: 1.1, low: 1, close: 1, volume: 0 }), true, 'moving, no volume');
  const read = candleRecords([[t, 1, 2, 0.5, 1.5, 3], [t + 60, 1, 1, 1, 1, 0], [t + 120, 1, 1.1, 1, 1, 0]]);
  assert.deepEqual(rowsOf(usableReplayBars('EURUSD', read)), [[t * 1000, 1, 2, 0.5, 1.5], [(t + 120) * 1000, 1, 1.1, 1, 1]]);
  assert.deepEqual(rowsOf(usableReplayBars('XAUUSD', candleRecords([[ny(2024, 1, 13, 10) / 1000, 1, 2, 0.5, 1.5, 3], [t, 1, 2, 0.5, 1.5, 3]]))), [[t * 1000, 1, 2, 0.5, 1.5]]);
});

test('candle reads send the feed code, never the display symbol', () => {
  for (const [symbol, code] of [['US30', 'USA30IDXUSD'], ['GER40', 'DEUIDXEUR'], ['EURUSD', 'EURUSD'], ['xauusd', 'XAUUSD']]) {
    assert.equal(replayReadArgs(symbol, 0, 1, 'p1').symbol, code);
  }
  assert.deepEqual(replayReadArgs('EURUSD', 5, 9), { symbol: 'EURUSD', priceType: 'mid', fromMs: 5, toMs: 9 });
});

// Every minute from Thursday 2024-01-11 to Wednesday 2024-01-17, except the weekend closure.
const weekBars = () => {
  const bars = [];
  for (let t = Date.UTC(2024, 0, 11); t < Date.UTC(2024, 0, 18); t += 60_000) {
    if (t >= ny(2024, 1, 12, 17) && t < ny(2024, 1, 14, 17)) continue;
    bars.push([t, 1, 1, 1, 1]);
  }
  return packedBars(bars);
};

test('jumps to the next session and day', () => {
  const bars = weekBars();
  const iso = (d) => new Date(d.time * 1000).toISOString();
  const friday = ny(2024, 1, 12, 16) / 1000;
  const cases = [
    ['next day from Friday evening skips the closed weekend', { kind: 'day', present: friday }, ny(2024, 1, 14, 19)],
    ['next day with Saturday and Sunday skipped lands on Monday', { kind: 'day', present: friday, settings: { skipWeekdays: [6, 0] } }, ny(2024, 1, 15, 19)],
    ['the London session from Thursday noon', { kind: 'london', present: ny(2024, 1, 11, 12) / 1000 }, ny(2024, 1, 12, 2)],
    ['any next session takes the earliest rule', { kind: 'session', present: ny(2024, 1, 11, 12) / 1000 }, ny(2024, 1, 11, 20)],
    ['a rule in a fixed zone', { kind: 'newYork', present: ny(2024, 1, 11, 12) / 1000, settings: { jumpRules: { newYork: { time: '14:00', timezone: 'UTC:0' } } } }, Date.UTC(2024, 0, 12, 14)],
  ];
  for (const [name, args, expected] of cases) {
    const d = replayJumpDestination({ bars, symbol: 'EURUSD', ...args });
    assert.equal(iso(d), new Date(expected).toISOString(), name);
    assert.equal(bars.timeMs(d.cursor), expected, name);
  }
  const beyond = replayJumpDestination({ bars, symbol: 'EURUSD', kind: 'day', present: ny(2024, 1, 16, 20) / 1000 });
  assert.equal(beyond.unavailable, true, 'the next day lies beyond the data');
  assert.equal(replayJumpDestination({ bars, symbol: 'EURUSD', kind: 'day', present: friday, endDate: '2024-01-12' }), null, 'nothing before the session end');
});

test('time labels in New York time', () => {
  assert.equal(backtestCrosshairLabel(Date.UTC(2026, 0, 5, 19, 30) / 1000, 'America/New_York'), "Mon 05 Jan '26 14:30");
  assert.equal(replayClockText(Date.UTC(2024, 0, 5, 19, 30, 5) / 1000, 'America/New_York'), '14:30:05 UTC-5');
  assert.equal(replayClockText(Date.UTC(2024, 6, 5, 19, 30, 5) / 1000, 'America/New_York'), '15:30:05 UTC-4');
  assert.equal(replayClockText(Date.UTC(2024, 6, 5, 19, 30, 5) / 1000, 'UTC:2'), '21:30:05 UTC+2');
});

test('holding S for one second steps 9 times; playback stops at the last bar', () => {
  const clock = manualClock();
  let steps = 0;
  const hold = createPlayback({ step: () => { steps += 1; return true; }, delay: () => 1000, ...clock });
  hold.holdStart();
  clock.advance(999);
  hold.holdEnd();
  clock.advance(1000);
  assert.equal(steps, 9);

  let left = 3;
  const changes = [];
  const play = createPlayback({ step: () => (left -= 1) > 0, delay: () => 200, onChange: (p) => changes.push(p), ...clock });
  play.toggle();
  clock.advance(5000);
  assert.equal(left, 0);
  assert.deepEqual(changes, [true, false]);
  assert.equal(play.playing(), false);
});

test('session saves: scheduled writes coalesce, a flush waits and reports a failed write', async () => {
  const clock = manualClock();
  let writes = 0;
  let fail = false;
  const saver = createSessionSaver({ write: async () => { writes += 1; if (fail) throw new Error('disk full'); }, ...clock });
  saver.schedule();
  saver.schedule();
  clock.advance(219);
  assert.equal(writes, 0);
  clock.advance(1);
  await Promise.resolve();
  assert.equal(writes, 1);
  // Playback at 10× changes the present every 100 ms: the write still comes a second after the first change.
  for (let step = 0; step < 10; step += 1) {
    await Promise.resolve();
    assert.equal(writes, 1, 'no write within the second');
    saver.schedule();
    clock.advance(100);
  }
  await Promise.resolve();
  assert.equal(writes, 2, 'written a second after the first change although changes keep coming');
  saver.schedule();
  clock.advance(219);
  await Promise.resolve();
  assert.equal(writes, 2, 'the next change waits the delay again');
  saver.freeze();
  saver.schedule();
  assert.equal(saver.pending(), false, 'nothing is armed while frozen');
  fail = true;
  await assert.rejects(saver.flush(), /disk full/);
});

test('save-then-close keeps the window open when the write fails', async () => {
  const calls = [];
  let allowed = null;
  const flow = (flush) => createCloseFlow({
    stop: () => calls.push('stop'), flush, setCloseAllowed: (f) => { allowed = f; }, closeWindow: async () => calls.push('close'),
  });
  const failing = flow(async () => { throw new Error('The store could not write the document.'); });
  const [a, b] = [failing(), failing()];
  assert.equal(a, b, 'a second close answers the running one');
  const result = await a;
  assert.equal(result.closed, false);
  assert.equal(result.heading, SESSION_NOT_SAVED_HEADING);
  assert.match(result.text, /^Your session is still open\. The store could not write/);
  assert.equal(allowed, false);
  assert.deepEqual(calls, ['stop']);
  assert.deepEqual(await flow(async () => {})(), { closed: true });
  assert.deepEqual(calls, ['stop', 'stop', 'close']);
});

test('chart state, load present and the restore gate', () => {
  const state = { startDate: '2024-01-02', endDate: '2024-01-31', replayCursorTime: Date.UTC(2025, 0, 1) / 1000 };
  assert.equal(loadPresent(state), Date.UTC(2024, 1, 1, 4, 59) / 1000, 'clamped to the session end');
  assert.equal(loadPresent(state, true), Date.UTC(2024, 0, 2, 5) / 1000);
  const before = structuredClone(state);
  const changes = chartStateChanges(state, { symbol: 'US30', timeframe: '15m', present: 123, visibleRange: { from: 1, to: 2 } });
  assert.deepEqual([changes.chartTimeframeBySymbol, changes.visibleRangeBySymbol, changes.replayCursorTime], [{ US30: '15m' }, { US30: { from: 1, to: 2 } }, 123]);
  assert.equal('lastOpenedAt' in changes, false, 'the opening time is written when the chart opens, not with every save');
  assert.deepEqual(state, before, 'the state itself is left as it is');
  const windowStatus = (ranges) => ({ restoreWindow: { from: '2024-01-10', to: '2024-01-12' }, symbols: ['A'], markets: { A: { ranges } } });
  assert.equal(restoreGateNeeded(windowStatus([{ from: '2024-01-01', to: '2024-01-11' }]), {}), true);
  assert.equal(restoreGateNeeded(windowStatus([{ from: '2024-01-01', to: '2024-01-20' }]), {}), false);
  assert.equal(restoreGateNeeded(null, { dataPreparation: { status: 'pending' } }), true);
  assert.equal(restoreGateNeeded(null, { dataPreparation: { status: 'ready' } }), false);
});

test('a restore runs market by market and stops when cancelled', async () => {
  const rows = [];
  const marks = [];
  let cancel = false;
  const result = await runProfileRestore({
    symbols: ['EURUSD', 'US30', 'XAUUSD'],
    download: async (s) => {
      if (s === 'US30') throw new Error('offline');
      if (s === 'XAUUSD') cancel = true;
    },
    row: (s, t) => rows.push(`${s}: ${t}`),
    mark: (s, ok, e) => marks.push([s, ok, e]),
    cancelled: () => cancel,
  });
  assert.deepEqual(result, { cancelled: true, failed: ['US30'] });
  assert.deepEqual(marks, [['EURUSD', true, null], ['US30', false, 'offline']]);
  assert.ok(rows.includes('US30: Failed · offline'));
});

test('session settings: skip days keep one day, changed times become rules in the display zone', () => {
  const base = { timezone: 'UTC:0', nextDayJump: '19:00', jumpFavorites: ['asian', 'day'] };
  assert.deepEqual(savedJumpSettings(base, { times: {}, shown: {}, favorites: [], skipWeekdays: [0, 1, 2, 3, 4, 5, 6] }), { error: KEEP_ONE_DAY_TEXT });
  const present = Date.UTC(2024, 0, 10, 12) / 1000;
  const shown = Object.fromEntries(JUMP_KEYS.map((k) => [k, shownJumpTime(k, base, present)]));
  assert.equal(shown.day, '00:00', '19:00 New York in winter is midnight UTC');
  const { settings } = savedJumpSettings(base, { times: { ...shown, london: '07:30', asian: '9:99' }, shown, favorites: ['london', 'london', 'x'], skipWeekdays: [6, 0] });
  assert.deepEqual(settings.jumpRules, { london: { time: '07:30', timezone: 'UTC:0' } });
  assert.equal(settings.londonJump, '07:30');
  assert.equal(settings.nextDayJump, '19:00', 'an unchanged time keeps its rule');
  assert.deepEqual(settings.jumpFavorites, ['london']);
  assert.deepEqual(settings.skipWeekdays, [0, 6]);
  assert.equal(skipDaysSummary([6]), '1 day skipped');
  const bars = packedBars([[Date.UTC(2024, 0, 11, 7, 30), 1, 1, 1, 1]]);
  const jump = replayJumpDestination({ bars, present: Date.UTC(2024, 0, 11, 0) / 1000, kind: 'london', symbol: 'EURUSD', settings });
  assert.equal(jump.cursor, 0, 'the jump follows the new rule');
});
