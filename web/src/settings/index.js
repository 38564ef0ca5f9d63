// Settings page logic: chart sections, the journal settings card, the trading-rules draft, the
// backtest strategy card and the licence viewer's inventory.
export { backupSummaryLine } from './journal-settings.js';

import { installSettings } from './settings-view.js';

export { showJournalSettingsTab } from './settings-view.js';

/** Registers the settings view and its actions. */
export const install = () => installSettings();
