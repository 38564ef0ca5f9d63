// Week and month grouping by a trade's calendar date; the same table runs again under two distant time zones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import {
  formatTradeDateForAI, getMonthsFromTrades, getTradesForMonth, getTradesForWeek, getWeeksFromTrades, weekKeyOfDate,
} from '../../src/lib/dates.js';

const WEEK_CASES = [
  // [trade date, week key (its Monday)]
  ['2024-07-01', '2024-07-01'], // a Monday stays in its own week
  ['2024-03-11', '2024-03-11'], // the Monday after New York's spring clock change
  ['2024-11-04', '2024-11-04'], // the Monday after its autumn one
  ['2024-12-30', '2024-12-30'],
  ['2024-07-07', '2024-07-01'], // Sunday belongs to the week before
  ['2024-07-08', '2024-07-08'],
  ['2024-03-10', '2024-03-04'], // New York's clock change
  ['2024-11-03', '2024-10-28'],
  ['2025-01-01', '2024-12-30'], // a week across the new year
  ['2024-02-29', '2024-02-26'],
  ['2024-07-01T23:30', '2024-07-01'],
  ['bad', ''], ['', ''], ['2024-02-30', ''],
];

if (process.env.QM_TZ_CHILD) {
  test('the forced time zone is in effect', () => {
    assert.notEqual(new Date(2024, 0, 1).getTimezoneOffset(), 0);
  });
}

test(`week keys follow the trade's calendar date (TZ=${process.env.TZ || 'default'})`, () => {
  for (const [date, key] of WEEK_CASES) assert.equal(weekKeyOfDate(date), key, date);
});

test(`weeks and months group, label and look up by the same day keys (TZ=${process.env.TZ || 'default'})`, () => {
  const trades = [
    { id: 'a', date: '2024-07-01' }, { id: 'b', date: '2024-06-30' }, { id: 'c', date: '2024-07-07' },
    { id: 'd', date: '2024-06-01' }, { id: 'e', date: '2024-05-31' }, { id: 'f', date: '' },
  ];
  assert.deepEqual(getWeeksFromTrades(trades), [
    { key: '2024-07-01', label: 'Jul 1, 2024 — Jul 7, 2024' },
    { key: '2024-06-24', label: 'Jun 24, 2024 — Jun 30, 2024' },
    { key: '2024-05-27', label: 'May 27, 2024 — Jun 2, 2024' },
  ]);
  const ids = (list) => list.map((t) => t.id);
  assert.deepEqual(ids(getTradesForWeek('2024-07-01', trades)), ['a', 'c']);
  assert.deepEqual(ids(getTradesForWeek('2024-06-24', trades)), ['b']);
  assert.deepEqual(ids(getTradesForWeek('2024-05-27', trades)), ['d', 'e']);
  assert.deepEqual(getTradesForWeek('', trades), []);
  for (const week of getWeeksFromTrades(trades)) assert.ok(getTradesForWeek(week.key, trades).length > 0);

  assert.deepEqual(getMonthsFromTrades(trades), [
    { key: '2024-07', label: 'July 2024' }, { key: '2024-06', label: 'June 2024' }, { key: '2024-05', label: 'May 2024' },
  ]);
  assert.deepEqual(ids(getTradesForMonth('2024-06', trades)), ['b', 'd']); // a trade on the 1st stays in its month
  assert.deepEqual(ids(getTradesForMonth('2024-05', trades)), ['e']);
  assert.equal(formatTradeDateForAI('2024-06-01'), 'June 1, 2024');
  assert.equal(formatTradeDateForAI('soon'), 'Date soon');
  assert.equal(formatTradeDateForAI(''), 'Undated');
});

if (!process.env.QM_TZ_CHILD) {
  // Zones west of UTC put a date's UTC midnight on the local day before; Tokyo is east of it.
  for (const zone of ['America/New_York', 'America/Los_Angeles', 'Asia/Tokyo']) {
    test(`the same tables pass under TZ=${zone}`, () => {
      // Without this the child sees the parent's test run, reports to it and runs nothing itself.
      const env = { ...process.env };
      delete env.NODE_TEST_CONTEXT;
      const run = spawnSync(
        process.execPath,
        [...process.execArgv, '--test', '--test-reporter=tap', fileURLToPath(import.meta.url)],
        { env: { ...env, TZ: zone, QM_TZ_CHILD: '1' }, encoding: 'utf8' },
      );
      const output = run.stdout + run.stderr;
      assert.equal(run.status, 0, output);
      const count = (name) => Number(output.match(new RegExp(`^# ${name} (\\d+)$`, 'm'))?.[1] ?? NaN);
      assert.ok(count('pass') > 0 && count('fail') === 0, `the child ran no test, or one failed:\n${output}`);
    });
  }
}
