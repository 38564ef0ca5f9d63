// Backtesting: the execution engine, the replay chart's logic, the per-market set-up and staged
// downloads, the market table the three share, the profile creator with its downloads, and the
// replay chart with the backtest workspace.
import { installCreator } from './creator/index.js';
import { installCharts } from './chart/index.js';

export * from './engine/index.js';
export * from './replay/index.js';
export * from './setup/index.js';
export * from './markets.js';
export * from './price-format.js';
export { downloadBusy, downloadStatusOf, markBacktestDataDeleted } from './creator/index.js';
export * from './chart/index.js';
export { chartTrading, registerChartToolsAttach } from './tools/index.js';

export function install() {
  installCreator();
  installCharts();
}
