// The session settings of the replay jumps: the four jump times shown in the display zone for
// the replay date, the starred quick buttons and the weekdays the next-day jump skips.
import { zoneWallClock } from '../../lib/index.js';
import { NEW_YORK_ZONE, parseTime, ruleOf, ruleTargets } from '../../markets/index.js';

export const JUMP_KEYS = ['asian', 'london', 'newYork', 'day'];
export const JUMP_LABELS = { asian: 'Asian Session', london: 'London Session', newYork: 'New York Session', day: 'Next Day' };
const SETTING_OF = { asian: 'asianJump', london: 'londonJump', newYork: 'newYorkJump', day: 'nextDayJump' };
// Monday first, as the dialog lists them; 0 is Sunday.
export const SKIP_DAYS = [[1, 'Monday'], [2, 'Tuesday'], [3, 'Wednesday'], [4, 'Thursday'], [5, 'Friday'], [6, 'Saturday'], [0, 'Sunday']];
export const KEEP_ONE_DAY_TEXT = 'Keep at least one day available.';

const two = (n) => String(n).padStart(2, '0');

/** A jump's time as the dialog shows it: its rule on the replay date, written in the display zone. */
export function shownJumpTime(key, settings, presentSeconds) {
  const rule = ruleOf(key, settings);
  const display = settings?.timezone ?? NEW_YORK_ZONE;
  if (rule.zone === display) return rule.time;
  const instant = ruleTargets(rule, presentSeconds * 1000)[0];
  const wall = new Date(zoneWallClock(instant, display));
  return `${two(wall.getUTCHours())}:${two(wall.getUTCMinutes())}`;
}

/** "No days skipped", "1 day skipped", "2 days skipped". */
export const skipDaysSummary = (days) =>
  (days.length ? `${days.length} day${days.length === 1 ? '' : 's'} skipped` : 'No days skipped');

/**
 * The settings after the dialog's save, or {error}. `times` and `shown` map jump keys to the texts
 * typed and the texts first shown; a changed valid time becomes a rule in the display zone.
 */
export function savedJumpSettings(settings, { times, shown, favorites, skipWeekdays }) {
  const skip = [...new Set(skipWeekdays.map(Number))].filter((d) => Number.isInteger(d) && d >= 0 && d <= 6);
  if (skip.length >= 7) return { error: KEEP_ONE_DAY_TEXT };
  const next = { ...settings, skipWeekdays: skip.sort((a, b) => a - b), jumpRules: { ...(settings.jumpRules ?? {}) } };
  const display = settings.timezone ?? NEW_YORK_ZONE;
  for (const key of JUMP_KEYS) {
    const typed = String(times[key] ?? '').trim();
    if (parseTime(typed) && typed !== shown[key]) next.jumpRules[key] = { time: typed, timezone: display };
    next[SETTING_OF[key]] = ruleOf(key, next).time;
  }
  next.jumpFavorites = [...new Set(favorites)].filter((key) => JUMP_KEYS.includes(key));
  return { settings: next };
}
