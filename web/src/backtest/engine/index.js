// The backtest execution engine: the engine object and the pure rules it is built from.
export { BACKTEST_RESET_CONFIRMATION, createBacktestEngine, REPLACEABLE_OPERATIONS } from './engine.js';
export { backtestInstrumentSpec, normalizeQuantityToStep, round8 } from './instruments.js';
export { executionPrice } from './prices.js';
export { AMBIGUITY_RULES, orderFill, positionExit } from './fills.js';
export { conversionRate, pairRatesFromMemory } from './conversion.js';
export { requiredMargin } from './margin.js';
export { validateBacktestLevels, pendingEntrySideError, sideWord } from './orders.js';
export { weightedExit } from './positions.js';
export { engineId } from './ids.js';
export {
  LEDGER_TYPES, ledgerEntry, ledgerTypeLabel, recentLedgerEntries, backtestLedgerExport, backtestLedgerExportText, backtestLedgerFileName,
} from './ledger.js';
export { validateAndRepairBacktestState, backtestRepairMessage, backtestIntegrityNotice } from './integrity.js';
export {
  backtestAmbiguityRule, backtestFees, backtestLeverage, backtestSessionRange, earliestEvaluationTime, marketsWithWork,
} from './state.js';
export { createAllMarketSync } from './all-markets.js';
