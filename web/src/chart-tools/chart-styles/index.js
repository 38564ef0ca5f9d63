// Chart-wide appearance and the chart style control: the twelve styles, their data and options,
// and the chart settings window with its templates.
export {
  APPEARANCE_COLOURS, appearanceDefaults, candleOptionsOf, chartOptionsOf, normaliseAppearance, SETTINGS_SAVE_FAILED, splitColour,
} from './appearance.js';
export { closePoints, columnBars, heikinAshiBars, hollowBars } from './bars.js';
export { CHART_STYLES, chartStyleOf, HEIKIN_ASHI_NOTE, isCandlestick, isPriceBar, styleName } from './styles.js';
export { attachChartTypes } from './chart-types.js';
export { chartSettingsActions, createChartSettings, currentChartSettings } from './chart-settings-window.js';
export { SETTINGS_TEXTS } from './settings-markup.js';
export { mountChartStyles } from './shared-styles.js';
