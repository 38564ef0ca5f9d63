// Chart tools: the drawing engine, the chart tool surface and the reference chart of a journal
// trade, which the trade editor's inline replay mounts through its registration point.
import { registerActions } from '../app/index.js';
import { registerChartToolsAttach, registerTradeChartSurface, replayAggregationSpec } from '../markets/index.js';
import { attachBacktestChartTools, showOlderIndicators } from './backtest/index.js';
import { chartSettingsActions } from './chart-styles/index.js';
import { currentIndicatorPanel, indicatorActions } from './indicators/index.js';
import { railActions } from './rail/index.js';
import { settingsActions } from './settings/index.js';
import { mountReferenceChart, referenceActions, referenceChartProbe, referenceChartState } from './reference-chart.js';
import { surfaceStats } from './surface/index.js';

export { mountReferenceChart, referenceChartProbe, referenceChartState, surfaceStats };

/** The indicators of the live chart for tests: records, open windows, panes and series. */
export const indicatorPanelState = () => currentIndicatorPanel()?.state() ?? null;

export function install() {
  registerActions(referenceActions);
  registerChartToolsAttach(attachBacktestChartTools, showOlderIndicators);
  registerActions(indicatorActions);
  registerActions(railActions);
  registerActions(settingsActions);
  registerActions(chartSettingsActions);
  registerTradeChartSurface({
    mount: (host, { bars, entry, symbol, bucketKey, axisLabel, displayLabel, levels }) => mountReferenceChart(host, bars, entry, symbol, {
      bucket: bucketKey, aggregation: (timeframe) => replayAggregationSpec(timeframe, symbol), axisTime: axisLabel, timeLabel: displayLabel, levels,
    }),
  });
}
