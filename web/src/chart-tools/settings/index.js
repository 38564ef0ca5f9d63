// The drawing settings window: its fields, the position settings with their statistics.
export { drawingFields, SETTINGS_TEXTS } from './drawing-fields.js';
export { POSITION_STATS, statsSummary, supportedStats, withStat } from './position-settings.js';
export { settingChange } from './setting-change.js';
export { openDrawingSettings, settingsActions } from './settings-window.js';
export { SAVE_FAILED_TEXT, savedDrawingDefault, sharedToolPreferences } from './preferences.js';
