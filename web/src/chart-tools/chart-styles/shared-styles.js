// The chart style control and the chart settings window of a chart, over the shared chart
// preferences: the same on the journal trade's chart and the backtest chart, so every chart
// follows a change made on any of them.
import {
  APPEARANCE_KEY, CHART_TYPE_KEY, readGlobalChartSetting, saveGlobalChartSetting, subscribeChartPreferences, TEMPLATES_KEY,
} from '../../charts/index.js';
import { createChartSettings } from './chart-settings-window.js';
import { attachChartTypes } from './chart-types.js';

// A shared setting, or the fallback while the shared preferences are unavailable.
function sharedSetting(key, fallback) {
  try {
    return readGlobalChartSetting(key, fallback);
  } catch {
    return fallback;
  }
}

/**
 * Mounts the chart style control into `slot` and the settings window into `root`, over `chart`,
 * its price `series` and `plot` (whose cursor follows the crosshair setting). `candles()` are the
 * bars on screen, `prepare()` readies the chart before the window opens, `message(text)` is the
 * chart's message line, `timezone` the host's zones for the window (see `createChartSettings`).
 * Answers {chartTypes, settings, destroy}.
 */
export function mountChartStyles({ chart, series, slot, root, plot }, { candles, prepare, message, timezone }) {
  const chartTypes = attachChartTypes({ chart, series, slot, root }, {
    candles,
    readStyle: () => sharedSetting(CHART_TYPE_KEY, 'candles'),
    saveStyle: (id) => saveGlobalChartSetting(CHART_TYPE_KEY, id),
    subscribe: subscribeChartPreferences,
    message,
  });
  const settings = createChartSettings({ chart, series, root, plot, chartTypes }, {
    readAppearance: () => sharedSetting(APPEARANCE_KEY, {}),
    saveAppearance: (value, before) => saveGlobalChartSetting(APPEARANCE_KEY, value, before),
    readTemplates: () => sharedSetting(TEMPLATES_KEY, []),
    saveTemplates: (list, before) => saveGlobalChartSetting(TEMPLATES_KEY, list, before),
    subscribe: subscribeChartPreferences,
    prepare,
    message,
    timezone,
  });
  return {
    chartTypes,
    settings,
    destroy() {
      settings.destroy();
      chartTypes.destroy();
    },
  };
}
