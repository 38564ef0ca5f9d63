// Weekly and monthly reviews: one week's figures, side-by-side comparisons of weeks or months, the weekly
// reflection lookup, the comparison pickers' selection and the hand-over to the coach.
import {
  dayNumber, fmtDateISO, getMonthsFromTrades, getTradesForMonth, getTradesForWeek, getWeeksFromTrades, weekKeyOfDate,
} from '../lib/index.js';
import { cutText } from '../lib/index.js';
import { computeAvgPercent, computeAvgR, extraStats, journalWinRate, summaryStats } from './statistics.js';

export { getMonthsFromTrades, getTradesForMonth, getTradesForWeek, getWeeksFromTrades, weekKeyOfDate };

const DAY_MS = 86_400_000;
const EMOTION_PREVIEW = 40;

/**
 * A lookup of the trades of a week key, grouping the trades once: a Monday key answers that week's trades in
 * stored order, as `getTradesForWeek` does, without reading every trade again for each week.
 */
export function weekTradesLookup(trades) {
  const weeks = new Map();
  for (const trade of trades || []) {
    const key = weekKeyOfDate(trade?.date);
    if (!key) continue;
    if (!weeks.has(key)) weeks.set(key, []);
    weeks.get(key).push(trade);
  }
  return (key) => (weekKeyOfDate(key) === key ? weeks.get(key) || [] : getTradesForWeek(key, trades));
}

// A label depends on its key alone and formatting one costs far more than a lookup, so each is made once.
const weekLabels = new Map();

/** "Jul 1, 2024 — Jul 7, 2024" for the week holding the key's date; '' for a key that is not a date. */
export function weekLabel(key) {
  if (!weekLabels.has(key)) weekLabels.set(key, getWeeksFromTrades([{ date: key }])[0]?.label ?? '');
  return weekLabels.get(key);
}

/** "July 2024" for a month key; '' for a key that is not a month. */
export const monthLabel = (key) => getMonthsFromTrades([{ date: `${key}-01` }])[0]?.label ?? '';

/**
 * The reflection stored for a week: under its Monday key, else, when that key holds none, under the day after
 * (the key a journal written west of UTC stored); null when neither holds one.
 */
export function findWeeklyReflection(reflections, weekKey) {
  if (!reflections || typeof reflections !== 'object') return null;
  const stored = (key) => (Object.hasOwn(reflections, key) && typeof reflections[key] === 'string' ? reflections[key] : null);
  const own = stored(weekKey);
  if (own !== null) return own;
  const monday = dayNumber(weekKey);
  return Number.isNaN(monday) ? null : stored(fmtDateISO(monday + DAY_MS));
}

/** Week keys (Mondays) of every week that has a stored reflection, in either key form. */
export function reflectedWeekKeys(reflections) {
  const keys = new Set();
  for (const key of Object.keys(reflections || {})) {
    const week = weekKeyOfDate(key);
    if (week && findWeeklyReflection(reflections, week)) keys.add(week);
  }
  return [...keys].sort();
}

