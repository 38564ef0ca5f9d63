// Weeks, months, reflections and the week context follow the trade's date text in every time zone: the same
// table runs here and again in child processes under four zones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import {
  buildJournalContext, findWeeklyReflection, getMonthsFromTrades, getTradesForMonth, getTradesForWeek,
  getWeeksFromTrades, journalTradeLine, weekKeyOfDate, weekLabel, weekReview,
} from '../../src/analytics/index.js';

const ZONES = ['UTC', 'Europe/Berlin', 'America/New_York', 'Asia/Tokyo'];
const zone = process.env.TZ || 'default';

const CASES = [
  // [trade date, week key (its Monday), week label, month key]
  ['2024-06-30', '2024-06-24', 'Jun 24, 2024 — Jun 30, 2024', '2024-06'], // a Sunday
  ['2024-07-01', '2024-07-01', 'Jul 1, 2024 — Jul 7, 2024', '2024-07'], // a Monday and the 1st
  ['2024-09-01', '2024-08-26', 'Aug 26, 2024 — Sep 1, 2024', '2024-09'], // a Sunday and the 1st
  ['2024-09-02', '2024-09-02', 'Sep 2, 2024 — Sep 8, 2024', '2024-09'], // a Monday
  ['2024-03-31', '2024-03-25', 'Mar 25, 2024 — Mar 31, 2024', '2024-03'], // Berlin's clocks go forward
  ['2024-11-03', '2024-10-28', 'Oct 28, 2024 — Nov 3, 2024', '2024-11'], // New York's clocks go back
];
const TRADES = CASES.map(([date], i) => ({ id: `t${i}`, date, pair: 'EURUSD', result: 'Win', day: '', emotion: `calm ${i}` }));
const ids = (list) => list.map((t) => t.id);

if (process.env.QM_ANALYTICS_TZ_CHILD) {
  test('the child runs in the zone it was given', () => {
    assert.equal(Intl.DateTimeFormat().resolvedOptions().timeZone, process.env.TZ);
  });
}

test(`week keys, labels, week trades and months agree (TZ=${zone})`, () => {
  for (const [date, key, label, month] of CASES) {
    assert.equal(weekKeyOfDate(date), key, date);
    assert.equal(weekLabel(key), label, key);
    const week = getTradesForWeek(key, TRADES);
    assert.deepEqual(ids(week), ids(TRADES.filter((t) => weekKeyOfDate(t.date) === key)), key);
    assert.ok(week.some((t) => t.date === date), `${date} is listed in its week`);
    assert.deepEqual(ids(weekReview(TRADES, key).trades), ids(week));
    assert.ok(getTradesForMonth(month, TRADES).some((t) => t.date === date), `${date} is in ${month}`);
  }
  assert.deepEqual(getWeeksFromTrades(TRADES), [
    { key: '2024-10-28', label: 'Oct 28, 2024 — Nov 3, 2024' },
    { key: '2024-09-02', label: 'Sep 2, 2024 — Sep 8, 2024' },
    { key: '2024-08-26', label: 'Aug 26, 2024 — Sep 1, 2024' },
    { key: '2024-07-01', label: 'Jul 1, 2024 — Jul 7, 2024' },
    { key: '2024-06-24', label: 'Jun 24, 2024 — Jun 30, 2024' },
    { key: '2024-03-25', label: 'Mar 25, 2024 — Mar 31, 2024' },
  ]);
  assert.deepEqual(getMonthsFromTrades(TRADES).map((m) => m.key), ['2024-11', '2024-09', '2024-07', '2024-06', '2024-03']);
  assert.deepEqual(ids(getTradesForMonth('2024-09', TRADES)), ['t2', 't3']);
});

test(`a reflection is found under the Monday key, else under the older key of the next day (TZ=${zone})`, () => {
  const reflections = { '2024-07-02': 'written west of UTC', '2024-09-02': 'this week', '2024-09-03': 'an older copy', '2024-06-24': '' };
  const cases = [
    ['2024-07-01', 'written west of UTC'],
    ['2024-09-02', 'this week'],
    ['2024-06-24', ''], // a reflection emptied under the Monday key stays empty
    ['2024-08-26', null],
  ];
  for (const [key, expected] of cases) assert.equal(findWeeklyReflection(reflections, key), expected, key);
});

test(`the week context lists exactly that week's trades (TZ=${zone})`, () => {
  const text = buildJournalContext({ trades: TRADES, weeklyReflections: { '2024-08-27': 'kept my plan' } }, { weekKey: '2024-08-26', question: 'How did it go?' });
  assert.match(text, /CURRENTLY VIEWING WEEK: Aug 26, 2024 — Sep 1, 2024\n/);
  assert.match(text, /WEEKLY REFLECTION:\nkept my plan/);
  for (const trade of TRADES) {
    assert.equal(text.includes(journalTradeLine(trade, TRADES)), trade.date === '2024-09-01', trade.date);
  }
});

if (!process.env.QM_ANALYTICS_TZ_CHILD) {
  for (const childZone of ZONES) {
    test(`the same tables pass in a child process under TZ=${childZone}`, () => {
      const env = { ...process.env, TZ: childZone, QM_ANALYTICS_TZ_CHILD: '1' };
      delete env.NODE_TEST_CONTEXT; // else the child reports to our runner instead of running its own tests
      const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', fileURLToPath(import.meta.url)], { env, encoding: 'utf8' });
      const output = run.stdout + run.stderr;
      assert.equal(run.status, 0, output);
      const passed = Number(/^# pass (\d+)$/m.exec(run.stdout)?.[1] ?? 0);
      assert.ok(passed >= 4, `the child ran its tests:\n${output}`);
      assert.match(run.stdout, /^# fail 0$/m, output);
    });
  }
}
