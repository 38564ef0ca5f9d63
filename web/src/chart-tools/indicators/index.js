// Indicators on a chart: the series, panes and overlays that draw the studies, the rows of the
// indicators shown, the picker and the indicator settings window.
export { currentIndicatorPanel, indicatorActions, mountIndicatorPanel } from './panel.js';
export { rowValueText } from './markup.js';
export { checkedIndicators } from './stored-list.js';
