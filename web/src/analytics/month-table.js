// "Performance by month" and the running balance that it and the performance calendar share.
import { analyticsGroup, compoundPercent } from './analytics-records.js';

const byKey = (a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
/** A record's month key "YYYY-MM", or '' without a date. */
export const monthKeyOf = (record) => (/^\d{4}-\d{2}/.test(record.date) ? record.date.slice(0, 7) : '');

/** The balance the page starts from: the backtest starting balance, else 10000; at least 1. */
export function analyticsInitialBalance(startingBalance) {
  const n = typeof startingBalance === 'number' && Number.isFinite(startingBalance) ? startingBalance : 10000;
  return Math.max(1, n);
}

/**
 * Groups of dated records in key order, each with the balance before it: the balance starts at the initial
 * balance and moves through the groups in order, adding a group's P/L, or, for a group without money,
 * multiplying by 1 + its compounded percent / 100.
 */
export function balanceWalk(records, keyOf, initialBalance) {
  const groups = analyticsGroup(records.filter((r) => keyOf(r)), keyOf).sort(byKey);
  let balance = initialBalance;
  return groups.map((group) => {
    const before = balance;
    if (group.pnlCount > 0) balance += group.pnl;
    else if (group.percentCount > 0) balance *= 1 + group.percent / 100;
    return { group, balanceBefore: before };
  });
}

/**
 * A month's value in percent. "session": its compounded percent. "overall": for a month with money its P/L
 * over the initial balance (or, under "current", the running balance before it) × 100, else its compounded
 * percent. Null when the month holds neither.
 */
function monthValue({ group, balanceBefore }, gain, balance, initialBalance) {
  const percent = group.percentCount > 0 ? group.percent : null;
  if (gain !== 'overall' || group.pnlCount === 0) return percent;
  const base = balance === 'current' ? balanceBefore : initialBalance;
  return (group.pnl / base) * 100;
}

const compoundOrNull = (values) => {
  const present = values.filter((v) => v !== null);
  return present.length ? compoundPercent(present) : null;
};

/**
 * The month table: one row per year (ascending) with twelve month values (null where empty) and the year's
 * compounded YTD; the Total row compounds each month column over the years and, as its last cell, all months.
 */
export function monthTable(records, { gain = 'session', balance = 'initial', initialBalance = 10000 } = {}) {
  const walk = balanceWalk(records, monthKeyOf, initialBalance);
  const rows = new Map();
  const all = [];
  for (const step of walk) {
    const year = Number(step.group.key.slice(0, 4));
    const month = Number(step.group.key.slice(5, 7));
    if (!rows.has(year)) rows.set(year, { year, months: Array(12).fill(null) });
    const value = monthValue(step, gain, balance, initialBalance);
    rows.get(year).months[month - 1] = value;
    all.push(value);
  }
  const years = [...rows.values()].map((row) => ({ ...row, ytd: compoundOrNull(row.months) }));
  const columns = Array.from({ length: 12 }, (_, i) => compoundOrNull(years.map((row) => row.months[i])));
  return { years, total: { months: columns, value: compoundOrNull(all) } };
}
