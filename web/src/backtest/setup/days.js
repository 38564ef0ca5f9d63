// UTC calendar days as "YYYY-MM-DD" texts: validation, arithmetic and the latest usable day.
// Texts of this form compare in date order, so plain `<` and `>` order them.

const DAY_MS = 86_400_000;
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/** UTC midnight of a valid "YYYY-MM-DD" text in ms, or NaN (also for dates like 2023-02-30). */
export function dayMs(day) {
  const m = DAY_TEXT.exec(typeof day === 'string' ? day : '');
  if (!m) return NaN;
  const t = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return new Date(t).toISOString().slice(0, 10) === day ? t : NaN;
}

export const isDay = (day) => Number.isFinite(dayMs(day));

/** The UTC day of an instant in ms. */
export const dayOfMs = (ms) => new Date(ms).toISOString().slice(0, 10);

/** The UTC day of Unix seconds. */
export const dayOfSeconds = (seconds) => dayOfMs(seconds * 1000);

export const addDays = (day, n) => dayOfMs(dayMs(day) + n * DAY_MS);

/** Whole days from `from` to `to` (negative when `to` is earlier). */
export const daysBetween = (from, to) => Math.round((dayMs(to) - dayMs(from)) / DAY_MS);

/** 0 Sunday … 6 Saturday. */
export const weekday = (day) => new Date(dayMs(day)).getUTCDay();

export const isWeekend = (day) => weekday(day) === 0 || weekday(day) === 6;

export const minDay = (a, b) => (a <= b ? a : b);
export const maxDay = (a, b) => (a >= b ? a : b);

/** The last completed UTC day at `nowMs`: yesterday, UTC. */
export const latestUsableDay = (nowMs) => addDays(dayOfMs(nowMs), -1);
