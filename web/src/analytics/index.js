// The journal's statistics, analytics, reviews and coach context: pure functions over trades, no DOM.
export * from './statistics.js';
export * from './analytics-records.js';
export * from './analytics-format.js';
export * from './sections.js';
export * from './month-table.js';
export * from './performance-calendar.js';
export * from './monte-carlo.js';
export * from './analytics-page.js';
export * from './reviews.js';
export * from './journal-context.js';