/** Trades newest first: by date, ties in reverse stored order. */
function newestFirst(trades) {
  return [...trades].reverse().sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

/** "By Pair": one row per pair with its trades, wins and losses, most trades first. */
export function pairBreakdown(trades) {
  const rows = new Map();
  for (const trade of trades) {
    if (!trade.pair) continue;
    const row = rows.get(trade.pair) || { pair: trade.pair, trades: 0, wins: 0, losses: 0 };
    row.trades += 1;
    if (trade.result === 'Win') row.wins += 1;
    if (trade.result === 'Loss') row.losses += 1;
    rows.set(trade.pair, row);
  }
  return [...rows.values()].sort((a, b) => b.trades - a.trades || (a.pair < b.pair ? -1 : a.pair > b.pair ? 1 : 0));
}

/** "Emotions": each trade with an emotion, its own pair ("?" without one) and the first 40 characters. */
export function emotionRows(trades) {
  return trades
    .filter((t) => typeof t.emotion === 'string' && t.emotion.trim())
    .map((t) => {
      const text = t.emotion.trim();
      const cut = cutText(text, EMOTION_PREVIEW);
      return { pair: t.pair || '?', text: cut.length < text.length ? `${cut}…` : cut };
    });
}

/** Everything the single-week review shows for one week key. */
export function weekReview(trades, weekKey) {
  const week = getTradesForWeek(weekKey, trades);
  return {
    key: weekKey,
    label: weekLabel(weekKey),
    trades: week,
    newestFirst: newestFirst(week),
    breakEvens: week.filter((t) => t.result === 'Break even').length,
    summary: summaryStats(week),
    extra: extraStats(week),
    byPair: pairBreakdown(week),
    emotions: emotionRows(week),
  };
}

/** Which review shows: two or more months win over two or more weeks, else the single week. */
export function reviewMode({ selectedWeeks = [], selectedMonths = [] } = {}) {
  if (selectedMonths.length >= 2) return 'months';
  if (selectedWeeks.length >= 2) return 'weeks';
  return 'single';
}

/** One period's side-by-side figures: trades, W / L / BE, win rate and the R and percent sums (null when none counts). */
export function periodFigures(trades) {
  const count = (result) => trades.filter((t) => t.result === result).length;
  const totals = { w: count('Win'), l: count('Loss'), be: count('Break even') };
  return {
    trades: trades.length,
    wins: totals.w,
    losses: totals.l,
    breakEvens: totals.be,
    winRate: journalWinRate(totals),
    totalR: computeAvgR(trades)?.sum ?? null,
    totalPercent: computeAvgPercent(trades)?.sum ?? null,
  };
}

function comparison(keys, tradesOf, labelOf) {
  const periods = keys.map((key) => {
    const list = tradesOf(key);
    return { key, label: labelOf(key), trades: list, figures: periodFigures(list) };
  });
  const all = [...new Set(periods.flatMap((p) => p.trades))];
  return { periods, combined: { periods: keys.length, trades: all, summary: summaryStats(all), extra: extraStats(all) } };
}

/** The week comparison in the chosen order, with the combined figures of all chosen weeks. */
export const compareWeeks = (trades, keys) => comparison(keys, weekTradesLookup(trades), weekLabel);

/** The month comparison in the chosen order, with the combined figures of all chosen months. */
export const compareMonths = (trades, keys) => comparison(keys, (key) => getTradesForMonth(key, trades), monthLabel);

/** A picker's working selection after a box changed: checked keys are appended, unchecked ones removed. */
export function toggleCompareDraft(draft, key, checked) {
  const rest = draft.filter((k) => k !== key);
  return checked ? [...rest, key] : rest;
}

/** "Select All" / "Deselect All": empty when every listed key is chosen, else every listed key. */
export function toggleSelectAllDraft(draft, listedKeys) {
  return listedKeys.every((k) => draft.includes(k)) ? [] : [...listedKeys];
}

/** A comparison needs two or more keys. */
export const canConfirmCompare = (draft) => draft.length >= 2;

/** The coach hand-over for one week: the pending context and the question sent for it. */
export function weekHandOver(key) {
  return {
    context: { type: 'single', key },
    question: `Analyze my trades for the week of ${key} — what patterns do you see and what should I improve?`,
  };
}

function compareQuestion(plural, singular, labels) {
  return `Compare my trades across these ${plural}: ${labels.join('; ')} — what changed, which ${singular} performed best and why, and what patterns or trends do you see across them?`;
}

/** The coach hand-over for a week comparison. */
export function weeksCompareHandOver(keys) {
  return { context: { type: 'compare', keys: [...keys] }, question: compareQuestion('weeks', 'week', keys.map(weekLabel)) };
}

/** The coach hand-over for a month comparison. */
export function monthsCompareHandOver(keys) {
  return { context: { type: 'compare', keys: [...keys] }, question: compareQuestion('months', 'month', keys.map(monthLabel)) };
}
