// New York wall-clock arithmetic for replay buckets, jumps and session ranges, analytics, reviews
// and the journal: the United States daylight rules computed directly and kept per year, so
// converting a year of minutes or ten thousand trades needs no time-zone database lookups. A journal
// reaches back decades, so each year takes the rule that held then (the table below). The chart's
// other zones are fixed offsets written "UTC:N".

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

// The UTC instant of the nth Sunday (1-based; -1 the last) of a month at a given UTC hour.
function nthSundayUtc(year, month, n, utcHour) {
  if (n < 0) {
    const lastDay = new Date(Date.UTC(year, month + 1, 0));
    return Date.UTC(year, month, lastDay.getUTCDate() - lastDay.getUTCDay(), utcHour);
  }
  const firstWeekday = new Date(Date.UTC(year, month, 1)).getUTCDay();
  const day = 1 + ((7 - firstWeekday) % 7) + (n - 1) * 7;
  return Date.UTC(year, month, day, utcHour);
}

// Daylight time starts at 02:00 EST (07:00 UTC) and ends at 02:00 EDT (06:00 UTC), on the Sundays
// each rule names: [first year, start month, its nth Sunday, end month, its nth Sunday].
// Years before the oldest rule take it too.
const RULES = [
  [2007, 2, 2, 10, 1], // second Sunday of March to first Sunday of November
  [1987, 3, 1, 9, -1], // first Sunday of April to last Sunday of October
  [1967, 3, -1, 9, -1], // last Sunday of April to last Sunday of October
];
// The energy-crisis years started daylight time early (ended as the rule says).
const EARLY_STARTS = new Map([
  [1974, Date.UTC(1974, 0, 6, 7)],
  [1975, Date.UTC(1975, 1, 23, 7)],
]);

const transitions = new Map();

function daylightSpan(year) {
  let span = transitions.get(year);
  if (!span) {
    const [, startMonth, startSunday, endMonth, endSunday] = RULES.find(([from]) => year >= from) ?? RULES.at(-1);
    span = [EARLY_STARTS.get(year) ?? nthSundayUtc(year, startMonth, startSunday, 7), nthSundayUtc(year, endMonth, endSunday, 6)];
    transitions.set(year, span);
  }
  return span;
}

/** New York's offset from UTC at an instant, in minutes (−240 in summer, −300 in winter). */
export function newYorkOffsetMinutes(ms) {
  const [start, end] = daylightSpan(new Date(ms).getUTCFullYear());
  return ms >= start && ms < end ? -240 : -300;
}

/** The New York wall clock of an instant, written as a UTC instant (read it with the getUTC… methods). */
export const newYorkWallClock = (ms) => ms + newYorkOffsetMinutes(ms) * 60_000;

/** The instant whose New York wall clock reads the given date and time (a skipped hour resolves forward). */
export function newYorkTimeToUtc(year, month, day, hour = 0, minute = 0, second = 0) {
  const wall = Date.UTC(year, month - 1, day, hour, minute, second);
  const winter = wall + 5 * HOUR_MS;
  const summer = wall + 4 * HOUR_MS;
  if (newYorkOffsetMinutes(summer) === -240) return summer;
  return winter;
}

/** The instant of a YYYY-MM-DD New York date at a wall-clock time, or NaN when the text is no date. */
export function newYorkDateTimeToUtc(text, hour = 0, minute = 0, second = 0) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ''));
  if (!m) return NaN;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const check = new Date(Date.UTC(y, mo - 1, d));
  if (check.getUTCMonth() !== mo - 1 || check.getUTCDate() !== d) return NaN;
  return newYorkTimeToUtc(y, mo, d, hour, minute, second);
}

/** The New York hour of an instant, 0 to 23. */
export const newYorkHour = (ms) => new Date(newYorkWallClock(ms)).getUTCHours();

/** "HH:MM" on New York's wall clock at an instant. */
export function newYorkClockText(ms) {
  const wall = new Date(newYorkWallClock(ms));
  return `${String(wall.getUTCHours()).padStart(2, '0')}:${String(wall.getUTCMinutes()).padStart(2, '0')}`;
}

/** The New York calendar date of an instant as UTC midnight of that date. */
export function newYorkDateMs(ms) {
  const wall = newYorkWallClock(ms);
  return wall - (((wall % DAY_MS) + DAY_MS) % DAY_MS);
}

/** The Monday of an instant's New York calendar week, as UTC midnight of that date (weekly candles start there). */
export function newYorkWeekStartMs(ms) {
  const date = newYorkDateMs(ms);
  return date - ((new Date(date).getUTCDay() + 6) % 7) * DAY_MS;
}

/** The fixed offset in hours of a zone written "UTC:N", or null for New York. */
export function fixedZoneOffset(zone) {
  const m = /^UTC:([+-]?\d{1,2})$/.exec(String(zone ?? ''));
  if (!m) return null;
  const hours = Number(m[1]);
  return hours >= -12 && hours <= 14 ? hours : null;
}

/** Wall-clock ms of an instant in a zone (New York with its daylight rules, or a fixed offset). */
export function zoneWallClock(ms, zone) {
  const offset = fixedZoneOffset(zone);
  return offset === null ? newYorkWallClock(ms) : ms + offset * HOUR_MS;
}

export { DAY_MS, HOUR_MS };
