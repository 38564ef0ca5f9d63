// The shared chart tools over the backtest chart: the profile's tools store with the migration of
// what older profiles stored, and the attach with its rollback.
export { attachBacktestChartTools, HOSTS_MISSING_TEXT, NO_REVEALED_TEXT, positionShownStyle } from './attach-tools.js';
export { showOlderIndicators } from './older-indicators-view.js';
