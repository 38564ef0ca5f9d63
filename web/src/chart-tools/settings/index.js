// The style settings windows: the shared frame (fields, drop-downs, palette, templates), the
// drawing settings window with its fields and the position settings with their statistics.
export { drawingFields, LINE_STYLES, SETTINGS_TEXTS } from './drawing-fields.js';
export { dropdownMarkup } from './dropdown.js';
export { swatchButton } from './fields-markup.js';
export { POSITION_STATS } from '../engine/index.js';
export { statsSummary, supportedStats, withStat } from './position-settings.js';
export { editedLevels, settingChange, settingValue } from './setting-change.js';
export { factoryAppearance, openDrawingSettings } from './settings-window.js';
export { openSettingsFrame, settingsActions } from './settings-frame.js';
export { SAVE_FAILED_TEXT, savedDrawingDefault, sharedToolPreferences } from './preferences.js';
