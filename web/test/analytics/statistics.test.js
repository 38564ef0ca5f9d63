// Every figure of the statistics cards and the analytics page over one fixture, against tables worked out by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  analyticsFilterOptions, analyticsRecords, analyticsStreak, barChart, calendarMonth, calendarYear, dayGroups,
  defaultCalendarPosition, extraStats, monthTable, parseRValue, profitAndLoss, returnSeries, rrSummary,
  sessionTable, sideBreakdown, summaryStats, timeGroups, tradeFrequency, winnersAndLosers,
} from '../../src/analytics/index.js';
import { C, TRADES, assertNear, ny } from './fixture.js';

const records = analyticsRecords(TRADES);
const ids = (list) => list.map((r) => r.trade.id);

test('R and percent texts are read by their first number', () => {
  const cases = [
    ['+1.5R', 1.5], ['-0.5%', -0.5], ['2.5% (0.5R)', 2.5], ['0R', 0], ['+.5R', 0.5], ['R: -2', -2],
    ['big win', null], ['', null], [null, null], [undefined, null], [3, 3], [Number.NaN, null],
  ];
  for (const [text, expected] of cases) assert.equal(parseRValue(text), expected, String(text));
});

test('statistics cards: totals, weekday, session and direction rows, R and percent totals', () => {
  assertNear(summaryStats(TRADES), {
    total: 30, wins: 12, losses: 11, breakEvens: 4, winRate: 44,
    byDay: [
      { name: 'Monday', winRate: 40, trades: 11 }, { name: 'Tuesday', winRate: 60, trades: 6 },
      { name: 'Wednesday', winRate: 0, trades: 4 }, { name: 'Thursday', winRate: 100, trades: 1 },
      { name: 'Friday', winRate: 80, trades: 5 }, { name: 'Sunday', winRate: 0, trades: 3 },
    ],
    bySession: [
      { name: 'New York', winRate: 62, trades: 14 }, { name: 'London', winRate: 57, trades: 9 },
      { name: 'Asian', winRate: 0, trades: 6 },
    ],
  });
  // Review and empty results count in no R or percent figure; a text without digits does not lower the average.
  assertNear(extraStats(TRADES), {
    byDirection: [{ name: 'Long', winRate: 53, trades: 17 }, { name: 'Short', winRate: 36, trades: 12 }],
    totalR: { sum: 7, count: 26, avg: 7 / 26 },
    totalPercent: { sum: 9.5, count: 26, avg: 9.5 / 26 },
  });
  assert.deepEqual(summaryStats([]).byDay, []);
  assert.equal(extraStats([]).totalR, null);
});

test('analytics records: executed trades only, in time order, each field read one way', () => {
  assert.deepEqual(ids(records), [
    'j23', 's1', 's2', 's3', 's4', 'j1', 'j2', 'j3', 'j5', 'j6', 'j7', 'j9', 'j10', 's5', 'j11', 'j12', 'j13',
    'j14', 's6', 'j15', 'j16', 'j17', 'j19', 'j20', 'j21', 'j22', 'j24',
  ]);
  const byId = Object.fromEntries(records.map((r) => [r.trade.id, r]));
  const expected = {
    s1: { date: '2024-02-05', asset: 'EURUSD', side: 'Buy', session: 'London', day: 'Monday', r: 2, percent: 2, pnl: 200,
      entryTime: ny(2024, 2, 5, 3, 30, 5), exitTime: ny(2024, 2, 5, 5, 30, 5), duration: 7200, idealR: 3 },
    s2: { side: 'Sell', pnl: -100, duration: 1800, idealR: 1.2 },
    s4: { idealR: null, duration: 9000 },
    j1: { entryTime: ny(2024, 3, 8, 9, 30, 5), exitTime: null, duration: null, pnl: null, percent: 1, idealR: null },
    j3: { entryTime: ny(2024, 3, 11, 3, 45, 4), percent: 2.5, r: 2 },
    j6: { entryTime: null },
    j7: { entryTime: ny(2024, 11, 1, 9, 30, 4) },
    j9: { entryTime: ny(2024, 11, 4, 4, 0, 5) },
    j19: { r: null, percent: 1 },
    j20: { percent: null, r: -1 },
    j22: { asset: 'UNKNOWN', side: 'Unknown', session: 'Unspecified', day: 'Wednesday' },
  };
  for (const [id, fields] of Object.entries(expected)) assertNear(byId[id], fields, id);
  assert.deepEqual(analyticsFilterOptions(records), {
    assets: ['EURUSD', 'NAS100', 'UNKNOWN', 'XAUUSD'], sessions: ['Asian', 'London', 'New York', 'Unspecified'],
  });
});

