// Markets and replay, below the features that share them: the market table (groups, quote
// currencies, feed codes), price formats, packed bars, the host's candle reads, the replay's pure
// logic (timeframes, buckets, aggregation, cursor, window, views) and the replay chart with the
// trade editor's inline replay, whose buttons this room registers (install).
import { registerActions } from '../app/index.js';
import { inlineReplayActions } from './replay-chart/index.js';

export { firstBarAtOrAfterMs, lastBarAtOrBefore, PackedBars } from './bars.js';
export { chartToolsLayer, registerChartToolsAttach } from './chart-tools-layer.js';
export {
  appendNewerBars, isDukascopyTradableMinute, isUsableDukascopyReplayCandle, readM1Candles, readReplayBars, replayReadArgs,
  usableBarsReader, usableReplayBars,
} from './candles.js';
export {
  conversionNeeds, conversionPairs, feedCode, isCurrencyPair, marketCode, marketOf, quoteCurrency, unconvertibleMarket,
} from './markets.js';
export { chartPriceFormat, formatPrice, pricePrecision } from './price-format.js';
export { engineId, isEngineId, ledgerEntry } from './session-records.js';
export {
  aggregateReplayBars, aggregateReplayBarsToCursor, backtestAppendCapacity, backtestWindowTarget, canBuildReplayTimeframe,
  ChartTimeline, ensureTimeframeView, nextReplaySourceCursor, planBacktestRender, planBacktestWindowShift,
  planTimeframeChangeView, replayAggregationSpec, replayBucketKey, replayInterval, replayPlaybackAdvance,
  replaySourceCursorForTime, REPLAY_TIMEFRAMES, revealedSourceRange, sortReplayTimeframes,
} from './replay/index.js';
export {
  applyInlineReplayTimeframe, backtestAxisLabel, backtestCrosshairLabel, cachedReplayRanges, changeInlineReplayTimeframe,
  chartThemeColours, colourWithOpacity, createPlayback, createReadout, createReplayChart, CUSTOM_INTERVAL_UNITS,
  customIntervalResult, customTimeframeError, defaultReplayChartSettings, destroyReplayChart, displayZoneOf,
  drawTradeLevels, entryAtOnDate, entryBarIndex, fillZoneTickWeights, INLINE_QUICK_TIMEFRAMES, inlinePlaybackChoices,
  inlineReplayState, INTERVAL_FORMAT_TEXT, isSimulatedBacktestTrade, jumpInlineReplayToExit, JUMP_UNAVAILABLE_TEXT,
  LINE_STYLES, loadReplayChartSettings, mountChartSurface, NEW_YORK_ZONE, newYorkDateTimeLocal, newYorkLocalMs,
  noLaterJumpText, onlyGridChanged, openDukascopyTradeReplay, openSavedBacktestReplay, parseTime, PLAYBACK_SPEEDS,
  PLAYBACK_TIMEFRAMES, reattachInlineReplay, READOUT_HINT, readWithSurface, referenceReadoutText, referenceZoomRange,
  registerReplayTradeLevels, registerTradeChartSurface, replayAxisTimeLabel, replayChartAppearance,
  replayChartSettingsScope, replayClockText, replayDisplayTimeLabel, replayGridOptions, replayJumpDestination,
  replayReadoutText, REPLAY_TIMEZONES, resetInlineReplayView, ruleOf, ruleTargets, savedTradeReplayWindow,
  showAllInlineReplay, startInlineReplay, stepInlineReplay, storeReplayChartSettings, timeframeMenuGroups,
  toggleInlineReplay, toggleInlineReplayFullscreen, TRADE_REPLAY_HOST_ID, TRADE_REPLAY_TEXTS, tradeEntryDateTimeValue,
  tradeReplayAvailability, tradeReplayMarket, tradeReplayPanelMarkup, tradeReplayReadWindow,
  updateDukascopyReplayAvailability, zonedTimeScale, zoneLabel,
} from './replay-chart/index.js';

/** Registers the inline replay's buttons: the replay that draws them answers them. */
export function install() {
  registerActions(inlineReplayActions);
}
