// The backtest execution engine: the engine object and the pure rules it is built from.
export { BACKTEST_RESET_CONFIRMATION, createBacktestEngine } from './engine.js';
export { backtestInstrumentSpec, round8 } from './instruments.js';
export { executionPrice } from './prices.js';
export { raisedPart } from './positions.js';
export { AMBIGUITY_RULES, orderFill, positionExit, RULE_LABELS } from './fills.js';
export { conversionRate, pairRatesFromMemory } from './conversion.js';
export { requiredMargin } from './margin.js';
export { marketOrderMessage, sideWord } from './orders.js';
export { ledgerTypeLabel, recentLedgerEntries, backtestLedgerExport } from './ledger.js';
export { validateAndRepairBacktestState, backtestRepairMessage, backtestIntegrityNotice } from './integrity.js';
export { backtestAmbiguityRule, backtestFees, backtestLeverage, backtestSessionRange } from './state.js';
export { createAllMarketSync } from './all-markets.js';
