// The range studies over synthetic one-minute candles across the weekend New York moved to
// daylight time (Sunday 10 March 2024, 02:00): opening gaps, session boxes, previous periods and
// the incremental cache.
import test from 'node:test';
import assert from 'node:assert/strict';
import { newIndicatorRecord, rangeGeometry } from '../../../src/chart-tools/studies/index.js';
import { replayAggregationSpec, replayBucketKey } from '../../../src/markets/index.js';
import { minute, minutes } from './series.js';

// New York wall clock to seconds with the offset written out: winter (EST) before 10 March 2024
// 02:00, summer (EDT) after.
const est = (d, h, m = 0) => Date.UTC(2024, 2, d, h + 5, m) / 1000;
const edt = (d, h, m = 0) => Date.UTC(2024, 2, d, h + 4, m) / 1000;
const at = (d, h, m = 0) => (d > 10 || (d === 10 && h >= 3) ? edt(d, h, m) : est(d, h, m));

let ids = 0;
const record = (kind, options = {}) => {
  const r = newIndicatorRecord(kind, `r${(ids += 1)}`);
  return { ...r, options: { ...r.options, ...options } };
};
const gaps = (candles, options) => rangeGeometry(record('openinggap', { history: 10, ...options }), candles)
  .map((g) => [g.start, g.previousClose, g.openingPrice]);

test('opening gaps around the daily break', () => {
  // 7 March 2024 is a Thursday, 8 a Friday, 10 a Sunday (the daylight change), 12 a Tuesday.
  const cases = [
    ['Friday close to Sunday open across the clock change', [minute(at(8, 16, 59), 1.1), minute(at(10, 18), 1.2)], [[at(10, 18), 1.1, 1.2]]],
    ['Thursday close to Thursday open', [minute(at(7, 16, 59), 1.1), minute(at(7, 18, 5), 1.3)], [[at(7, 18, 5), 1.1, 1.3]]],
    ['Thursday close to Friday open: a missing day', [minute(at(7, 16, 59), 1.1), minute(at(8, 18, 5), 1.3)], []],
    ['a hole from Tuesday noon to the open', [minute(at(12, 12), 1.1), minute(at(12, 18), 1.3)], []],
    ['a Friday open at 18:00', [minute(at(8, 16, 59), 1.1), minute(at(8, 18), 1.3)], []],
    ['the same price on both sides', [minute(at(7, 16, 59), 1.1), minute(at(7, 18), 1.1)], []],
    ['a close 121 minutes early', [minute(at(7, 14, 59), 1.1), minute(at(7, 18), 1.3)], []],
    ['an open 120 minutes late', [minute(at(7, 16, 59), 1.1), minute(at(7, 20), 1.3)], [[at(7, 20), 1.1, 1.3]]],
    ['no hole: consecutive minutes', [minute(at(7, 16, 59), 1.1), minute(at(7, 17), 1.3)], []],
    ['a Saturday candle', [minute(at(8, 16, 59), 1.1), minute(at(9, 18), 1.3)], []],
  ];
  for (const [name, candles, expected] of cases) assert.deepEqual(gaps(candles), expected, name);
  // Moved times: a break from 16:00 to 16:30.
  assert.deepEqual(gaps([minute(at(7, 15, 59), 1), minute(at(7, 16, 30), 2)], { closeTime: '16:00', openTime: '16:30' }), [[at(7, 16, 30), 1, 2]]);
});

// Continuous forex minutes from Thursday 7 March to Tuesday 12 March 12:00: closed 17:00 to
// 18:00 each weekday and from Friday 17:00 to Sunday 18:00; each session trades flat at a price
// of its own, so every break has a gap.
function forexWeek() {
  const candles = [];
  const sessions = [[at(7, 0), at(7, 17)], [at(7, 18), at(8, 17)], [at(10, 18), at(11, 17)], [at(11, 18), at(12, 12)]];
  sessions.forEach(([from, to], i) => candles.push(...minutes(from, to, 1 + i / 100)));
  return candles;
}

test('continuous minutes give one gap per break and none at ordinary hours', () => {
  assert.deepEqual(gaps(forexWeek()), [[at(7, 18), 1, 1.01], [at(10, 18), 1.01, 1.02], [at(11, 18), 1.02, 1.03]]);
  // The kept gaps follow `history`, the oldest dropped.
  assert.deepEqual(gaps(forexWeek(), { history: 2 }).map((g) => g[0]), [at(10, 18), at(11, 18)]);
});

const boxes = (candles, options = {}, host) =>
  rangeGeometry(record('sessionhl', options), candles, host).map((b) => [b.window, b.start, b.end, b.high, b.low]);

