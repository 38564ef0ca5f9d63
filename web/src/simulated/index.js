// Simulated trades in the journal: every full close of a backtest position becomes a journal trade with
// its execution record, chart capture and OHLC evidence; the panels that show them; the what-if target scenario.
export * from './ny-facts.js';
export * from './journal-trade.js';
export * from './evidence.js';
export * from './what-if.js';
export * from './evidence-jobs.js';
export * from './capture.js';
export * from './panels.js';
export { backtestEvidenceIdle, generateBacktestEvidence, installSimulatedTrades as install, scheduleMissingBacktestEvidence } from './feature.js';
export * from './entry-evidence.js';
export { marketUpdateMessage, marketUpdateTradeDate } from './market-panel.js';
export { backtestRrOutcomes, rrScenarioSignature, scenarioComparison, scenarioRecordOf } from './what-if-panel.js';
