// The OHLC evidence of a simulated execution: timeframes asked for, bars kept and omitted, the entry and
// exit candles, derived figures and the outcomes without candles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE_UNCERTAINTY, buildEvidence, evidenceRange, evidenceTimeframes, NO_CANDLES_ERROR, NO_TIMEFRAME_ERROR } from '../../src/simulated/index.js';
import { packedBars } from '../backtest/fixtures.js';

const START = Date.UTC(2024, 0, 10, 14, 0); // a Wednesday, 09:00 New York
// One-minute bars [ms, o, h, l, c] rising by 0.001 a minute, and the same as source bars.
const minuteRows = (n, from = START) => Array.from({ length: n }, (_, i) => {
  const o = 1 + i * 0.001;
  return [from + i * 60_000, o, o + 0.0015, o - 0.0005, o + 0.001];
});
const minutes = (n, from = START) => packedBars(minuteRows(n, from));

test('500 relevant one-minute bars keep 180 and report 320 omitted', async () => {
  const bars = minuteRows(600);
  const execution = { symbol: 'EURUSD', openedAt: (START + 100 * 60_000) / 1000, closedAt: (START + 539 * 60_000) / 1000 };
  const evidence = await buildEvidence(packedBars(bars), execution, ['1m']);
  assert.equal(evidence.status, 'ready');
  const [pkg] = evidence.timeframes;
  assert.deepEqual([pkg.totalRelevantCandles, pkg.candles.length, pkg.omittedCandles], [500, 180, 320]);
  assert.equal(pkg.preEntryCandles.length, 60);
  assert.deepEqual(pkg.preEntryCandles[59], bars[99]);
  assert.equal(pkg.candles[0].t, (START + 40 * 60_000) / 1000);
  assert.equal(pkg.candles[179].t, execution.closedAt, 'the last kept bar is the exit minute');
  assert.equal(pkg.entryCandleIndex, 60);
  assert.deepEqual(pkg.entryCandle, pkg.candles[60]);
  assert.deepEqual(pkg.exitCandle, pkg.candles[179]);
  assert.equal(pkg.derived.trend, 'up');
  assert.equal(pkg.derived.gapCount, 0);
  assert.ok(Math.abs(pkg.derived.averageRange - 0.002) < 1e-12);
  assert.ok(Math.abs(pkg.derived.averageBody - 0.001) < 1e-12);
  assert.deepEqual(evidence.uncertainties, [BASE_UNCERTAINTY]);
});

test('requested timeframes ["5m", "5m", "bad", "1h"] give two packages; bars after the exit are left out', async () => {
  const bars = minuteRows(240);
  const execution = { symbol: 'EURUSD', openedAt: (START + 30 * 60_000) / 1000, closedAt: (START + 90 * 60_000) / 1000 };
  const frames = evidenceTimeframes(['5m', '5m', 'bad', '1h'], ['15m'], '1m');
  assert.deepEqual(frames, ['5m', '1h']);
  const evidence = await buildEvidence(packedBars(bars), execution, frames);
  assert.deepEqual(evidence.timeframes.map((p) => [p.timeframe, p.totalRelevantCandles]), [['5m', 19], ['1h', 2]]);
  const hour = evidence.timeframes[1];
  assert.equal(hour.candles[1].c, bars[90][4], 'the last hour closes with the exit minute');
  assert.equal(hour.candles[0].h, bars[59][2]);
});

test('timeframes fall back to the previous ones, then the defaults, at most six', () => {
  assert.deepEqual(evidenceTimeframes(null, ['4h', '15m'], '1m'), ['4h', '15m']);
  assert.deepEqual(evidenceTimeframes([], [], '5m'), ['5m', '15m', '1h', '4h']);
  assert.deepEqual(evidenceTimeframes(['1m', '2m', '3m', '5m', '10m', '15m', '30m'], null, '1m'), ['1m', '2m', '3m', '5m', '10m', '15m']);
});

test('no candles give "unavailable"; no constructible timeframe gives "incomplete"', async () => {
  const execution = { symbol: 'EURUSD', openedAt: START / 1000 + 600, closedAt: START / 1000 + 1200 };
  assert.deepEqual(await buildEvidence(packedBars([]), execution, ['1m']), { status: 'unavailable', timeframes: [], uncertainties: [], error: NO_CANDLES_ERROR });
  const later = minutes(10, START + 3_600_000);
  assert.equal((await buildEvidence(later, execution, ['1m'])).error, NO_CANDLES_ERROR, 'bars only after the exit do not count');
  const none = await buildEvidence(minutes(30), execution, ['x']);
  assert.deepEqual([none.status, none.error], ['incomplete', NO_TIMEFRAME_ERROR]);
});

test('the read range reaches back 60 bars of the longest timeframe, at most 120 days and not before the profile', () => {
  const execution = { openedAt: START / 1000, closedAt: START / 1000 + 3600 };
  const day = 86_400_000;
  assert.deepEqual(evidenceRange(execution, NaN, ['1m', '1h']), { fromMs: START - 9 * day, toMs: START + 3_600_000 + 59_999 });
  assert.equal(evidenceRange(execution, NaN, ['1D']).fromMs, START - 120 * day);
  assert.equal(evidenceRange(execution, START - day, ['1D']).fromMs, START - day);
});
