// Chart tools: the drawing engine, the chart tool surface and the reference chart of a journal
// trade, which the trade editor's inline replay mounts through its registration point.
import { registerActions } from '../app/index.js';
import { registerChartToolsAttach, registerTradeChartSurface } from '../backtest/index.js';
import { attachBacktestChartTools, showOlderIndicators } from './backtest/index.js';
import { currentIndicatorPanel, indicatorActions } from './indicators/index.js';
import {
  activeSurface, attachToChart, mountReferenceChart, referenceActions, referenceChartProbe, referenceChartState, surfaceStats,
} from './surface/index.js';

export {
  aggregateBars, INTERVAL_ERROR, intervalSpec, nextReplayIndex, normalizeBars, PLAYBACK_INTERVALS, replayEntryIndex, replayViewRange,
} from './candles.js';
export { pricePrecision } from '../backtest/index.js';
export { factoryStyleFor, readClipboardPayload, stylePatch, TOOLS } from './engine/index.js';
export { attachToChart, mountReferenceChart, referenceChartProbe, referenceChartState, surfaceStats };
export { attachBacktestChartTools, migrateOlderDrawing, prepareToolsStore } from './backtest/index.js';
export { migrateBacktestIndicator } from './studies/index.js';

/** The indicators of the live chart for tests: records, open windows, panes and series. */
export const indicatorPanelState = () => currentIndicatorPanel()?.state() ?? null;

/** Destroys the window's chart tool surface, if any. */
export const destroy = () => activeSurface()?.destroy();

export function install() {
  registerActions(referenceActions);
  registerChartToolsAttach(attachBacktestChartTools, showOlderIndicators);
  registerActions(indicatorActions);
  registerTradeChartSurface({
    mount: (host, { bars, entry, symbol, bucketKey, axisLabel, displayLabel, levels }) => mountReferenceChart(host, bars, entry, symbol, {
      bucket: bucketKey, axisTime: axisLabel, timeLabel: displayLabel, levels,
    }),
  });
}