test('filters: exact asset, side, session and day, inclusive date range', () => {
  const cases = [
    [{ asset: 'EURUSD', side: 'Buy' }, ['j23', 's1', 's3', 'j1', 'j2', 'j7', 'j10', 'j13', 's6', 'j17']],
    [{ session: 'Asian' }, ['s3', 'j5', 'j6', 'j15', 'j20', 'j24']],
    [{ day: 'Friday' }, ['j1', 'j2', 'j7', 'j13', 'j19']],
    [{ from: '2024-03-08', to: '2024-03-13' }, ['j1', 'j2', 'j3', 'j5']],
    [{ from: '2025-04-02' }, ['j22', 'j24']],
    [{ asset: 'GBPUSD' }, []],
  ];
  for (const [filters, expected] of cases) assert.deepEqual(ids(analyticsRecords(TRADES, filters)), expected, JSON.stringify(filters));
});

test('profit and loss, return series and R:R cards', () => {
  const all = C(-1, 2, -1, 0, 1.5, 1, -1, 2.5, 0, -0.5, 1.5, -1, 1, 3, 2, -1, 1, 0, -2, -0.5, -1, 2, 1, 1, 0, -1);
  assertNear(profitAndLoss(records), {
    totalPnl: { kind: 'percent', value: all }, accountReturn: all, winRate: (12 / 27) * 100, totalTrades: 27, breakEvenTrades: 4,
  });
  const simulatedOnly = analyticsRecords(TRADES.filter((t) => t.simulation));
  assertNear(profitAndLoss(simulatedOnly).totalPnl, { kind: 'money', value: 350 });

  const series = returnSeries(records, { startingBalance: 10000 });
  const cumulative = [0, 0, 200, 100, 100, 250, 250, 250, 250, 250, 250, 250, 250, 250, 550, 550, 550, 550, 550, 350,
    350, 350, 350, 350, 350, 350, 350, 350];
  assert.equal(series.mode, 'money');
  assert.deepEqual(series.points.map((p) => p.cumulative), cumulative);
  assert.deepEqual(series.points.map((p) => p.balance), cumulative.map((c) => 10000 + c));
  assert.deepEqual(series.ticks, [0, 5, 11, 16, 22, 27]);
  assert.equal(series.tickKind, 'date');
  assert.equal(returnSeries(records).points[2].balance, undefined); // a journal profile shows no balance

  const march = analyticsRecords(TRADES, { from: '2024-03-01', to: '2024-03-31' });
  const percentSeries = returnSeries(march);
  assert.equal(percentSeries.mode, 'percent');
  assertNear(percentSeries.points.map((p) => p.cumulative), [0, 1, C(1, -1), C(1, -1, 2.5), C(1, -1, 2.5, 0), C(1, -1, 2.5, 0, -0.5)]);
  assert.equal(returnSeries(analyticsRecords(TRADES, { from: '2024-03-08', to: '2024-03-08' })).tickKind, 'time');
  assert.equal(returnSeries([]).mode, 'none');

  assertNear(rrSummary(records, 1), {
    averageRR: 7 / 26, maxRR: 3, idealAverageRR: 2.1, maxIdealRR: 3, couldHaveProfit: 1, couldHaveMaxIdealRR: 1.2,
  });
  assertNear(rrSummary(records, 1.5), { couldHaveProfit: 0, couldHaveMaxIdealRR: null });
});

test('winners and losers, streaks and sides', () => {
  assertNear(winnersAndLosers(records), {
    winners: { count: 12, kind: 'percent', extreme: 3, average: 19.5 / 12, averageDuration: 7800, maxConsecutive: 3, avgConsecutive: 1.5 },
    losers: { count: 11, kind: 'percent', extreme: -2, average: -1, averageDuration: 2700, maxConsecutive: 3, avgConsecutive: 11 / 9 },
  });
  assertNear(winnersAndLosers(analyticsRecords(TRADES.filter((t) => t.simulation))).winners, { kind: 'money', extreme: 300, average: 650 / 3 });
  assert.deepEqual(analyticsStreak(records, 'Break even'), { max: 1, avg: 1 });
  assertNear(sideBreakdown(records), {
    total: 26,
    buy: { trades: 15, wins: 8, winRate: (8 / 15) * 100, share: (15 / 26) * 100 },
    sell: { trades: 11, wins: 4, winRate: (4 / 11) * 100, share: (11 / 26) * 100 },
  });
});

