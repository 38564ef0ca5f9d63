// Covered day ranges of a market: sorted, merged lists of {from, to} (inclusive UTC days).
import { addDays, isDay } from './days.js';

/** Ranges sorted and merged: a range starting on or before the day after the previous end joins it. */
export function mergeRanges(ranges) {
  const valid = (ranges ?? [])
    .filter((r) => r && isDay(r.from) && isDay(r.to) && r.from <= r.to)
    .map((r) => ({ from: r.from, to: r.to }))
    .sort((a, b) => (a.from < b.from ? -1 : a.from > b.from ? 1 : 0));
  const merged = [];
  for (const r of valid) {
    const last = merged[merged.length - 1];
    if (last && r.from <= addDays(last.to, 1)) {
      if (r.to > last.to) last.to = r.to;
    } else {
      merged.push(r);
    }
  }
  return merged;
}

export const addRange = (ranges, from, to) => mergeRanges([...(ranges ?? []), { from, to }]);

/** Whether one range holds the whole span `from`…`to` (`backtestRangeCovered`). */
export const backtestRangeCovered = (ranges, from, to) =>
  (ranges ?? []).some((r) => r.from <= from && r.to >= to);

/** The range holding `day`, or null. */
export const rangeHolding = (ranges, day) => (ranges ?? []).find((r) => r.from <= day && r.to >= day) ?? null;

/** Ascending days (as `cached_dukascopy_days` answers them) as runs of consecutive days. */
export function runsOfDays(days) {
  const runs = [];
  for (const day of [...(days ?? [])].filter(isDay).sort()) {
    const last = runs[runs.length - 1];
    if (last && day <= addDays(last.to, 1)) {
      if (day > last.to) last.to = day;
    } else {
      runs.push({ from: day, to: day });
    }
  }
  return runs;
}
