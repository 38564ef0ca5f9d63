// How much history the study series hold: the chart redoes work for every point a series holds
// whenever its data changes (every replay step), so they hold the candles from a little left of
// the view on and load again when the view comes near their first point or has left it far behind.
// The studies are still calculated over all candles, so the values at the view's left edge are the
// same whatever the series hold.

// Study series hold the points from this many candles left of the view on, loaded again once the
// view comes within a tenth of that of their first point, or has moved more than three times
// that right of it.
export const LOAD_MARGIN = 50;
const RELOAD_SLACK = LOAD_MARGIN / 10;
const HELD_LEFT_LIMIT = 3 * LOAD_MARGIN;

/**
 * The first candle the study series should hold for a view starting at logical `visibleFrom`
 * (null before the chart has a view): `loaded` while it still covers the view with some room
 * and not too much, else LOAD_MARGIN candles left of the view (0 at the least, `count` at the most).
 */
export function loadStart(loaded, visibleFrom, count) {
  if (visibleFrom === null) return 0;
  const covers = loaded === 0 || loaded <= visibleFrom - RELOAD_SLACK;
  if (loaded !== null && loaded <= count && covers && visibleFrom - loaded <= HELD_LEFT_LIMIT) return loaded;
  return Math.min(count, Math.max(0, Math.floor(visibleFrom) - LOAD_MARGIN));
}
