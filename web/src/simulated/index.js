// Simulated trades in the journal: every full close of a backtest position becomes a journal trade with
// its execution record, chart capture and OHLC evidence; the panels that show them; the what-if target scenario.
export { backtestJournalFacts, backtestNyFacts } from './ny-facts.js';
export {
  backtestClosedToJournalTrade, backtestEvidenceDefaults, reconcileBacktestJournalTrades, repairBacktestEntrySessions,
} from './journal-trade.js';
export {
  BASE_UNCERTAINTY, buildEvidence, evidenceRange, evidenceTimeframes, NO_CANDLES_ERROR, NO_TIMEFRAME_ERROR,
} from './evidence.js';
export {
  calculateRrScenario, engineCommissions, priceRrOutcome, readTargetR, simulateAnalyticsRrTrade, withScenarioPercents,
} from './what-if.js';
export {
  backtestAiFrames, backtestEvidencePanelMarkup, closedTradesMarkup, deleteClosedQuestionMarkup,
  simulatedSummaryMarkup,
} from './panels.js';
export { installSimulatedTrades as install } from './feature.js';
export {
  isValidEntryEvidence, timezoneWarning, withConfirmedEntryEvidence,
  withCorrectedEntryEvidence, withoutEntryEvidence,
} from './entry-evidence.js';
export { TRADER_MEMORY_CHANGED_EVENT } from './entry-panel.js';
export { marketUpdateMessage, marketUpdateTradeDate } from './market-panel.js';
export { backtestRrOutcomes, rrScenarioSignature, scenarioComparison, scenarioRecordOf } from './what-if-panel.js';
export { isSimulatedBacktestTrade } from './journal-trade.js';
