// Backtesting: the execution engine, the per-market set-up and staged downloads, the profile
// creator with its downloads, and the backtest workspace over the replay chart (markets/).
import { installCreator } from './creator/index.js';
import { installCharts } from './workspace/index.js';

export { backtestInstrumentSpec, conversionRate, pairRatesFromMemory } from './engine/index.js';
export {
  backtestDownloadKey, backtestProfileCommission, createdBacktestFields, createDownloadQueue,
  defaultMarketAssumptions, forgetMarketCoverage, historyFromOf, latestUsableDay, marketCosts, marketCovers,
  stampStatus, windowedStatusFor,
} from './setup/index.js';
export { downloadBusy, downloadStatusOf, markBacktestDataDeleted } from './creator/index.js';
export {
  backtestCandleMemory, backtestWorkspaceParts, backtestWorkspaceState, CHARTS_VIEW, chartsTabMarkup, flushBacktestSession,
  JOURNAL_CHARTS_TEXT, POSITION_CLOSED_EVENT, readBacktestConversionMarkets, refreshBacktestPanels,
} from './workspace/index.js';
export { chartTrading } from './tools/index.js';

export function install() {
  installCreator();
  installCharts();
}
export { EXIT_SCREENSHOT_EVENT } from './workspace/index.js';
export { clearBacktestCandleMemory } from './workspace/index.js';
