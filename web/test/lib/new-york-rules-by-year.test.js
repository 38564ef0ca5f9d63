// New York's daylight rules year by year against the system's time-zone database (zdump reads
// /usr/share/zoneinfo): every clock change from 1970 to 2030 falls at the instant the database
// names, under the rule of its year (2007's, 1987's, 1967's and the early starts of 1974 and 1975),
// and the offset in between is the database's. A journal trade of 1995 or 2005 gets its New York
// hour right near the old change dates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { newYorkHour, zonedTimeToUtc } from '../../src/lib/index.js';
import { newYorkOffsetMinutes } from '../../src/lib/new-york-time.js';
import { analyticsRecord, timeGroups } from '../../src/analytics/index.js';

const FIRST_YEAR = 1970;
const LAST_YEAR = 2030;

// zdump -v prints each change as two lines, the last second before it and the change itself:
// "America/New_York  Sun Apr  1 07:00:00 1990 UT = Sun Apr  1 03:00:00 1990 EDT isdst=1 gmtoff=-14400".
const CHANGES = execFileSync('zdump', ['-v', '-c', `${FIRST_YEAR},${LAST_YEAR + 1}`, 'America/New_York'], { encoding: 'utf8' })
  .split('\n')
  .map((line) => /^\S+\s+\w{3} (\w{3}) +(\d+) (\d\d):(\d\d):(\d\d) (\d{4}) UT = .* gmtoff=(-?\d+)$/.exec(line))
  .filter(Boolean)
  .map(([, month, day, h, m, s, year, gmtoff]) => ({
    at: Date.UTC(Number(year), new Date(`${month} 1, 2000`).getMonth(), Number(day), Number(h), Number(m), Number(s)),
    offset: Number(gmtoff) / 60,
  }))
  .filter((_, i) => i % 2 === 1);

test('the database lists two changes a year, 1970 to 2030', () => {
  assert.equal(CHANGES.length, (LAST_YEAR - FIRST_YEAR + 1) * 2);
});

test('every change falls at the database\'s instant, and the offset between them is the database\'s', () => {
  for (const [i, { at, offset }] of CHANGES.entries()) {
    const label = new Date(at).toISOString();
    assert.equal(newYorkOffsetMinutes(at), offset, `at ${label}`);
    assert.equal(newYorkOffsetMinutes(at - 1000), i ? CHANGES[i - 1].offset : -300, `just before ${label}`);
    // No change of our own between two of the database's: sampled every 6 hours 7 minutes.
    const next = CHANGES[i + 1]?.at ?? Date.UTC(LAST_YEAR + 1, 0, 1);
    for (let ms = at; ms < next; ms += 6 * 3_600_000 + 7 * 60_000) assert.equal(newYorkOffsetMinutes(ms), offset, new Date(ms).toISOString());
  }
});

// [New York wall clock, UTC instant]: the old rules' change days, where the 2007 rule is an hour off.
const TRADE_CASES = [
  ['1995-04-01 09:30', '1995-04-01T14:30:00Z'], // before the first Sunday of April: still winter time
  ['1995-04-03 09:30', '1995-04-03T13:30:00Z'],
  ['2005-03-20 09:30', '2005-03-20T14:30:00Z'], // after the second Sunday of March, before April's first
  ['2005-10-30 09:30', '2005-10-30T14:30:00Z'], // the last Sunday of October: winter time again
  ['2006-11-02 09:30', '2006-11-02T14:30:00Z'],
  ['1985-04-21 09:30', '1985-04-21T14:30:00Z'], // before the last Sunday of April
  ['1985-04-28 09:30', '1985-04-28T13:30:00Z'],
];

test('a journal trade of an old year keeps its New York entry hour in the analytics', () => {
  for (const [wall, utc] of TRADE_CASES) {
    assert.equal(zonedTimeToUtc(wall, 'America/New_York'), Date.parse(utc), wall);
    assert.equal(newYorkHour(Date.parse(utc)), 9, wall);
    const record = analyticsRecord({ id: 't1', date: wall.slice(0, 10), result: 'Win', replay: { entryAt: wall } });
    assert.equal(record.entryTime, Date.parse(utc) / 1000, wall);
    assert.deepEqual(timeGroups([record]).map((row) => row.key), ['09:00'], wall);
  }
});
