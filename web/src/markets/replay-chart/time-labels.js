// Time texts of the backtest chart in its display zone (New York with daylight rules, or a fixed
// offset): the crosshair label, the axis tick marks and where they fall, the replay clock and the
// zone's label.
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

// The chart library's tick mark weights: a bar that begins a year, month or day, else the longest
// intraday period (12 h … 1 s) it begins.
const WEIGHT = { year: 70, month: 60, day: 50 };
const INTRADAY_WEIGHTS = [
  [12 * 3_600_000, 33], [6 * 3_600_000, 32], [3 * 3_600_000, 31], [3_600_000, 30],
  [1_800_000, 22], [300_000, 21], [60_000, 20], [1000, 10],
];

/** The tick mark weight of a bar at wall-clock ms `current` after one at `previous` (zone wall clocks read as UTC). */
export function wallClockWeight(current, previous) {
  const a = new Date(current);
  const b = new Date(previous);
  if (a.getUTCFullYear() !== b.getUTCFullYear()) return WEIGHT.year;
  if (a.getUTCMonth() !== b.getUTCMonth()) return WEIGHT.month;
  if (a.getUTCDate() !== b.getUTCDate()) return WEIGHT.day;
  for (const [period, weight] of INTRADAY_WEIGHTS) if (Math.floor(current / period) !== Math.floor(previous / period)) return weight;
  return 0;
}

/**
 * Weighs the chart's time points (`originalTime` in Unix seconds) from `startIndex` on by the
 * display zone's calendar, as the library does by UTC's: the day marks fall where the zone's day
 * begins (New York's midnight, not 19:00 of the day before). The first point, with nothing before
 * it, is weighed against a point one average gap earlier.
 */
export function fillZoneTickWeights(points, startIndex, zone) {
  if (!points.length) return;
  const wallOf = (seconds) => zoneWallClock(seconds * 1000, zone);
  let previous = startIndex > 0 ? wallOf(Number(points[startIndex - 1].originalTime)) : null;
  for (let i = startIndex; i < points.length; i += 1) {
    const current = wallOf(Number(points[i].originalTime));
    if (previous !== null) points[i].timeWeight = wallClockWeight(current, previous);
    previous = current;
  }
  if (startIndex === 0 && points.length > 1) {
    const first = Number(points[0].originalTime);
    const gap = Math.ceil((Number(points.at(-1).originalTime) - first) / (points.length - 1));
    points[0].timeWeight = wallClockWeight(wallOf(first), wallOf(first - gap));
  }
}
