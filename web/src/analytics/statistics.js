// The journal's statistics cards: result classes, the one reader of R and percent texts, win rates by
// weekday, session and direction, and the R and percent totals.
import { DAYS, readTypedNumber, SESSIONS } from '../lib/index.js';

export const EXECUTED_RESULTS = ['Win', 'Loss', 'Break even'];
export const DIRECTIONS = ['Long', 'Short'];

/** Whether a result counts as an executed trade; "Review" and an empty result never do. */
export const isExecuted = (result) => EXECUTED_RESULTS.includes(result);

/**
 * The first number of an R or percent text ("+1.5R" → 1.5, "2.5% (0.5R)" → 2.5, "−0,5%" → -0.5), or null,
 * also for a number the editor would not take ("1,500R"). Every figure of the journal reads R and percent
 * texts through this one function; the editor checks them with the same reader (`readTypedNumber`).
 */
export const parseRValue = (text) => readTypedNumber(text).value;

/** Win rate in whole percent: wins ÷ (wins + losses + break-evens), 0 without an executed trade. */
export function journalWinRate({ w, l, be }) {
  const executed = w + l + be;
  return executed ? Math.round((w / executed) * 100) : 0;
}

function countByValue(trades, values, valueOf) {
  const stats = Object.fromEntries(values.map((v) => [v, { w: 0, l: 0, be: 0, t: 0 }]));
  for (const trade of trades || []) {
    const key = valueOf(trade);
    if (typeof key !== 'string' || !Object.hasOwn(stats, key)) continue;
    const s = stats[key];
    s.t += 1;
    if (trade.result === 'Win') s.w += 1;
    else if (trade.result === 'Loss') s.l += 1;
    else if (trade.result === 'Break even') s.be += 1;
  }
  return stats;
}

/** Per weekday of `DAYS`: wins, losses, break-evens and every trade carrying that weekday. */
export const computeDayOfWeekStats = (trades) => countByValue(trades, DAYS, (t) => t?.day);
/** Per session of `SESSIONS`, counted as for weekdays. */
export const computeSessionStats = (trades) => countByValue(trades, SESSIONS, (t) => t?.session);
/** Per direction (Long, Short), counted as for weekdays. */
export const computeDirectionStats = (trades) => countByValue(trades, DIRECTIONS, (t) => t?.direction);

function sumOfExecuted(trades, field) {
  let sum = 0;
  let count = 0;
  for (const trade of trades || []) {
    if (!isExecuted(trade?.result)) continue;
    const value = parseRValue(trade[field]);
    if (value === null) continue;
    sum += value;
    count += 1;
  }
  return count ? { sum, count, avg: sum / count } : null;
}

/** Sum, count and average of the executed trades' R values; null when none has one. */
export const computeAvgR = (trades) => sumOfExecuted(trades, 'rMultiple');
/** Sum, count and average of the executed trades' percent values; null when none has one. */
export const computeAvgPercent = (trades) => sumOfExecuted(trades, 'percentGain');

/** The rows of a breakdown card: every value with at least one trade, its win rate and its trade count. */
function breakdownRows(stats) {
  return Object.entries(stats)
    .filter(([, s]) => s.t > 0)
    .map(([name, s]) => ({ name, winRate: journalWinRate(s), trades: s.t, ...s }));
}

/** The first statistics grid: totals and win rate, then the weekday and session breakdowns. */
export function summaryStats(trades) {
  const list = trades || [];
  const count = (result) => list.filter((t) => t?.result === result).length;
  const totals = { w: count('Win'), l: count('Loss'), be: count('Break even') };
  return {
    total: list.length,
    wins: totals.w,
    losses: totals.l,
    breakEvens: totals.be,
    winRate: journalWinRate(totals),
    byDay: breakdownRows(computeDayOfWeekStats(list)),
    bySession: breakdownRows(computeSessionStats(list)),
  };
}

/** The second statistics grid: the direction breakdown and the R and percent totals (null when nothing counts). */
export function extraStats(trades) {
  return {
    byDirection: breakdownRows(computeDirectionStats(trades)),
    totalR: computeAvgR(trades),
    totalPercent: computeAvgPercent(trades),
  };
}
