// Where the shared chart tools lay themselves over a replay chart: the chart-tools feature
// registers its attach here, below both features, so the backtest chart finds it without either
// feature importing the other.
let attach = null;
let showOlder = null;

/**
 * Registers the attach of the shared chart tools: `attach(chartState, context)` answers the tools
 * facade or throws (having put everything back); `showOlder(chart, records, view)` draws the
 * profile's older indicator records ({update, destroy}) while the tools are not attached.
 */
export function registerChartToolsAttach(attachTools, showOlderIndicators = null) {
  attach = attachTools;
  showOlder = showOlderIndicators;
}

/** The registered chart tools layer: {attach, showOlder}, each null until registered. */
export const chartToolsLayer = () => ({ attach, showOlder });
