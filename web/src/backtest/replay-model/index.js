// The backtest replay without the page: the session over the engine, the chart's values in the
// state, the writer and saver of the session, the close's order, the candle memory, the gates of a
// replay downloaded in windows and the jump settings. Nothing here touches the DOM.
export {
  createReplayModel, EXIT_SHOT_TEXTS, OTHER_WINDOW_AHEAD_TEXT, PAUSED_AT_CLOSE_TEXT,
} from './replay-model.js';
export { bindSessionToDocument } from './document-session.js';
export { createBacktestSession, readConversionMarkets } from './session.js';
export { chartStateChanges, loadPresent, playbackSettings, savedTimeframe } from './chart-state.js';
export { createBacktestStateWriter } from './backtest-save.js';
export {
  createSessionSaver, SESSION_NOT_SAVED_TEXT, SESSION_SAVE_FAILED_MESSAGE, sessionSavedText, VIEWPORT_SAVE_DELAY_MS,
} from './session-saver.js';
export { createCloseFlow, SESSION_NOT_SAVED_HEADING } from './close-flow.js';
export { forgetAllCandles, forgetCandles, readRemembered, rememberAppendedCandles } from './candle-memory.js';
export { createDownloadRefresh } from './download-refresh.js';
export {
  JUMP_KEYS, JUMP_LABELS, KEEP_ONE_DAY_TEXT, savedJumpSettings, shownJumpTime, SKIP_DAYS, skipDaysSummary,
} from './jump-settings.js';
export {
  forwardMoveRefused, indicatorHistoryStatus, JUMP_CHECKING_TEXT, JUMP_PREPARING_TEXT, JUMP_REFRESH_FAILED, LATEST_CANDLE_TEXT,
  MARKET_NOT_PREPARED_TEXT, marketMissingDay, NO_LATER_CANDLE_TEXT, NO_LATER_SESSION_TEXT, REPLAY_PAUSED_TEXT, replayExtensionTarget,
  shownMarketPreparation, windowedJumpOutcome,
} from './replay-gating.js';
