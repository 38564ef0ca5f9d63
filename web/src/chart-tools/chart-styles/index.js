// Chart-wide appearance and the chart style control: the twelve styles, their data and options,
// and the chart settings window with its templates.
export {
  appearanceDefaults, chartOptionsOf, normaliseAppearance, splitColour,
} from './appearance.js';
export { heikinAshiBars, hollowBars } from './bars.js';
export { chartStyleOf } from './styles.js';
export { chartSettingsActions } from './chart-settings-window.js';
export { SETTINGS_TEXTS } from './settings-markup.js';
export { mountChartStyles } from './shared-styles.js';
