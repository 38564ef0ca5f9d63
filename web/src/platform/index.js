// The page bridge, the only way to the host.
export * from './bridge.js';
