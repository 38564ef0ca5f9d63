// The replay chart's pure logic: timeframes, New York buckets, aggregation, the replay cursor,
// the rendered window and the per-timeframe views.
export { canBuildReplayTimeframe, REPLAY_TIMEFRAMES, replayInterval, sortReplayTimeframes } from './timeframes.js';
export { replayAggregationSpec, replayBucketKey } from './buckets.js';
export { aggregateReplayBars, aggregateReplayBarsToCursor } from './aggregate.js';
export {
  nextReplaySourceCursor, replayPlaybackAdvance, replaySourceCursorForTime, revealedSourceRange,
} from './cursor.js';
export {
  backtestAppendCapacity, backtestWindowTarget, planBacktestRender, planBacktestWindowShift, planTimeframeChangeView,
} from './window.js';
export { ChartTimeline, ensureTimeframeView } from './views.js';
