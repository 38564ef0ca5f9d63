// Bar times of a pane and the position of any time among them. A drawing keeps times; its bar
// position (a logical index, fractional between bars) is derived here every time, so a timeframe
// switch or older history put in front never moves it.

/**
 * Index of the last item whose time (`timeOf(item)`, the item itself by default) is ≤ t in the
 * sorted `items`; −1 when t lies before the first.
 */
export function lastAtOrBefore(items, t, timeOf = (item) => item) {
  let lo = 0;
  let hi = items.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (timeOf(items[mid]) <= t) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/**
 * The time index of `times` (sorted Unix seconds) with the nominal bar length `interval` seconds:
 * `toLogical(t)` is exact on a bar, interpolated between two bars (a weekend gap too), extrapolated
 * by `interval` after the last bar and before the first; `toTime` is its inverse.
 */
export function createTimeIndex(times, interval) {
  const n = times.length;
  const step = interval > 0 ? interval : 60;
  const toLogical = (t) => {
    if (!n) return Number.NaN;
    if (t >= times[n - 1]) return n - 1 + (t - times[n - 1]) / step;
    if (t <= times[0]) return (t - times[0]) / step;
    const i = lastAtOrBefore(times, t);
    return times[i] === t ? i : i + (t - times[i]) / (times[i + 1] - times[i]);
  };
  const toTime = (logical) => {
    if (!n || !Number.isFinite(logical)) return Number.NaN;
    if (logical >= n - 1) return times[n - 1] + (logical - (n - 1)) * step;
    if (logical <= 0) return times[0] + logical * step;
    const i = Math.floor(logical);
    const f = logical - i;
    return f === 0 ? times[i] : times[i] + f * (times[i + 1] - times[i]);
  };
  return { size: n, interval: step, times, toLogical, toTime, first: n ? times[0] : null, last: n ? times[n - 1] : null };
}

/**
 * The last time up to which `next` places every time where `previous` did: the previous last bar
 * when `next` holds the same bars with more after them (a replay step), the same bar times (the
 * last bar's values changed) or the same index; null when any position moved (other bars, another
 * first bar or bar length). After that time `previous` extrapolated where `next` may have a bar.
 */
export function agreesUpTo(previous, next) {
  if (previous === next) return Infinity;
  if (!previous?.size || !next?.size || previous.interval !== next.interval || next.size < previous.size) return null;
  for (let i = previous.size - 1; i >= 0; i -= 1) if (previous.times[i] !== next.times[i]) return null;
  return next.size === previous.size ? Infinity : previous.last;
}