test('session, time-of-day and weekday tables with their bars', () => {
  const row = (key, trades, wins, avgRR, profit, profitKind) => ({ key, trades, wins, winRate: (wins / trades) * 100, avgRR, profit, profitKind });
  assertNear(sessionTable(records), [
    row('Asian', 6, 0, -0.5, 0, 'money'),
    row('London', 7, 4, 4 / 6, 200, 'money'),
    row('New York', 13, 8, 6 / 13, 150, 'money'),
    row('Unspecified', 1, 0, 0, 0, 'percent'),
  ]);
  assertNear(timeGroups(records), [
    row('02:00', 1, 0, -1, -1, 'percent'),
    row('03:00', 4, 4, 2, 200, 'money'),
    row('04:00', 2, 0, -0.5, C(-1, 0), 'percent'),
    row('09:00', 9, 5, 3.5 / 9, 0, 'money'),
    row('10:00', 3, 2, 0.5, 150, 'money'),
    row('12:00', 1, 0, 0, 0, 'percent'),
    row('13:00', 1, 1, 1, 1, 'percent'),
    row('19:00', 1, 0, -0.5, -0.5, 'percent'),
    row('20:00', 2, 0, -0.5, 0, 'money'),
    row('21:00', 1, 0, 0, 0, 'percent'),
    row('22:00', 1, 0, -1, -1, 'percent'),
    row('Unknown', 1, 0, -0.5, -0.5, 'percent'),
  ]);
  const days = dayGroups(records);
  assertNear(days, [
    row('Monday', 10, 4, 0.2, 0, 'money'),
    row('Tuesday', 5, 3, 0.6, 200, 'money'),
    row('Wednesday', 4, 0, -0.25, 0, 'money'),
    row('Thursday', 1, 1, 1.5, 150, 'money'),
    row('Friday', 5, 4, 0.625, C(1, -1, 1.5, 1, 1), 'percent'),
    row('Sunday', 2, 0, -0.5, C(-0.5, -0.5), 'percent'),
  ]);
  assertNear(barChart(days).map((b) => b.height), [2, 42, 2, 31.5, 2, 2]);
  assertNear(barChart([row('a', 1, 0, 0, 0.5, 'percent')]).map((b) => b.height), [21]); // m is at least 1
});

// Month values under each option, worked out by hand: the 2024-02, 2024-11 and 2025-02 months hold money.
const feb24 = C(-1, 2, -1, 0, 1.5);
const mar24 = C(1, -1, 2.5, 0, -0.5);
const nov24 = C(1.5, -1, 3, 1);
const jan25 = C(2, -1, 1);
const feb25 = C(0, -2, -0.5);
const mar25 = C(-1, 2, 1);
const apr25 = C(1, 0, -1);
// The running balance before each money month.
const beforeNov24 = (10000 + 250) * (1 + mar24 / 100);
const beforeFeb25 = (beforeNov24 + 300) * (1 + jan25 / 100);
const _ = null;

const MONTH_TABLES = [
  ['session', 'initial', [feb24, mar24, nov24], [jan25, feb25, mar25, apr25]],
  ['session', 'current', [feb24, mar24, nov24], [jan25, feb25, mar25, apr25]],
  ['overall', 'initial', [2.5, mar24, 3], [jan25, -2, mar25, apr25]],
  ['overall', 'current', [2.5, mar24, (300 / beforeNov24) * 100], [jan25, (-200 / beforeFeb25) * 100, mar25, apr25]],
];

test('performance by month under both gain options and both balance bases', () => {
  for (const [gain, balance, [feb, mar, nov], [jan, febNext, marNext, apr]] of MONTH_TABLES) {
    const table = monthTable(records, { gain, balance, initialBalance: 10000 });
    assertNear(table, {
      years: [
        { year: 2024, months: [_, feb, mar, _, _, _, _, _, _, _, nov, _], ytd: C(feb, mar, nov) },
        { year: 2025, months: [jan, febNext, marNext, apr, _, _, _, _, _, _, _, _], ytd: C(jan, febNext, marNext, apr) },
      ],
      total: {
        months: [jan, C(feb, febNext), C(mar, marNext), apr, _, _, _, _, _, _, nov, _],
        value: C(feb, mar, nov, jan, febNext, marNext, apr),
      },
    }, `${gain}/${balance}`);
  }
});

