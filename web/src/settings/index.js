// Settings page logic: chart sections, the journal settings card, the trading-rules draft, the
// backtest strategy card and the licence viewer's inventory.
export * from './sections.js';
export * from './journal-settings.js';
export * from './trading-rules.js';
export * from './strategy.js';
export * from './licences.js';

import { installSettings } from './settings-view.js';

export { showJournalSettingsTab } from './settings-view.js';

/** Registers the settings view and its actions. */
export const install = () => installSettings();
