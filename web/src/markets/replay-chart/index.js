// The replay chart on the page: the chart over its source bars, its drawing surface, settings,
// time labels, playback, jumps and readout, and the trade editor's inline replay built from them.
export { chartThemeColours } from './chart-theme.js';
export {
  colourWithOpacity, defaultReplayChartSettings, displayZoneOf, LINE_STYLES, loadReplayChartSettings, onlyGridChanged,
  replayChartAppearance, replayChartSettingsScope, replayGridOptions, REPLAY_TIMEZONES, storeReplayChartSettings,
} from './chart-settings.js';
export { mountChartSurface, zonedTimeScale } from './chart-surface.js';
export { CUSTOM_INTERVAL_UNITS, customIntervalResult, INTERVAL_FORMAT_TEXT, timeframeMenuGroups } from './custom-timeframes.js';
export {
  applyInlineReplayTimeframe, changeInlineReplayTimeframe, destroyReplayChart, drawTradeLevels, inlineReplayState,
  jumpInlineReplayToExit, openDukascopyTradeReplay, openSavedBacktestReplay, reattachInlineReplay, registerReplayTradeLevels,
  registerTradeChartSurface, resetInlineReplayView, showAllInlineReplay, startInlineReplay, stepInlineReplay,
  toggleInlineReplay, toggleInlineReplayFullscreen,
} from './inline-replay.js';
export {
  JUMP_UNAVAILABLE_TEXT, NEW_YORK_ZONE, noLaterJumpText, parseTime, replayJumpDestination, ruleOf, ruleTargets,
} from './jumps.js';
export { inlineReplayActions } from './inline-replay-actions.js';
export { createPlayback, PLAYBACK_SPEEDS, PLAYBACK_TIMEFRAMES } from './playback.js';
export { createReadout, READOUT_HINT, replayReadoutText } from './readout.js';
export { createReplayChart } from './replay-chart.js';
export { readWithSurface } from './surface-while-reading.js';
export { backtestAxisLabel, backtestCrosshairLabel, fillZoneTickWeights, replayClockText, zoneLabel } from './time-labels.js';
export { TRADE_REPLAY_HOST_ID, tradeReplayPanelMarkup, updateDukascopyReplayAvailability } from './trade-replay-panel.js';
export {
  cachedReplayRanges, customTimeframeError, entryAtOnDate, entryBarIndex, INLINE_QUICK_TIMEFRAMES, inlinePlaybackChoices,
  isSimulatedBacktestTrade, newYorkDateTimeLocal, newYorkLocalMs, referenceReadoutText, referenceZoomRange,
  replayAxisTimeLabel, replayDisplayTimeLabel, savedTradeReplayWindow, TRADE_REPLAY_TEXTS, tradeEntryDateTimeValue,
  tradeReplayAvailability, tradeReplayMarket, tradeReplayReadWindow,
} from './trade-replay.js';