const CALENDAR_MONTH = [
  // [metric, balance, {date: [trades, value, tone]}] for February 2024; every other day of the grid is empty.
  ['profit', 'initial', { '2024-02-05': [2, 200, 'profit'], '2024-02-06': [1, -100, 'loss'], '2024-02-07': [1, 0, 'flat'], '2024-02-08': [1, 150, 'profit'], '2024-03-08': [2, C(1, -1), 'loss'] }],
  ['return', 'initial', { '2024-02-05': [2, 2, 'profit'], '2024-02-06': [1, -1, 'loss'], '2024-02-07': [1, 0, 'flat'], '2024-02-08': [1, 1.5, 'profit'], '2024-03-08': [2, C(1, -1), 'loss'] }],
  ['return', 'current', { '2024-02-05': [2, 2, 'profit'], '2024-02-06': [1, (-100 / 10200) * 100, 'loss'], '2024-02-07': [1, 0, 'flat'], '2024-02-08': [1, (150 / 10100) * 100, 'profit'], '2024-03-08': [2, C(1, -1), 'loss'] }],
  ['winrate', 'initial', { '2024-02-05': [2, 50, 'profit'], '2024-02-06': [1, 0, 'loss'], '2024-02-07': [1, 0, 'loss'], '2024-02-08': [1, 100, 'profit'], '2024-03-08': [2, 50, 'profit'] }],
  ['trades', 'initial', { '2024-02-05': [2, 2, 'flat'], '2024-02-06': [1, 1, 'flat'], '2024-02-07': [1, 1, 'flat'], '2024-02-08': [1, 1, 'flat'], '2024-03-08': [2, 2, 'flat'] }],
];

test('performance calendar: every cell of a month grid under each metric and balance', () => {
  for (const [metric, balance, filled] of CALENDAR_MONTH) {
    const view = calendarMonth(records, { year: 2024, month: 2, metric, balance, initialBalance: 10000 });
    assert.equal(view.cells.length, 42);
    assert.equal(view.cells[0].date, '2024-01-29'); // the Monday on or before the 1st
    assert.equal(view.cells[41].date, '2024-03-10');
    view.cells.forEach((cell) => {
      assert.equal(cell.inMonth, cell.date.startsWith('2024-02-'), cell.date);
      const [trades, value, tone] = filled[cell.date] || [0, null, 'flat'];
      assertNear(cell, { trades, value, tone }, `${metric}/${balance} ${cell.date}`);
    });
  }
});

test('performance calendar: the year view, the first month shown and a percent-only selection', () => {
  const marchDays = C(1, -1) + 2.5 + 0 - 0.5; // a month without money sums its days' percents
  const YEAR = [
    ['profit', 'initial', { 2: [5, 250], 3: [5, marchDays], 11: [4, 300] }],
    ['return', 'initial', { 2: [5, 2.5], 3: [5, marchDays], 11: [4, 3] }],
    ['return', 'current', { 2: [5, 2.5], 3: [5, marchDays], 11: [4, (300 / beforeNov24) * 100] }],
    ['winrate', 'current', { 2: [5, 40], 3: [5, 40], 11: [4, 75] }],
  ];
  for (const [metric, balance, filled] of YEAR) {
    const view = calendarYear(records, { year: 2024, metric, balance, initialBalance: 10000 });
    view.months.forEach((tile) => {
      const [trades, value] = filled[tile.month] || [0, null];
      assertNear(tile, { trades, value }, `${metric}/${balance} month ${tile.month}`);
    });
  }
  assert.deepEqual(defaultCalendarPosition(records, '2026-12-14'), { year: 2025, month: 4 });
  assert.deepEqual(defaultCalendarPosition([], '2026-12-14'), { year: 2026, month: 12 });
  const april = calendarMonth(records, { year: 2025, month: 4 });
  assertNear(april.cells.slice(0, 3), [
    { date: '2025-03-31', inMonth: false, trades: 1, value: null },
    { date: '2025-04-01', inMonth: true, trades: 1, value: 1 },
    { date: '2025-04-02', inMonth: true, trades: 2, value: C(0, -1) },
  ]);
  assert.equal(april.hasMoney, true);
  assert.equal(calendarMonth(analyticsRecords(TRADES, { from: '2024-03-01', to: '2024-03-31' }), { year: 2024, month: 3 }).hasMoney, false);
});

test('average trades frequency over the inclusive span of dates', () => {
  assertNear(tradeFrequency(records), { perActiveDay: 27 / 22, perWeek: 27 / (423 / 7), perMonth: 27 / (423 / 30.4375), spanDays: 423 });
  assertNear(tradeFrequency(analyticsRecords(TRADES, { from: '2024-03-08', to: '2024-03-08' })), { perActiveDay: 2, perWeek: 2, perMonth: 2, spanDays: 1 });
});
