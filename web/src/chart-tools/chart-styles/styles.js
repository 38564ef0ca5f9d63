// The twelve chart styles in menu order; a separator comes before Line and before Columns.

export const CHART_STYLES = Object.freeze([
  { id: 'bars', name: 'Bars', icon: 'ti-chart-bar' },
  { id: 'candles', name: 'Candles', icon: 'ti-chart-candle' },
  { id: 'hollow', name: 'Hollow candles', icon: 'ti-chart-candle' },
  { id: 'heikin-ashi', name: 'Heikin Ashi', icon: 'ti-chart-candle-filled' },
  { id: 'line', name: 'Line', icon: 'ti-chart-line', separator: true },
  { id: 'markers', name: 'Line with markers', icon: 'ti-chart-dots' },
  { id: 'step', name: 'Step line', icon: 'ti-stairs' },
  { id: 'area', name: 'Area', icon: 'ti-chart-area-line' },
  { id: 'hlc-area', name: 'HLC area', icon: 'ti-chart-area' },
  { id: 'baseline', name: 'Baseline', icon: 'ti-chart-arrows' },
  { id: 'columns', name: 'Columns', icon: 'ti-chart-bar', separator: true },
  { id: 'high-low', name: 'High-low', icon: 'ti-arrows-vertical' },
]);

export const HEIKIN_ASHI_NOTE = 'Heikin Ashi uses averaged candles. OHLC readout and trade tools use market prices.';
export const STYLE_SAVE_FAILED = 'Could not save shared chart style.';

const IDS = new Set(CHART_STYLES.map((s) => s.id));

/** A stored chart style: one of the twelve, else Candles. */
export const chartStyleOf = (value) => (typeof value === 'string' && IDS.has(value) ? value : 'candles');
export const styleName = (id) => CHART_STYLES.find((s) => s.id === id)?.name ?? 'Candles';
export const isCandlestick = (id) => id === 'candles' || id === 'hollow' || id === 'heikin-ashi';
export const isPriceBar = (id) => id === 'bars' || id === 'high-low' || id === 'columns';
