// Time texts of the backtest chart in its display zone (New York with daylight rules, or a fixed
// offset): the crosshair label, the axis tick marks, the replay clock and the zone's label.
import { fixedZoneOffset, newYorkOffsetMinutes, zoneWallClock } from '../../lib/index.js';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const two = (n) => String(n).padStart(2, '0');
const wall = (seconds, zone) => new Date(zoneWallClock(seconds * 1000, zone));

/** "Mon 05 Jan '26 14:30". */
export function backtestCrosshairLabel(seconds, zone) {
  const d = wall(seconds, zone);
  return `${WEEKDAYS[d.getUTCDay()]} ${two(d.getUTCDate())} ${MONTHS[d.getUTCMonth()]} '${two(d.getUTCFullYear() % 100)} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
}

// The chart's tick mark types: 0 year, 1 month, 2 day of month, 3 time, 4 time with seconds.
/** The axis text of a tick mark. */
export function backtestAxisLabel(seconds, tickMarkType, zone) {
  const d = wall(seconds, zone);
  const hm = `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
  switch (tickMarkType) {
    case 0: return String(d.getUTCFullYear());
    case 1: return MONTHS[d.getUTCMonth()];
    case 2: return String(d.getUTCDate());
    case 4: return `${hm}:${two(d.getUTCSeconds())}`;
    default: return hm;
  }
}

/** "New York (automatic DST)", "UTC", "UTC+2", "UTC-5". */
export function zoneLabel(zone) {
  const offset = fixedZoneOffset(zone);
  if (offset === null) return 'New York (automatic DST)';
  return offset === 0 ? 'UTC' : `UTC${offset > 0 ? '+' : ''}${offset}`;
}

/** The replay clock: "HH:MM:SS UTC-5" (New York's offset at that instant) or the fixed offset's label. */
export function replayClockText(seconds, zone) {
  const d = wall(seconds, zone);
  const time = `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
  const offset = fixedZoneOffset(zone);
  if (offset !== null) return `${time} ${zoneLabel(zone)}`;
  return `${time} UTC${newYorkOffsetMinutes(seconds * 1000) / 60}`;
}
