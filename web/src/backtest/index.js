// Backtesting: the execution engine, the replay chart's logic, the per-market set-up and staged
// downloads, and the market table the three share.
export * from './engine/index.js';
export * from './replay/index.js';
export * from './setup/index.js';
export * from './markets.js';
export * from './new-york-time.js';
