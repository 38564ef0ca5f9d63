// The replay chart's pure logic: timeframes, New York buckets, aggregation, the replay cursor,
// the rendered window and the per-timeframe views.
export * from './timeframes.js';
export * from './buckets.js';
export * from './aggregate.js';
export * from './cursor.js';
export * from './window.js';
export * from './views.js';
