// Searches over bars held as [timeMs, open, high, low, close], oldest first.

/** The index of the last bar at or before a time (Unix seconds), or -1 when every bar is later. */
export function lastBarAtOrBefore(bars, seconds) {
  const ms = seconds * 1000;
  let lo = 0;
  let hi = bars.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (bars[mid][0] <= ms) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}
