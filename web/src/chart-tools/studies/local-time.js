// Local time parts of instants in the zones the range studies use: New York with its daylight
// rules, UTC, or a fixed offset written "UTC:N". The offset is looked up once per UTC hour (no
// zone changes its offset inside one), so a year of minutes costs a few thousand look-ups.
import { fixedZoneOffset, HOUR_MS, newYorkOffsetMinutes } from '../../lib/index.js';

export const NEW_YORK = 'America/New_York';

/** 0 for Sunday to 6 for Saturday, of a day number (days since 1970-01-01, a Thursday). */
export const weekdayOf = (day) => (((day + 4) % 7) + 7) % 7;

/** A function of a time's UTC hour (its start in ms), looked up once per run of times in one hour. */
export function perHour(lookUp) {
  let hour = NaN;
  let value;
  return (seconds) => {
    const h = Math.floor(seconds / 3600);
    if (h !== hour) {
      hour = h;
      value = lookUp(h * HOUR_MS);
    }
    return value;
  };
}

/**
 * A clock of a zone: `clock(seconds)` answers { day (local date as days since 1970-01-01),
 * minute (local hours × 60 + minutes) } in one object it reuses, so read it before the next call.
 */
export function zoneClock(zone) {
  const fixed = zone === 'UTC' ? 0 : fixedZoneOffset(zone);
  const offsetOf = perHour((ms) => (fixed === null ? newYorkOffsetMinutes(ms) * 60 : fixed * 3600));
  const parts = { day: 0, minute: 0 };
  return (seconds) => {
    const local = seconds + offsetOf(seconds);
    parts.day = Math.floor(local / 86_400);
    parts.minute = Math.floor((local - parts.day * 86_400) / 60);
    return parts;
  };
}
