// Charts: the shared chart preferences of every window (tool styles, appearance, templates).
import { registerActions } from '../app/index.js';
import { startFreshChartPreferences } from './shared-chart-preferences.js';

export {
  exportGlobalChartPreferences, flushChartPreferences, globalToolPreferences, importGlobalChartPreferences,
  importProfileChartPreferences, initializeChartPreferences, readGlobalChartSetting, saveGlobalChartSetting,
  saveGlobalToolPreferences, subscribeChartPreferences,
} from './shared-chart-preferences.js';
export { APPEARANCE_KEY } from './chart-preference-merge.js';

export function install() {
  registerActions({ startFreshChartPreferences: () => startFreshChartPreferences() });
}
export { CHART_TYPE_KEY } from './chart-preference-merge.js';
export { TEMPLATES_KEY } from './chart-preference-merge.js';
