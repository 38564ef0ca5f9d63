// The journal's filters: checked values per category (alternatives within a category, categories combined),
// the starred-only switch, the dialog's choices and the active count on the "Filters" button.
import { DAYS, RESULTS, SESSIONS } from '../lib/index.js';

export const JOURNAL_FILTER_CATEGORIES = ['pair', 'result', 'direction', 'day', 'session'];
export const DIRECTIONS = ['Long', 'Short'];

/** Filters with nothing checked. */
export const emptyJournalFilters = () => ({ pair: [], result: [], direction: [], day: [], session: [], starred: false });

/** The filters with one value checked or unchecked in a category (unknown categories change nothing). */
export function withFilterOption(filters, category, value, checked) {
  if (!JOURNAL_FILTER_CATEGORIES.includes(category)) return filters;
  const current = Array.isArray(filters[category]) ? filters[category] : [];
  const without = current.filter((v) => v !== value);
  return { ...filters, [category]: checked ? [...without, value] : without };
}

/** The filters with the starred-only switch set. */
export const withStarredFilter = (filters, checked) => ({ ...filters, starred: Boolean(checked) });

/** Checked values over all categories, plus one for the star filter and one for a date filter. */
export function countActiveJournalFilters(filters, { dateFilter = '' } = {}) {
  let n = 0;
  for (const category of JOURNAL_FILTER_CATEGORIES) n += Array.isArray(filters?.[category]) ? filters[category].length : 0;
  if (filters?.starred) n += 1;
  if (dateFilter) n += 1;
  return n;
}

/** The "Filters" button's label: the count in brackets when above zero. */
export const journalFiltersButtonLabel = (count) => (count > 0 ? `Filters (${count})` : 'Filters');

/** Whether a trade passes every active category and the star filter. */
export function tradeMatchesJournalFilters(trade, filters) {
  for (const category of JOURNAL_FILTER_CATEGORIES) {
    const checked = filters?.[category];
    if (Array.isArray(checked) && checked.length && !checked.includes(trade?.[category])) return false;
  }
  return !filters?.starred || trade?.starred === true;
}

/** Whether a trade's date lies in the date filter: one day, or a range with both ends inclusive; undated trades fall out. */
export function tradeMatchesDateFilter(trade, from, to) {
  if (!from) return true;
  const date = typeof trade?.date === 'string' ? trade.date : '';
  if (!date) return false;
  return to ? date >= from && date <= to : date === from;
}

/**
 * The dialog's groups: "Pair" (distinct pairs of the trades, only when there are any), "Result", "Direction",
 * "Day", "Session" (only when the session field is on), each value with whether it is checked.
 */
export function journalFilterGroups(trades, filters, { showSession = true } = {}) {
  const pairs = [...new Set((trades || []).map((t) => (typeof t?.pair === 'string' ? t.pair.trim() : '')).filter(Boolean))].sort();
  const group = (category, title, values) => ({
    category, title, options: values.map((value) => ({ value, checked: (filters?.[category] || []).includes(value) })),
  });
  return [
    pairs.length ? group('pair', 'Pair', pairs) : null,
    group('result', 'Result', RESULTS),
    group('direction', 'Direction', DIRECTIONS),
    group('day', 'Day', DAYS),
    showSession ? group('session', 'Session', SESSIONS) : null,
  ].filter(Boolean);
}
