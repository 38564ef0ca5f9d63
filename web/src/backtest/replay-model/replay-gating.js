// The replay of a profile whose history is downloaded in windows: a move forward onto a day some
// market of the profile does not hold yet is refused, a jump beyond the held days asks for them,
// and a replay near the end of the wanted window asks for the next window.
import { dayOfSeconds, extensionTarget, marketCovers } from '../setup/index.js';

export const REPLAY_PAUSED_TEXT = 'Replay paused while selected markets prepare this date. Open Download details for progress.';
export const JUMP_CHECKING_TEXT = 'Checking saved candles for the next session…';
export const JUMP_PREPARING_TEXT = 'Candles for the next session are being prepared. Open Download details for progress.';
export const LATEST_CANDLE_TEXT = 'You have reached the latest available candle.';
export const NO_LATER_CANDLE_TEXT = 'No later candle is available for this jump within the profile dates and skipped-day settings.';
export const NO_LATER_SESSION_TEXT = 'No later configured session is available in this profile data.';
export const JUMP_REFRESH_FAILED = 'Could not refresh saved replay data: ';
export const MARKET_NOT_PREPARED_TEXT = 'This market is not prepared for the replay date yet.';

const windowed = (status) => !!status?.windowed;

/** The first market (of `symbols`) that does not hold the UTC day of `seconds`, or null. */
export function marketMissingDay(status, symbols, seconds) {
  if (!windowed(status) || !Number.isFinite(seconds)) return null;
  const day = dayOfSeconds(seconds);
  return symbols.find((symbol) => !marketCovers(status, symbol, day)) ?? null;
}

/** Whether a move of the present from `fromSeconds` to `toSeconds` is refused: forward onto a day a market lacks. */
export function forwardMoveRefused(status, symbols, fromSeconds, toSeconds) {
  if (!(toSeconds > fromSeconds)) return false;
  return marketMissingDay(status, symbols, toSeconds) !== null;
}

/**
 * What a jump does in a windowed profile: {move: true}; {request: {requestedEnd, symbol}, text}
 * when the destination's day is not held yet (or lies after the loaded candles while more days
 * are wanted); {text} at the end of the data. `destination` is the jump's answer (null when none).
 */
export function windowedJumpOutcome(status, { symbols, shown, destination }) {
  if (!destination) return { text: NO_LATER_SESSION_TEXT };
  const shownFirst = [...new Set([shown, ...symbols].filter(Boolean))];
  const missing = marketMissingDay(status, shownFirst, destination.time);
  if (!destination.unavailable && !missing) return { move: true };
  const day = dayOfSeconds(destination.time);
  const wanted = missing !== null || day > status.requestedEnd || status.requestedEnd < status.endDate;
  if (wanted && day <= status.endDate) return { request: { requestedEnd: day, symbol: missing ?? shown }, text: JUMP_PREPARING_TEXT };
  return { text: destination.atLatest ? LATEST_CANDLE_TEXT : NO_LATER_CANDLE_TEXT };
}

/** The window end to ask for once the replay is within 14 days of the wanted end, or null. */
export const replayExtensionTarget = (status, seconds) =>
  (windowed(status) && Number.isFinite(seconds) ? extensionTarget(status, dayOfSeconds(seconds)) : null);

/**
 * The shown market's preparation before its chart loads: null when it holds the replay day (or
 * the profile is not downloaded in windows), else {requestedEnd} to ask for, with the market first.
 */
export function shownMarketPreparation(status, symbol, seconds) {
  if (!windowed(status) || !status.markets?.[symbol] || !Number.isFinite(seconds)) return null;
  const day = dayOfSeconds(seconds);
  if (marketCovers(status, symbol, day)) return null;
  return { requestedEnd: status.requestedEnd && status.requestedEnd > day ? status.requestedEnd : day };
}

export const INDICATOR_HISTORY_WAITING_TEXT =
  'Indicators are waiting for restored history from the profile start. Resume the profile download in Download details; studies will appear when that history is loaded.';
export const INDICATOR_HISTORY_UNAVAILABLE_TEXT = 'Indicator history is unavailable.';

/**
 * Whether the studies of the chart tools may draw {ready, message}: always without a restore window;
 * with one, only when `symbol` holds one downloaded range from the session start (`startDate`)
 * through the day of the present (`presentSeconds`, null without a chart).
 */
export function indicatorHistoryStatus(status, symbol, { startDate, presentSeconds }) {
  if (!Number.isFinite(presentSeconds)) return { ready: false, message: INDICATOR_HISTORY_UNAVAILABLE_TEXT };
  if (!status?.restoreWindow) return { ready: true, message: '' };
  const day = dayOfSeconds(presentSeconds);
  const ranges = status.markets?.[symbol]?.ranges ?? [];
  const ready = ranges.some((r) => r.from <= startDate && r.to >= day);
  return { ready, message: ready ? '' : INDICATOR_HISTORY_WAITING_TEXT };
}