test('session boxes: seen from their start, shown once ended, in New York time across the change', () => {
  const rising = (t) => t / 1e9;
  const night = minutes(at(10, 18), at(11, 2, 30), rising);
  const asia = ['asia', at(10, 19), at(10, 23, 59) + 60, rising(at(10, 23, 59)), rising(at(10, 19))];
  const cases = [
    ['18:00 to 02:30 gives one Asian session keyed to the evening', night, {}, [asia]],
    ['still running at the last candle', minutes(at(10, 18), at(10, 23, 30), rising), {}, []],
    ['its start not seen', minutes(at(10, 19, 30), at(11, 2, 30), rising), {}, []],
    ['the London window starts at 02:00 New York after the change', minutes(at(8, 1), at(11, 6), 1), { asiaEnabled: false, nyEnabled: false, history: 3 },
      // Saturday still in winter time; on Sunday 02:00 does not exist, so the window opens at 03:00.
      [['london', est(9, 2), est(9, 5), 1, 1], ['london', edt(10, 3), edt(10, 5), 1, 1], ['london', edt(11, 2), edt(11, 5), 1, 1]]],
    ['UTC windows', minutes(Date.UTC(2024, 2, 11, 1) / 1000, Date.UTC(2024, 2, 11, 6) / 1000, 2), { timezone: 'UTC', asiaEnabled: false, nyEnabled: false },
      [['london', Date.UTC(2024, 2, 11, 2) / 1000, Date.UTC(2024, 2, 11, 5) / 1000, 2, 2]]],
  ];
  for (const [name, candles, options, expected] of cases) assert.deepEqual(boxes(candles, options), expected, name);
  // "chart" follows the host's zone.
  const host = { timezone: { get: () => 'UTC:0' } };
  assert.deepEqual(boxes(minutes(Date.UTC(2024, 2, 11, 1) / 1000, Date.UTC(2024, 2, 11, 6) / 1000, 2), { timezone: 'chart', asiaEnabled: false, nyEnabled: false }, host),
    [['london', Date.UTC(2024, 2, 11, 2) / 1000, Date.UTC(2024, 2, 11, 5) / 1000, 2, 2]]);
});

const levels = (kind, candles, options = {}, host) =>
  rangeGeometry(record(kind, options), candles, host).map((l) => [l.name, l.start, l.end, l.high]);

test('previous weeks start where the chart\'s weekly candles start', () => {
  // Two and a half weeks of hourly-spaced minutes; the price is the hour count.
  const candles = [];
  for (let t = at(3, 20); t < edt(20, 12); t += 3600) candles.push(minute(t, t / 3600));
  const spec = replayAggregationSpec('1W', 'EURUSD');
  const starts = candles.filter((c, i) => i > 0 && replayBucketKey(c.time * 1000, spec) !== replayBucketKey(candles[i - 1].time * 1000, spec));
  const weeks = levels('previousweek', candles, { history: 2 });
  // The first week (begun before the first candle) is never kept; then the two full weeks.
  assert.deepEqual(weeks.map((w) => w[1]).filter((_, i) => i % 4 === 0), [starts[0].time, starts[1].time]);
  assert.deepEqual(weeks.slice(0, 4), [
    ['Previous Weekly Open', starts[0].time, starts[1].time, starts[0].time / 3600],
    ['Previous Weekly High', starts[0].time, starts[1].time, starts[1].time / 3600 - 1],
    ['Previous Weekly Low', starts[0].time, starts[1].time, starts[0].time / 3600],
    ['Previous Weekly Close', starts[0].time, starts[1].time, starts[1].time / 3600 - 1],
  ]);
  // Weeks begin at New York midnight between Sunday and Monday.
  assert.equal(starts[0].time, est(4, 0));
  assert.equal(starts[1].time, edt(11, 0));
});

test('previous days by the host\'s trading day, else UTC days; history drops the oldest', () => {
  const candles = minutes(Date.UTC(2024, 2, 11, 12) / 1000, Date.UTC(2024, 2, 15, 0) / 1000, (t) => t);
  const utc = levels('previousday', candles, { history: 2 }).filter((l) => l[0].endsWith('Open'));
  assert.deepEqual(utc.map((l) => l[1]), [Date.UTC(2024, 2, 13) / 1000, Date.UTC(2024, 2, 14) / 1000].map((t) => t - 86_400));
  // A trading day from 18:00 New York, as the backtest chart keys it.
  const host = { dailyKey: (t) => `d${Math.floor((t - 22 * 3600) / 86_400)}` };
  const trading = levels('previousday', candles, { history: 1 }, host);
  assert.deepEqual(trading.map((l) => l[0]), ['Previous Daily Open', 'Previous Daily High', 'Previous Daily Low', 'Previous Daily Close']);
  assert.deepEqual(trading[0].slice(1, 3), [edt(13, 18), edt(14, 18)]);
  assert.equal(trading[3][3], edt(14, 18) - 60);
});

test('the incremental cache gives what a fresh build gives, and rescans only when it must', () => {
  const all = forexWeek();
  for (const kind of ['openinggap', 'sessionhl', 'previousday', 'previousweek']) {
    const r = record(kind, { history: 3 });
    const host = {};
    const growing = [];
    for (let i = 0; i < all.length; i += 1) {
      growing.push(all[i]);
      if (i % 97 === 0 || i === all.length - 1) assert.deepEqual(rangeGeometry(r, growing, host), rangeGeometry(r, all.slice(0, i + 1), {}), `${kind} at ${i}`);
    }
    // Appearance only: the same items, not even made again.
    const first = rangeGeometry(r, growing, host);
    assert.equal(rangeGeometry({ ...r, colors: r.colors.map(() => '#000000'), width: 3 }, growing, host), first, kind);
  }
  const host = {};
  const r = record('openinggap', { history: 1 });
  assert.equal(rangeGeometry(r, all, host).length, 1);
  assert.equal(rangeGeometry({ ...r, options: { ...r.options, history: 3 } }, all, host).length, 3);
  // A change of the candle before the provisional one forces a rebuild.
  const changed = [minute(at(7, 16, 59), 1.1), minute(at(7, 18), 1.3), minute(at(7, 18, 1), 1.3)];
  assert.deepEqual(rangeGeometry(r, changed, host).map((g) => g.openingPrice), [1.3]);
  changed[1] = { ...changed[1], open: 1.5 };
  changed.push(minute(at(7, 18, 2), 1.3));
  assert.deepEqual(rangeGeometry(r, changed, host).map((g) => g.openingPrice), [1.5]);
});
