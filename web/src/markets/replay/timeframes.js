// Replay timeframes: the offered list, the text syntax ("5m", "2h", "1D", "1W", "3M"), which
// timeframes a source can build and their order.

export const REPLAY_TIMEFRAMES = ['1m', '2m', '3m', '5m', '10m', '15m', '30m', '45m', '1h', '2h', '3h', '4h', '1D', '1W', '1M', '3M'];

const UNITS = {
  m: { suffix: 'm', label: 'min', minutes: 1, kind: 'fixed' },
  h: { suffix: 'h', label: 'hour', minutes: 60, kind: 'fixed' },
  H: { suffix: 'h', label: 'hour', minutes: 60, kind: 'fixed' },
  d: { suffix: 'D', label: 'day', minutes: 1440, kind: 'day' },
  D: { suffix: 'D', label: 'day', minutes: 1440, kind: 'day' },
  w: { suffix: 'W', label: 'week', minutes: 10080, kind: 'week' },
  W: { suffix: 'W', label: 'week', minutes: 10080, kind: 'week' },
  M: { suffix: 'M', label: 'month', minutes: 43200, kind: 'month' },
};

/** {value, label, minutes, kind, n} of a timeframe text, or null when it is no timeframe. */
export function replayInterval(text) {
  const m = /^\s*(\d+)\s*([A-Za-z])\s*$/.exec(String(text ?? ''));
  if (!m) return null;
  const n = Number(m[1]);
  const unit = UNITS[m[2]];
  if (!unit || !Number.isSafeInteger(n) || n < 1) return null;
  return { value: `${n}${unit.suffix}`, label: `${n} ${unit.label}`, minutes: n * unit.minutes, kind: unit.kind, n };
}

/** Whether a timeframe can be built from a source of the given timeframe. */
export function canBuildReplayTimeframe(target, source) {
  const t = replayInterval(target);
  const s = replayInterval(source);
  if (!t || !s || t.minutes < s.minutes) return false;
  return t.kind !== 'fixed' || t.minutes % s.minutes === 0;
}

/** Timeframe texts ordered by their length in minutes, then by text. */
export function sortReplayTimeframes(list) {
  const minutes = (v) => replayInterval(v)?.minutes ?? Infinity;
  return [...list].sort((a, b) => minutes(a) - minutes(b) || (a < b ? -1 : a > b ? 1 : 0));
}
