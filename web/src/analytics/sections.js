// The figures of the analytics page's sections, computed from records in time order: profit and loss, the
// return series, R:R cards, winners and losers, sides, sessions, hours, weekdays and trade frequency.
import { DAYS, newYorkHour } from '../lib/index.js';
import { dayNumber } from '../lib/index.js';
import { analyticsGroup, analyticsStreak, compoundPercent, groupValue } from './analytics-records.js';

const DAY_MS = 86_400_000;
const percentsOf = (records) => records.map((r) => r.percent).filter((p) => p !== null);
const hasMoney = (r) => r.pnl !== null;
const mean = (values) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : null);
const maxOf = (values) => (values.length ? Math.max(...values) : null);
const minOf = (values) => (values.length ? Math.min(...values) : null);
const byKey = (a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

/** Compounded percent of the records that carry one, or null when none does. */
export function accountReturn(records) {
  const percents = percentsOf(records);
  return percents.length ? compoundPercent(percents) : null;
}

/** "Profit and loss": total P/L (money when every record has money, else the compounded percent), return, win rate. */
export function profitAndLoss(records) {
  const wins = records.filter((r) => r.result === 'Win').length;
  const allMoney = records.length > 0 && records.every(hasMoney);
  const compounded = accountReturn(records);
  return {
    totalPnl: allMoney
      ? { kind: 'money', value: records.reduce((sum, r) => sum + r.pnl, 0) }
      : { kind: 'percent', value: compounded },
    accountReturn: compounded,
    winRate: records.length ? (wins / records.length) * 100 : null,
    totalTrades: records.length,
    breakEvenTrades: records.filter((r) => r.result === 'Break even').length,
  };
}

/** Up to `count` indexes spread evenly over `length` points, first and last included. */
export function evenTickIndexes(length, count = 6) {
  if (length <= count) return Array.from({ length }, (_, i) => i);
  return [...new Set(Array.from({ length: count }, (_, i) => Math.round((i * (length - 1)) / (count - 1))))];
}

/**
 * The cumulative return chart: money mode (cumulative P/L) when any record has money, else percent mode
 * (compounded return) when any has a percent, else none. Points start at 0; with a starting balance in money
 * mode each point carries the account balance. Ticks are evenly spread points; they show the time of day when
 * every record is on one date and has an entry time.
 */
export function returnSeries(records, { startingBalance = null } = {}) {
  const mode = records.some(hasMoney) ? 'money' : records.some((r) => r.percent !== null) ? 'percent' : 'none';
  if (mode === 'none') return { mode, points: [], ticks: [], tickKind: 'date' };
  const withBalance = mode === 'money' && Number.isFinite(startingBalance);
  const point = (record, tradeValue, cumulative) => ({
    record,
    tradeValue,
    cumulative,
    ...(withBalance ? { balance: startingBalance + cumulative } : {}),
  });
  const points = [point(null, null, 0)];
  let cumulative = 0;
  for (const record of records) {
    const tradeValue = mode === 'money' ? record.pnl : record.percent;
    if (tradeValue !== null) {
      cumulative = mode === 'money' ? cumulative + tradeValue : compoundPercent([cumulative, tradeValue]);
    }
    points.push(point(record, tradeValue, cumulative));
  }
  const oneDay = records.length > 0 && records.every((r) => r.date && r.date === records[0].date);
  const tickKind = oneDay && records.every((r) => r.entryTime !== null) ? 'time' : 'date';
  return { mode, points, ticks: evenTickIndexes(points.length), tickKind };
}

/** The R:R cards; "Could Have Profit/BE" counts the losing records whose ideal R reached the threshold. */
export function rrSummary(records, threshold) {
  const rs = records.map((r) => r.r).filter((r) => r !== null);
  const ideals = records.map((r) => r.idealR).filter((r) => r !== null);
  const couldHave = records.filter((r) => r.result === 'Loss' && r.idealR !== null && r.idealR >= threshold);
  return {
    averageRR: mean(rs),
    maxRR: maxOf(rs),
    idealAverageRR: mean(ideals),
    maxIdealRR: maxOf(ideals),
    couldHaveProfit: couldHave.length,
    couldHaveMaxIdealRR: maxOf(couldHave.map((r) => r.idealR)),
  };
}

function resultSummary(records, result) {
  const list = records.filter((r) => r.result === result);
  const money = list.length > 0 && list.every(hasMoney);
  const values = money ? list.map((r) => r.pnl) : percentsOf(list);
  const streak = analyticsStreak(records, result);
  return {
    count: list.length,
    kind: money ? 'money' : 'percent',
    extreme: result === 'Win' ? maxOf(values) : minOf(values),
    average: mean(values),
    averageDuration: mean(list.map((r) => r.duration).filter((d) => d !== null)),
    maxConsecutive: streak.max,
    avgConsecutive: streak.avg,
  };
}

/** "Winners and Losers": count, best win or worst loss, average, average duration and streaks of each. */
export function winnersAndLosers(records) {
  return { winners: resultSummary(records, 'Win'), losers: resultSummary(records, 'Loss') };
}

/** "Performance by side": trades, wins, win rate and share of the Buy/Sell donut for each side. */
export function sideBreakdown(records) {
  const side = (name) => {
    const list = records.filter((r) => r.side === name);
    const wins = list.filter((r) => r.result === 'Win').length;
    return { trades: list.length, wins, winRate: list.length ? (wins / list.length) * 100 : null };
  };
  const buy = side('Buy');
  const sell = side('Sell');
  const total = buy.trades + sell.trades;
  const share = (s) => (total ? (s.trades / total) * 100 : null);
  return { total, buy: { ...buy, share: share(buy) }, sell: { ...sell, share: share(sell) } };
}

function tableRow(group) {
  const { kind, value } = groupValue(group);
  return {
    key: group.key,
    trades: group.trades,
    wins: group.wins,
    winRate: (group.wins / group.trades) * 100,
    avgRR: group.rCount ? group.rSum / group.rCount : null,
    profit: value,
    profitKind: kind,
  };
}

/** "Performance by session": one row per session, sorted by name. */
export function sessionTable(records) {
  return analyticsGroup(records, (r) => r.session).sort(byKey).map(tableRow);
}

/** The New York hour of an instant (Unix seconds) as "HH:00", or "Unknown". */
export function nyHourKey(seconds) {
  const hour = seconds === null ? NaN : newYorkHour(seconds * 1000);
  return Number.isNaN(hour) ? 'Unknown' : `${String(hour).padStart(2, '0')}:00`;
}

/** "Performance by time": groups by the New York hour of entry, sorted by key. */
export function timeGroups(records) {
  return analyticsGroup(records, (r) => nyHourKey(r.entryTime)).sort(byKey).map(tableRow);
}

/** "Performance by day": the weekdays Monday to Sunday that have records. */
export function dayGroups(records) {
  const groups = analyticsGroup(records.filter((r) => DAYS.includes(r.day)), (r) => r.day);
  return DAYS.map((day) => groups.find((g) => g.key === day)).filter(Boolean).map(tableRow);
}

/** Bars for grouped rows: height max(2, |value| ÷ m × 42) per cent of the track, m the largest |value| (at least 1). */
export function barChart(rows) {
  const m = Math.max(1, ...rows.map((row) => Math.abs(row.profit ?? 0)));
  return rows.map((row) => ({
    key: row.key,
    value: row.profit,
    kind: row.profitKind,
    height: Math.max(2, (Math.abs(row.profit ?? 0) / m) * 42),
  }));
}

/** "Average trades frequency": per active day, per week and per month over the inclusive span of dates. */
export function tradeFrequency(records) {
  const days = records.map((r) => dayNumber(r.date)).filter((d) => !Number.isNaN(d));
  const activeDays = new Set(days).size;
  const span = days.length ? Math.max(1, Math.round((days[days.length - 1] - days[0]) / DAY_MS) + 1) : 1;
  const n = records.length;
  return {
    perActiveDay: activeDays ? n / activeDays : null,
    perWeek: n / Math.max(1, span / 7),
    perMonth: n / Math.max(1, span / 30.4375),
    spanDays: span,
  };
}
