// The New York conversions by daylight rules give what the time-zone database gives, around every
// clock change of 2007 to 2030 (skipped and repeated hours included) and across whole years.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { newYorkClockText, newYorkHour, zonedTimeToUtc } from '../../src/lib/index.js';

const ZONE = 'America/New_York';
const HOUR_MS = 3_600_000;
const parts = new Intl.DateTimeFormat('en-US', {
  timeZone: ZONE, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
});
const intlWall = (ms) => {
  const p = {};
  for (const { type, value } of parts.formatToParts(new Date(ms))) p[type] = Number(value);
  return Date.UTC(p.year, p.month - 1, p.day, p.hour % 24, p.minute, p.second);
};
// The database's answer the way the journal worked it out before: three corrections of a guess.
const intlToUtc = (wall) => {
  let guess = wall;
  for (let i = 0; i < 3; i += 1) guess += wall - intlWall(guess);
  return guess;
};
const text = (wall) => new Date(wall).toISOString().slice(0, 23).replace('T', ' ');

// Every 10 minutes over the two days around each change, and every 7 hours 13 minutes over the years.
function* instants() {
  for (let year = 2007; year <= 2030; year += 1) {
    for (const month of [2, 10]) {
      for (let day = 1; day <= 14; day += 1) {
        const start = Date.UTC(year, month, day);
        if (new Date(start).getUTCDay() !== 0) continue;
        for (let ms = start - 24 * HOUR_MS; ms < start + 24 * HOUR_MS; ms += 600_000) yield ms;
      }
    }
  }
  for (let ms = Date.UTC(2015, 0, 1); ms < Date.UTC(2027, 0, 1); ms += 7 * HOUR_MS + 13 * 60_000 + 7_123) yield ms;
}

test('wall clocks convert to the instants the time-zone database gives', () => {
  let checked = 0;
  for (const ms of instants()) {
    const wall = intlWall(ms) + (ms % 1000);
    assert.equal(zonedTimeToUtc(text(wall), ZONE), intlToUtc(wall - (ms % 1000)) + (ms % 1000), text(wall));
    // The same wall clock read as if it were an instant: skipped hours and times that never occur.
    assert.equal(zonedTimeToUtc(text(ms), ZONE), intlToUtc(ms - (ms % 1000)) + (ms % 1000), `wall ${text(ms)}`);
    checked += 1;
  }
  assert.ok(checked > 20_000, `${checked} instants`);
});

test('the hour and the clock text of an instant are the database\'s', () => {
  const clock = new Intl.DateTimeFormat('en-US', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: ZONE });
  for (const ms of instants()) {
    const wall = new Date(intlWall(ms));
    assert.equal(newYorkHour(ms), wall.getUTCHours(), new Date(ms).toISOString());
    assert.equal(newYorkClockText(ms), clock.format(new Date(ms)), new Date(ms).toISOString());
  }
});
