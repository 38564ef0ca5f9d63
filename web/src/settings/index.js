// Settings page logic: chart sections, the journal settings card, the trading-rules draft, the
// backtest strategy card and the licence viewer's inventory.
export * from './sections.js';
export * from './journal-settings.js';
export * from './trading-rules.js';
export * from './strategy.js';
export * from './licences.js';
