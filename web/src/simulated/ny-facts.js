// New York facts of an instant and the date, weekday and session rule of a simulated trade: the
// date and weekday of its close, the session of its entry.
import { DAYS, newYorkWallClock } from '../lib/index.js';

const two = (n) => String(n).padStart(2, '0');

/** The trading session of a New York hour: 8 to 16 "New York", 3 to 7 "London", else "Asian". */
export const sessionOfNewYorkHour = (hour) => (hour >= 8 && hour <= 16 ? 'New York' : hour >= 3 && hour <= 7 ? 'London' : 'Asian');

/**
 * {date (YYYY-MM-DD), day (weekday name), session, label ("MM/DD/YYYY HH:MM NY"), dateTime ("YYYY-MM-DDTHH:MM")}
 * of an instant in Unix seconds, on the New York wall clock; null for a time that is not a finite number.
 */
export function backtestNyFacts(seconds) {
  const s = Number(seconds);
  if (seconds === null || seconds === '' || !Number.isFinite(s)) return null;
  const wall = new Date(newYorkWallClock(s * 1000));
  const [y, mo, d, h, mi] = [wall.getUTCFullYear(), two(wall.getUTCMonth() + 1), two(wall.getUTCDate()), wall.getUTCHours(), two(wall.getUTCMinutes())];
  const date = `${y}-${mo}-${d}`;
  return {
    date,
    day: DAYS[(wall.getUTCDay() + 6) % 7],
    session: sessionOfNewYorkHour(h),
    label: `${mo}/${d}/${y} ${two(h)}:${mi} NY`,
    dateTime: `${date}T${two(h)}:${mi}`,
  };
}

/** The journal date, weekday and session of an execution opened at `openedAt` and closed at `closedAt` (Unix seconds). */
export function backtestJournalFacts(openedAt, closedAt) {
  const close = backtestNyFacts(closedAt);
  const entry = backtestNyFacts(openedAt) ?? close;
  return { date: close?.date ?? '', day: close?.day ?? '', session: entry?.session ?? '' };
}
