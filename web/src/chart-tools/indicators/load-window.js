// How much history the study series hold: the chart redoes work for every point a series holds
// whenever its data changes, so they hold the candles from a little left of the view on and load
// more when the view moves left.

// Study series hold the points from this many candles left of the view on, loaded again once the
// view comes within a tenth of that of their first point.
export const LOAD_MARGIN = 1000;
const RELOAD_SLACK = LOAD_MARGIN / 10;

/**
 * The first candle the study series should hold for a view starting at logical `visibleFrom`
 * (null before the chart has a view): `loaded` while it still covers the view with some room,
 * else LOAD_MARGIN candles left of the view (0 at the least, `count` at the most).
 */
export function loadStart(loaded, visibleFrom, count) {
  if (visibleFrom === null) return 0;
  if (loaded !== null && loaded <= count && (loaded === 0 || loaded <= visibleFrom - RELOAD_SLACK)) return loaded;
  return Math.min(count, Math.max(0, Math.floor(visibleFrom) - LOAD_MARGIN));
}
