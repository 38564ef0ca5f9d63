// The next segment of a market: at most seven days, never a day already held, and the order in
// which a profile's markets are served.
import { addDays, minDay } from './days.js';
import { rangeHolding } from './ranges.js';

/** Longest download of one request, in days: a market moved to the front waits at most one segment. */
export const SEGMENT_DAYS = 7;

/**
 * The next {from, to} a market needs so that one range runs from `historyFrom` through
 * `requestedEnd`, or null when it already does. It starts the day after the range holding
 * `historyFrom` and stops before the next range already held.
 */
export function nextSegment(ranges, historyFrom, requestedEnd) {
  const held = rangeHolding(ranges, historyFrom);
  const from = held ? addDays(held.to, 1) : historyFrom;
  if (from > requestedEnd) return null;
  let to = minDay(addDays(from, SEGMENT_DAYS - 1), requestedEnd);
  const following = (ranges ?? []).find((r) => r.from > from);
  if (following) to = minDay(to, addDays(following.from, -1));
  return { from, to };
}

/**
 * Symbols in recent-first order (`ordered`): up to two of the most recently used markets that
 * are among them, then the rest in their order, without repeats.
 */
export function recentFirst(symbols, recentMarkets = []) {
  const own = [...new Set(symbols ?? [])];
  const front = (recentMarkets ?? []).filter((s) => own.includes(s)).slice(0, 2);
  return [...new Set([...front, ...own])];
}

/** The order a queue serves markets in: the status priority, then recent-first, only the profile's markets. */
export function serviceOrder(status, recentMarkets = []) {
  const own = status?.symbols ?? [];
  return [...new Set([...(status?.priority ?? []), ...recentFirst(own, recentMarkets)])].filter((s) => own.includes(s));
}

/** The priority with `symbol` moved to the front. */
export const prioritize = (priority, symbol) => [symbol, ...(priority ?? []).filter((s) => s !== symbol)];
