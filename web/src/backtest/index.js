// Backtesting: the execution engine, the replay chart's logic, the per-market set-up and staged
// downloads, the market table the three share, the profile creator with its downloads, and the
// replay chart with the backtest workspace.
import { installCreator } from './creator/index.js';
import { installCharts } from './chart/index.js';

export { backtestInstrumentSpec, conversionRate, engineId, ledgerEntry, pairRatesFromMemory } from './engine/index.js';
export {
  chartPriceFormat, feedCode, formatPrice, lastBarAtOrBefore, marketCode, PackedBars, pricePrecision, REPLAY_TIMEFRAMES, replayAggregationSpec, replayBucketKey, replayInterval,
} from '../markets/index.js';
export {
  backtestDownloadKey, backtestProfileCommission, createdBacktestFields, createDownloadQueue,
  defaultMarketAssumptions, forgetMarketCoverage, historyFromOf, latestUsableDay, marketCosts, marketCovers,
  stampStatus, windowedStatusFor,
} from './setup/index.js';
export { downloadBusy, downloadStatusOf, markBacktestDataDeleted } from './creator/index.js';
export {
  backtestCandleMemory, backtestWorkspaceParts, backtestWorkspaceState, CHARTS_VIEW, chartsTabMarkup,
  createReplayChart, destroyReplayChart, entryAtOnDate, flushBacktestSession, inlineReplayState,
  isUsableDukascopyReplayCandle, JOURNAL_CHARTS_TEXT, mountChartSurface, POSITION_CLOSED_EVENT, reattachInlineReplay,
  readWithSurface, refreshBacktestPanels, registerTradeChartSurface, replayReadArgs, tradeEntryDateTimeValue, tradeReplayPanelMarkup,
  updateDukascopyReplayAvailability, usableReplayBars,
} from './chart/index.js';
export { chartTrading, registerChartToolsAttach } from './tools/index.js';

export function install() {
  installCreator();
  installCharts();
}
export { EXIT_SCREENSHOT_EVENT } from './chart/index.js';
export { clearBacktestCandleMemory } from './chart/index.js';
export { readM1Candles, readReplayBars } from './chart/index.js';
export { drawTradeLevels } from './chart/index.js';
export { registerReplayTradeLevels } from './chart/index.js';
