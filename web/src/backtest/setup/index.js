// Backtest profile set-up and staged downloads: the pure rules and the download queue.
export * from './days.js';
export * from './ranges.js';
export * from './download-status.js';
export * from './segments.js';
export * from './queue-plan.js';
export * from './queue-runner.js';
export * from './profile-setup.js';
export * from './cost-wrappers.js';
export * from './status-text.js';
export * from './window-requests.js';
