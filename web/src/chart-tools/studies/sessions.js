// Session High/Low: the high and low of each enabled session window per local day. A session
// that began before the first candle seen is never shown, nor one still running at the last.
import { zoneClock } from './local-time.js';
import { clockMinutes, SESSION_WINDOWS } from './range-options.js';

/** The enabled windows of a record's options with their start and end in minutes. */
export function enabledWindows(options) {
  const windows = [];
  SESSION_WINDOWS.forEach((w, index) => {
    if (!options[`${w.id}Enabled`]) return;
    const start = clockMinutes(options[`${w.id}Start`]) ?? clockMinutes(w.start);
    const end = clockMinutes(options[`${w.id}End`]) ?? clockMinutes(w.end);
    windows.push({ index, id: w.id, name: w.name, start, end, overnight: end <= start });
  });
  return windows;
}

/** A fresh state of the study for options and a zone ("America/New_York", "UTC" or "UTC:N"). */
export function sessionState(options, zone) {
  const windows = enabledWindows(options);
  return {
    clock: zoneClock(zone), windows, keep: options.history + 1,
    firstDay: null, firstMinute: 0,
    sessions: windows.map(() => []),
    // The session key of the latest candle in each window, null when it lay outside.
    latest: windows.map(() => null),
  };
}

/** Takes one candle into the state. */
export function consumeSession(state, candle) {
  const { day, minute } = state.clock(candle.time);
  if (state.firstDay === null) {
    state.firstDay = day;
    state.firstMinute = minute;
  }
  state.windows.forEach((w, i) => {
    const inside = w.overnight ? minute >= w.start || minute < w.end : minute >= w.start && minute < w.end;
    if (!inside) {
      state.latest[i] = null;
      return;
    }
    const key = w.overnight && minute < w.end ? day - 1 : day;
    state.latest[i] = key;
    const list = state.sessions[i];
    const current = list[list.length - 1];
    if (current && current.key === key) {
      if (candle.high > current.high) current.high = candle.high;
      if (candle.low < current.low) current.low = candle.low;
      current.end = candle.time + 60;
      return;
    }
    const complete = key > state.firstDay || (key === state.firstDay && state.firstMinute <= w.start);
    list.push({ key, start: candle.time, end: candle.time + 60, high: candle.high, low: candle.low, complete });
    if (list.length > state.keep) list.shift();
  });
}

/** A copy of the state's bounded part, to take a provisional candle without changing the state. */
export const copySessionState = (state) => ({
  ...state,
  sessions: state.sessions.map((list) => list.map((s) => ({ ...s }))),
  latest: [...state.latest],
});

/** The boxes: per window the last `history` complete sessions that are not still running. */
export function sessionItems(state, history) {
  return state.windows.flatMap((w, i) =>
    state.sessions[i]
      .filter((s) => s.complete && s.key !== state.latest[i])
      .slice(-history)
      .map((s) => ({
        start: s.start, end: s.end, high: s.high, low: s.low, plot: 2 * w.index, name: w.name,
        box: true, extension: s.end, window: w.id,
      })));
}
