// The chart's part of a backtest state: the shown timeframe, the replay present, the visible
// range (each also kept per market) and the playback settings; and where a load starts.
import { backtestSessionRange } from '../engine/index.js';
import { PLAYBACK_TIMEFRAMES } from '../../markets/index.js';

const mapOf = (state, name) => (state[name] && typeof state[name] === 'object' && !Array.isArray(state[name]) ? state[name] : {});

/**
 * The members of the state that take the chart's values for the shown market (the state itself is left as it is).
 * The time the chart was opened is written once, when it opens (`openedChanges`), not with every save.
 */
export function chartStateChanges(state, { symbol, timeframe, present, visibleRange }) {
  const changes = {};
  if (timeframe) {
    changes.chartTimeframe = timeframe;
    changes.chartTimeframeBySymbol = { ...mapOf(state, 'chartTimeframeBySymbol'), [symbol]: timeframe };
  }
  if (Number.isFinite(present)) changes.replayCursorTime = present;
  if (visibleRange) {
    changes.visibleRange = { from: visibleRange.from, to: visibleRange.to };
    changes.visibleRangeBySymbol = { ...mapOf(state, 'visibleRangeBySymbol'), [symbol]: { ...changes.visibleRange } };
  }
  return changes;
}

/** The member a chart's opening writes: when it was opened. */
export const openedChanges = (now = Date.now()) => ({ lastOpenedAt: new Date(now).toISOString() });

/** The timeframe a market opens with: its own, else the profile's, else 5m. */
export const savedTimeframe = (state, symbol) => state.chartTimeframeBySymbol?.[symbol] || state.chartTimeframe || '5m';

/** Where a load puts the present (Unix seconds): the saved time clamped into the session, or the start. */
export function loadPresent(state, resetCursor = false) {
  const { start, end } = backtestSessionRange(state);
  const saved = Number(state.replayCursorTime);
  if (resetCursor || !Number.isFinite(saved)) return start;
  return Math.min(end, Math.max(start, saved));
}

/** The playback timeframe (one of the offered ones, else 1m) and speed in ms (else 1000). */
export function playbackSettings(state) {
  const timeframe = PLAYBACK_TIMEFRAMES.includes(state.playbackTimeframe) ? state.playbackTimeframe : '1m';
  const speed = [1000, 500, 200, 100].includes(Number(state.playbackSpeed)) ? Number(state.playbackSpeed) : 1000;
  return { timeframe, speed };
}
