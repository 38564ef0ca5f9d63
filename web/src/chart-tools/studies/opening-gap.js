// Opening Gap: the jump between the last price before the daily break and the first one after
// it, both within two hours of their scheduled New York times. Missing trading days and other
// holes are never bridged.
import { NEW_YORK, weekdayOf, zoneClock } from './local-time.js';
import { clockMinutes } from './range-options.js';

const FRIDAY = 5;
const SATURDAY = 6;
const SUNDAY = 0;
const FRIDAY_CLOSE_MINUTE = 17 * 60;
const MAX_DISTANCE = 120;

/** `openingGapState`: a fresh state for the study's options. */
export function openingGapState(options) {
  return {
    clock: zoneClock(NEW_YORK), history: options.history,
    close: clockMinutes(options.closeTime) ?? clockMinutes('17:00'),
    open: clockMinutes(options.openTime) ?? clockMinutes('18:00'),
    previous: null, gaps: [],
  };
}

/** `consumeOpeningGap`: takes one candle into the state. */
export function consumeOpeningGap(state, candle) {
  const { day, minute } = state.clock(candle.time);
  const previous = state.previous;
  state.previous = { time: candle.time, close: candle.close, day, minute };
  if (!previous || candle.time - previous.time <= 60 || state.close === state.open) return;
  const closeDistance = state.close - previous.minute;
  const openDistance = minute - state.open;
  const expectedDay = previous.day + (state.open <= state.close ? 1 : 0);
  const weekend = weekdayOf(previous.day) === FRIDAY && day === previous.day + 2 && weekdayOf(day) === SUNDAY;
  const regular = day === expectedDay && weekdayOf(previous.day) !== SATURDAY && weekdayOf(day) !== SATURDAY &&
    !(weekdayOf(day) === FRIDAY && minute >= FRIDAY_CLOSE_MINUTE);
  const within = (d) => d >= 0 && d <= MAX_DISTANCE;
  const prices = Number.isFinite(previous.close) && Number.isFinite(candle.open) && previous.close !== candle.open;
  if (!(regular || weekend) || !within(closeDistance) || !within(openDistance) || !prices) return;
  state.gaps.push({
    start: candle.time, end: candle.time + 60,
    high: Math.max(previous.close, candle.open), low: Math.min(previous.close, candle.open),
    previousClose: previous.close, openingPrice: candle.open,
  });
  if (state.gaps.length > state.history) state.gaps.shift();
}

export const copyOpeningGapState = (state) => ({
  ...state, previous: state.previous && { ...state.previous }, gaps: [...state.gaps],
});

export const openingGapItems = (state) =>
  state.gaps.map((g) => ({ ...g, plot: 0, name: 'Opening Gap', gap: true }));
