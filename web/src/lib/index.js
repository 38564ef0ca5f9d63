// The pure helpers every folder may use.
export * from './blank-trade.js';
export * from './candle-records.js';
export * from './constants.js';
export * from './dates.js';
export * from './files.js';
export * from './format.js';
export * from './html.js';
export * from './new-york-time.js';
export * from './path-edits.js';
export * from './store.js';
