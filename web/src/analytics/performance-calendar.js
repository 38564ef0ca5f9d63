// "Performance calendar": a Monday-first month grid of days or a year of month tiles, each with its trades and
// the chosen metric (money profit, account return, win rate or trade count) on the initial or running balance.
import { dayNumber, fmtDateISO } from '../lib/index.js';
import { balanceWalk, monthKeyOf } from './month-table.js';

const DAY_MS = 86_400_000;
const dateKeyOf = (record) => (Number.isNaN(dayNumber(record.date)) ? '' : record.date.slice(0, 10));
const toneOf = (value) => (value === null ? 'flat' : value > 0 ? 'profit' : value < 0 ? 'loss' : 'flat');

/**
 * The metric of one day or month. `percent` is the group's own percent figure (a day's compounded percent, a
 * month's sum of its days' percents); money, where the group has it, always wins over it.
 */
function metricOf({ group, balanceBefore }, percent, { metric, balance, initialBalance }) {
  const money = group.pnlCount > 0;
  switch (metric) {
    case 'trades':
      return { value: group.trades, kind: 'count', tone: 'flat' };
    case 'winrate': {
      const rate = (group.wins / group.trades) * 100;
      return { value: rate, kind: 'percent', tone: rate >= 50 ? 'profit' : 'loss' };
    }
    case 'return': {
      const base = balance === 'current' ? balanceBefore : initialBalance;
      const value = money ? (group.pnl / base) * 100 : percent;
      return { value, kind: 'percent', tone: toneOf(value) };
    }
    default: {
      const value = money ? group.pnl : percent;
      return { value, kind: money ? 'money' : 'percent', tone: toneOf(value) };
    }
  }
}

const emptyCell = { trades: 0, value: null, kind: 'none', tone: 'flat' };
const dayPercent = (group) => (group.percentCount > 0 ? group.percent : null);

function cellOf(step, percent, options) {
  return step ? { trades: step.group.trades, ...metricOf(step, percent, options) } : { ...emptyCell };
}

/** The calendar's view before the trader chose one: profit by month, placed by the data. */
export const defaultCalendarView = () => ({ metric: 'profit', balance: 'initial', mode: 'month', year: null, month: null });

/** The month grid: 42 days from the Monday on or before the 1st; days of other months are marked `inMonth` false. */
export function calendarMonth(records, { year, month, metric = 'profit', balance = 'initial', initialBalance = 10000 }) {
  const options = { metric, balance, initialBalance };
  const days = new Map(balanceWalk(records, dateKeyOf, initialBalance).map((step) => [step.group.key, step]));
  const first = Date.UTC(year, month - 1, 1);
  const start = first - ((new Date(first).getUTCDay() + 6) % 7) * DAY_MS;
  const cells = Array.from({ length: 42 }, (_, i) => {
    const t = start + i * DAY_MS;
    const date = fmtDateISO(t);
    const step = days.get(date);
    return {
      date,
      dayOfMonth: new Date(t).getUTCDate(),
      inMonth: new Date(t).getUTCMonth() === month - 1,
      ...cellOf(step, step ? dayPercent(step.group) : null, options),
    };
  });
  return { year, month, hasMoney: records.some((r) => r.pnl !== null), cells };
}

/** The year view: twelve month tiles; a month without money shows the plain sum of its days' percents. */
export function calendarYear(records, { year, metric = 'profit', balance = 'initial', initialBalance = 10000 }) {
  const options = { metric, balance, initialBalance };
  const months = new Map(balanceWalk(records, monthKeyOf, initialBalance).map((step) => [step.group.key, step]));
  const daySums = new Map();
  for (const { group } of balanceWalk(records, dateKeyOf, initialBalance)) {
    const percent = dayPercent(group);
    if (percent === null) continue;
    const key = group.key.slice(0, 7);
    daySums.set(key, (daySums.get(key) ?? 0) + percent);
  }
  const tiles = Array.from({ length: 12 }, (_, i) => {
    const key = `${String(year).padStart(4, '0')}-${String(i + 1).padStart(2, '0')}`;
    const step = months.get(key);
    return { month: i + 1, key, ...cellOf(step, daySums.get(key) ?? null, options) };
  });
  return { year, hasMoney: records.some((r) => r.pnl !== null), months: tiles };
}

/** The calendar's first view: the month of the latest dated record in time order, else of `today` (YYYY-MM-DD). */
export function defaultCalendarPosition(records, today) {
  const latest = [...records].reverse().find((r) => dateKeyOf(r));
  const date = latest ? latest.date : today;
  return { year: Number(date.slice(0, 4)), month: Number(date.slice(5, 7)) };
}

/** The calendar position moved by `delta` months or years (`part` "month" or "year"). */
export function moveCalendarPosition({ year, month }, part, delta) {
  if (part === 'year') return { year: year + delta, month };
  const index = year * 12 + (month - 1) + delta;
  return { year: Math.floor(index / 12), month: (index % 12 + 12) % 12 + 1 };
}
