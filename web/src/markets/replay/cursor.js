// The replay cursor over one-minute source bars: the step size of playback, where a step lands
// and which source bars a move reveals to the execution engine.
import { lastBarAtOrBefore } from '../bars.js';

/** Source bars one playback step advances: playback minutes over source minutes, at least 1. */
export function replayPlaybackAdvance(playbackMinutes, sourceMinutes) {
  return Math.max(1, Math.round(Math.max(playbackMinutes, sourceMinutes) / sourceMinutes));
}

/** The source cursor after one step, never past the last source bar. */
export const nextReplaySourceCursor = (cursor, advance, length) => Math.min(length - 1, cursor + advance);

/** The index of the last source bar at or before a time (Unix seconds); 0 when all are later. */
export function replaySourceCursorForTime(bars, seconds) {
  return Math.max(0, lastBarAtOrBefore(bars, seconds));
}

/** The source indices a cursor move reveals for execution: those after the old cursor; none going back. */
export function revealedSourceRange(previous, next) {
  if (previous === null || previous === undefined) return { from: 0, to: next, first: true };
  return next > previous ? { from: previous + 1, to: next, first: false } : null;
}
