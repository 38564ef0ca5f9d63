// Timeframes a backtest profile adds to the offered ones: the custom interval dialog's checks and
// the timeframe menu's groups (minutes, hours, days, weeks, months) with the profile's own ones.
import { canBuildReplayTimeframe, REPLAY_TIMEFRAMES, replayInterval, sortReplayTimeframes } from '../replay/index.js';

export const CUSTOM_INTERVAL_UNITS = [['m', 'Minutes'], ['h', 'Hours'], ['D', 'Days'], ['W', 'Weeks'], ['M', 'Months'], ['range', 'Range']];
export const RANGE_UNAVAILABLE_TEXT = 'Range candles need tick-by-tick source data and are unavailable for Dukascopy M1 history.';
export const DUPLICATE_INTERVAL_TEXT = 'This interval already exists.';
export const POSITIVE_NUMBER_TEXT = 'Enter a positive whole number.';
export const INTERVAL_FORMAT_TEXT = 'Use a format like 8h, 90m, 2D, 2W, or 3M.';
export const notBuildableText = (source) => `This interval cannot be built from the current source (${source}).`;

/** A profile's custom timeframes that are timeframes, written as the menu writes them, once each. */
export function profileCustomTimeframes(state) {
  const list = Array.isArray(state?.customTimeframes) ? state.customTimeframes : [];
  const values = list.map((text) => replayInterval(text)?.value).filter(Boolean);
  return [...new Set(values)];
}

/** {value} of an accepted custom interval of `number` and `unit`, or {error} with the reason. */
export function customIntervalResult({ number, unit, state, source = '1m' }) {
  if (unit === 'range') return { error: RANGE_UNAVAILABLE_TEXT };
  const digits = String(number ?? '').trim();
  if (!/^\d+$/.test(digits) || !/[1-9]/.test(digits)) return { error: POSITIVE_NUMBER_TEXT };
  const interval = CUSTOM_INTERVAL_UNITS.some(([u]) => u === unit) ? replayInterval(`${digits}${unit}`) : null;
  if (!interval) return { error: INTERVAL_FORMAT_TEXT };
  if (REPLAY_TIMEFRAMES.includes(interval.value) || profileCustomTimeframes(state).includes(interval.value)) {
    return { error: DUPLICATE_INTERVAL_TEXT };
  }
  if (!canBuildReplayTimeframe(interval.value, source)) return { error: notBuildableText(source) };
  return { value: interval.value };
}

const GROUPS = [['m', 'Minutes'], ['h', 'Hours'], ['D', 'Days'], ['W', 'Weeks'], ['M', 'Months']];

/** The timeframe menu: [{label, values}] per unit, the offered and the profile's timeframes in order. */
export function timeframeMenuGroups(state, selected = null) {
  const extra = selected && replayInterval(selected) ? [replayInterval(selected).value] : [];
  const all = sortReplayTimeframes([...new Set([...REPLAY_TIMEFRAMES, ...profileCustomTimeframes(state), ...extra])]);
  return GROUPS.map(([suffix, label]) => ({ label, values: all.filter((value) => value.endsWith(suffix)) }))
    .filter((group) => group.values.length);
}
