// Date helpers of the journal: weeks and months of trades by calendar date, display forms, wall-clock conversion.
// Functions over trades take the list they work on.
import { newYorkTimeToUtc } from './new-york-time.js';

export const MONTH_NAMES = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

const DAY_MS = 86_400_000;
const NEW_YORK = 'America/New_York';
const pad2 = (n) => String(n).padStart(2, '0');

/** A moment moved back to the Monday of its local week (Sunday belongs to the week before), time of day kept. */
export function getMonday(moment) {
  const d = new Date(moment);
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
  return d;
}

/** A moment's UTC date as YYYY-MM-DD. */
export function fmtDateISO(moment) {
  const d = new Date(moment);
  return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

/** A moment's local date in US English short form ("Jul 1, 2024"). */
export function fmtDisplay(moment) {
  return new Date(moment).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

// A trade's date is a calendar day, not an instant: grouping works on the day's own number so the
// week and month of a trade are the same in every time zone.

/** The calendar day of a YYYY-MM-DD text (a longer text is read by its first ten characters) as UTC midnight, or NaN. */
export function dayNumber(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(typeof text === 'string' ? text : '');
  if (!m) return NaN;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const t = Date.UTC(y, mo - 1, d);
  const back = new Date(t);
  return back.getUTCMonth() === mo - 1 && back.getUTCDate() === d ? t : NaN;
}

/** Whether a text is exactly a real calendar day "YYYY-MM-DD". */
export const isDayText = (text) => /^\d{4}-\d{2}-\d{2}$/.test(typeof text === 'string' ? text : '') && !Number.isNaN(dayNumber(text));

export const INVALID_RANGE_MESSAGE = 'Choose valid dates; the end date must be on or after the start.';

/** What is wrong with a date range chosen in a dialog ('' when nothing is): an end given that is no real day, or an end before the start. */
export function dateRangeProblem(from, to) {
  if ((from && !isDayText(from)) || (to && !isDayText(to)) || (from && to && to < from)) return INVALID_RANGE_MESSAGE;
  return '';
}

const dayKeyOf = (t) => fmtDateISO(t);

// One formatter for every label: making one per call costs far more than the formatting.
const displayDay = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' });
const fmtDisplayDay = (t) => displayDay.format(t);

/** The Monday (YYYY-MM-DD) of the week holding a trade's calendar day, or '' for a date that does not parse. */
export function weekKeyOfDate(text) {
  const t = dayNumber(text);
  if (Number.isNaN(t)) return '';
  return dayKeyOf(t - ((new Date(t).getUTCDay() + 6) % 7) * DAY_MS);
}

/** The distinct weeks of the trades, newest first: {key: Monday, label: "Mon — Sun"}. */
export function getWeeksFromTrades(trades = []) {
  const weeks = new Map();
  for (const trade of trades || []) {
    const key = weekKeyOfDate(trade && trade.date);
    if (!key || weeks.has(key)) continue;
    const monday = dayNumber(key);
    weeks.set(key, { key, label: `${fmtDisplayDay(monday)} — ${fmtDisplayDay(monday + 6 * DAY_MS)}` });
  }
  return [...weeks.values()].sort((a, b) => (a.key < b.key ? 1 : a.key > b.key ? -1 : 0));
}

/** The trades whose calendar day lies in the seven days from the week key on; nothing for an empty key. */
export function getTradesForWeek(weekKey, trades = []) {
  const start = dayNumber(weekKey);
  if (!weekKey || Number.isNaN(start)) return [];
  const end = start + 6 * DAY_MS;
  return (trades || []).filter((trade) => {
    const t = dayNumber(trade && trade.date);
    return t >= start && t <= end;
  });
}

/** The distinct months (YYYY-MM) of the trades' calendar days, newest first, labelled "July 2024". */
export function getMonthsFromTrades(trades = []) {
  const months = new Map();
  for (const trade of trades || []) {
    if (Number.isNaN(dayNumber(trade && trade.date))) continue;
    const key = trade.date.slice(0, 7);
    if (!months.has(key)) {
      months.set(key, { key, label: `${MONTH_NAMES[Number(key.slice(5, 7)) - 1]} ${key.slice(0, 4)}` });
    }
  }
  return [...months.values()].sort((a, b) => (a.key < b.key ? 1 : a.key > b.key ? -1 : 0));
}

/** The trades whose date text begins with the month key. */
export function getTradesForMonth(monthKey, trades = []) {
  const key = String(monthKey ?? '');
  return (trades || []).filter((trade) => typeof trade?.date === 'string' && trade.date.startsWith(key));
}

const AI_DATE = new Intl.DateTimeFormat('en-US', { month: 'long', day: 'numeric', year: 'numeric', timeZone: 'UTC' });

/** A YYYY-MM-DD text in US English long form ("July 1, 2024"); other text as "Date <text>"; nothing as "Undated". */
export function formatTradeDateForAI(text) {
  const t = dayNumber(text);
  if (typeof text === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(text) && !Number.isNaN(t)) return AI_DATE.format(new Date(t));
  return text ? `Date ${text}` : 'Undated';
}

/** A trade's position (from 1) among the trades of the same date, in list order; 1 when not found. */
export function dailyTradeNumber(trade, trades = []) {
  const sameDay = (trades || []).filter((t) => t && t.date === trade?.date);
  const index = sameDay.findIndex((t) => t === trade || (t.id !== undefined && t.id === trade?.id));
  return index < 0 ? 1 : index + 1;
}

/** "July 1, 2024 — Trade #2 (EURUSD Long)": the label that AI prompts use for a trade. */
export function aiTradeLabel(trade, trades = []) {
  const base = `${formatTradeDateForAI(trade?.date)} — Trade #${dailyTradeNumber(trade, trades)}`;
  const extra = [trade?.pair, trade?.direction].filter(Boolean).join(' ');
  return extra ? `${base} (${extra})` : base;
}

/**
 * Labels of trades as `aiTradeLabel` writes them: the daily numbers are counted in one pass, each label is
 * written when first asked for (`get(trade)`), each date formatted once.
 */
export function aiTradeLabels(trades) {
  const numbers = new Map();
  const perDate = new Map();
  for (const t of trades) {
    if (!t) continue;
    const n = (perDate.get(t.date) ?? 0) + 1;
    perDate.set(t.date, n);
    numbers.set(t, n);
  }
  const dates = new Map();
  const labels = new Map();
  return {
    get(t) {
      if (labels.has(t)) return labels.get(t);
      const n = numbers.get(t);
      if (n === undefined) return undefined;
      if (!dates.has(t.date)) dates.set(t.date, formatTradeDateForAI(t.date));
      const extra = [t.pair, t.direction].filter(Boolean).join(' ');
      const base = `${dates.get(t.date)} — Trade #${n}`;
      const label = extra ? `${base} (${extra})` : base;
      labels.set(t, label);
      return label;
    },
  };
}

const WALL_CLOCK =
  /^(\d{4})[./-](\d{1,2})[./-](\d{1,2})[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/;

/** The parts of an accepted wall-clock text, or null. */
export function parseWallClock(text) {
  const m = WALL_CLOCK.exec(String(text ?? '').trim());
  if (!m) return null;
  const parts = {
    year: Number(m[1]), month: Number(m[2]), day: Number(m[3]),
    hour: Number(m[4]), minute: Number(m[5]), second: Number(m[6] || 0),
    millisecond: m[7] ? Number(m[7].padEnd(3, '0')) : 0,
  };
  const day = new Date(Date.UTC(parts.year, parts.month - 1, parts.day));
  const valid =
    parts.month >= 1 && parts.month <= 12 && day.getUTCDate() === parts.day &&
    parts.hour <= 23 && parts.minute <= 59 && parts.second <= 59;
  return valid ? parts : null;
}

const zoneFormatters = new Map();

function zoneFormatter(zone) {
  let f = zoneFormatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23',
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
    });
    zoneFormatters.set(zone, f);
  }
  return f;
}

/** The wall clock of an instant in a zone, written as if it were UTC. */
function wallClockAsUtc(instant, zone) {
  const p = {};
  for (const { type, value } of zoneFormatter(zone).formatToParts(new Date(instant))) p[type] = Number(value);
  return Date.UTC(p.year, p.month - 1, p.day, p.hour % 24, p.minute, p.second);
}

/** The instant whose wall clock in `zone` reads `text`; NaN when the text or the zone is not understood. */
export function zonedTimeToUtc(text, zone) {
  const parts = parseWallClock(text);
  if (!parts) return NaN;
  // New York by its daylight rules, without a time-zone database lookup; the same instants.
  if (zone === NEW_YORK) {
    return newYorkTimeToUtc(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second) + parts.millisecond;
  }
  const target = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute, parts.second);
  let guess = target;
  try {
    // Three corrections settle every offset change; in a skipped hour they still end on one instant.
    for (let i = 0; i < 3; i += 1) guess += target - wallClockAsUtc(guess, zone);
  } catch {
    return NaN;
  }
  return guess + parts.millisecond;
}
