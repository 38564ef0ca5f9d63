// Backtest profile set-up and staged downloads: the pure rules and the download queue.
export { dayOfSeconds, latestUsableDay } from './days.js';
export {
  applyProgressToStatus, backtestDownloadKey, coveredThrough, forgetMarketCoverage, isConversionDownload,
  marketCovers, stampStatus, statusStays,
} from './download-status.js';
export {
  candleReadArgs, extendedStatus, extensionTarget, olderProfileStaging, pollWanted, windowedStatusFor,
} from './queue-plan.js';
export { downloadQuitParticipant } from './download-quit.js';
export { createDownloadQueue } from './queue-runner.js';
export {
  addMarket, assumptionsError, BALANCE_PRESETS, createdBacktestFields, creationError, defaultBacktestDraft,
  defaultMarketAssumptions, draftChanged, draftSnapshot, editedBacktestFields, editError, editExtends, HISTORY_START,
  historyFromOf, LEVERAGE_CHOICES, MAX_MARKETS, periodNote, pickerFocusAfterKey, profileDraftKey, quantityUnitLine,
  randomStart, rangeSummary, readDraft, restoredBacktestDraft, sessionEndOf, updatedAssumptionsFields,
  windowedBacktestState,
} from './profile-setup.js';
export { backtestProfileCommission, createProfileSetupHooks, marketCosts, profileMarketCosts } from './cost-wrappers.js';
export {
  backtestDownloadStatusText, creationRowText, downloadDetailsLines, downloadIndicatorLabel, historicalDataText,
  marketPickerText, profileDownloadSummary, replayDownloadLabel, stagedDownloadName,
} from './status-text.js';
export {
  createMainDownloadRequester, DOWNLOAD_PAUSE_EVENT, DOWNLOAD_RESUME_EVENT, DOWNLOAD_STATUS_EVENT, REQUEST_ACK_EVENT,
  WINDOW_REQUEST_EVENT,
} from './window-requests.js';
