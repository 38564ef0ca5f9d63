// The older indicator records of a backtest profile drawn on the backtest chart while the shared
// chart tools are not attached: lines over the price for the averages and overlays, an own pane
// of fixed height for RSI, MACD and ATR, each computed with warm-up bars before the window.
import { LineSeries } from 'lightweight-charts';
import { createIndicatorCalculator, indicatorOf, migrateBacktestIndicator, OLDER_PANE_HEIGHT, olderIndicatorLines } from '../studies/index.js';

/**
 * Shows `records` ({id, options, style}) on `chart`. `view()` answers {revealed (candles through
 * the present), start (the rendered window's first index), present (its index), timeframe}.
 * Answers {update(), destroy()}; records of unknown kinds are left out.
 */
export function showOlderIndicators(chart, records, view) {
  const calculator = createIndicatorCalculator();
  let nextPane = chart.panes().length;
  const shown = [];
  for (const older of Array.isArray(records) ? records : []) {
    const record = migrateBacktestIndicator(older, () => String(older?.id));
    if (!record) continue;
    const pane = indicatorOf(record.kind).pane === 'own' ? nextPane++ : 0;
    const series = record.colors.map((color) => chart.addSeries(LineSeries, {
      color, lineWidth: record.width, priceLineVisible: false, lastValueVisible: false, crosshairMarkerVisible: false,
    }, pane));
    if (pane > 0) chart.panes()[pane]?.setHeight(OLDER_PANE_HEIGHT);
    shown.push({ older, series });
  }
  return {
    update() {
      const { revealed, start, present, timeframe } = view();
      for (const { older, series } of shown) {
        const result = olderIndicatorLines(older, revealed, start, present, calculator, { timeframe });
        // A failing calculation leaves the line as it was.
        if (result.error) continue;
        series.forEach((s, i) => s.setData(result.lines[i] ?? []));
      }
    },
    destroy() {
      for (const { series } of shown.splice(0)) for (const s of series) chart.removeSeries(s);
    },
  };
}
