// Charts: the shared chart preferences of every window (tool styles, appearance, templates).
import { registerActions } from '../app/index.js';
import { startFreshChartPreferences } from './shared-chart-preferences.js';

export * from './shared-chart-preferences.js';
export { APPEARANCE_KEY, CHART_TYPE_KEY, TEMPLATES_KEY } from './chart-preference-merge.js';

export function install() {
  registerActions({ startFreshChartPreferences: () => startFreshChartPreferences() });
}
