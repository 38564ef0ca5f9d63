// The indicators shown on one chart: their records, the series and overlays drawing them, and
// the calculation after every data, record, scope or timeframe change. Standard studies go
// through one result cache (a new bar resumes each study instead of recalculating it); range
// studies are computed from the one-minute candles, whatever timeframe the chart shows.
import { candleRevision, createIndicatorCalculator, indicatorOf, rangeGeometry, resultKey } from '../studies/index.js';
import { loadStart } from './load-window.js';
import { createRangeOverlay } from './range-overlay.js';
import { ROW_INSET, ROW_STEP } from './row-layout.js';
import { createStudySeries, OWN_PANE_HEIGHT } from './study-series.js';

// The price pane keeps at least this share of the chart's height, and at least the room of its
// indicator rows (one per price study and the collapse button), before study panes get theirs.
const PRICE_PANE_SHARE = 0.5;
const MIN_PRICE_PANE = 80;

/**
 * The height of each study pane when `studyPanes` of them share `total` pixels with a price pane
 * that holds `priceRows` indicator rows: up to their readable height, never taking the price pane
 * below its share or its rows' room.
 */
export function studyPaneHeight(total, studyPanes, priceRows) {
  const price = Math.max(MIN_PRICE_PANE, Math.ceil(total * PRICE_PANE_SHARE), ROW_INSET + priceRows * ROW_STEP);
  return Math.max(1, Math.min(OWN_PANE_HEIGHT, Math.floor((total - price) / studyPanes)));
}

const shownUnder = (record, scopes) => !record.hidden && !scopes?.hideIndicators && !scopes?.hideAll;

/** The failure line of a record that could not be drawn. */
export const failureText = (record, reason) => `Could not display ${indicatorOf(record.kind).name}: ${reason}`;

/**
 * The set over `chart` and its candle `series`: `coords()` is the drawing layer's screen mapping,
 * `priceFormat` the candles', `host` {dailyKey, timezone} for the range studies.
 */
export function createIndicatorSet({ chart, series, coords, priceFormat, host = {} }) {
  const calculator = createIndicatorCalculator();
  const groups = new Map();
  const overlays = new Map();
  const failures = new Map();
  const rangeHost = { ...host };
  let loaded = null;
  let last = null;

  // Loads more history into the study series when the view moves left of what they hold.
  const onRange = (range) => {
    if (!last || !groups.size || loadStart(loaded, range?.from ?? null, last.data.candles.length) === loaded) return;
    calculateAll(last.records, last.data);
  };
  chart.timeScale().subscribeVisibleLogicalRangeChange(onRange);

  function drop(id) {
    groups.get(id)?.remove();
    groups.delete(id);
    const overlay = overlays.get(id);
    if (overlay) series.detachPrimitive(overlay);
    overlays.delete(id);
  }

  function showRange(record, minutes, shown) {
    let overlay = overlays.get(record.id);
    if (!overlay) {
      overlay = createRangeOverlay(coords);
      series.attachPrimitive(overlay);
      overlays.set(record.id, overlay);
    }
    overlay.update(shown ? rangeGeometry(record, minutes, rangeHost) : [], record, shown);
  }

  function showStandard(record, candles, timeframe, shown) {
    const result = calculator.calculate(record, candles, { timeframe, dayKey: host.dailyKey });
    if (result.error) {
      drop(record.id);
      failures.set(record.id, failureText(record, result.error));
      return;
    }
    let group = groups.get(record.id);
    if (!group) {
      group = createStudySeries(chart, record, priceFormat);
      groups.set(record.id, group);
    }
    group.show(record, shown, candles, result, resultKey(record, timeframe), candleRevision(timeframe, candles), loaded);
  }

  function calculateAll(records, data) {
    const { candles, minutes, timeframe, scopes } = data;
    last = { records, data };
    loaded = loadStart(loaded, chart.timeScale().getVisibleLogicalRange()?.from ?? null, candles.length);
    const listed = new Set(records.map((r) => r.id));
    for (const id of [...groups.keys(), ...overlays.keys()]) if (!listed.has(id)) drop(id);
    failures.clear();
    for (const record of records) {
      const shown = shownUnder(record, scopes);
      try {
        if (indicatorOf(record.kind).range) showRange(record, minutes, shown);
        else showStandard(record, candles, timeframe, shown);
      } catch (error) {
        drop(record.id);
        failures.set(record.id, failureText(record, error?.message ?? String(error)));
      }
    }
    orderPanes(records);
    layoutPanes(records);
    return [...failures.values()];
  }

  // Study panes stand in the list's order: a study shown again (an undone removal) gets a new pane
  // at the bottom, which goes back to where its record is.
  function orderPanes(records) {
    let next = 1;
    for (const record of records) {
      const group = groups.get(record.id);
      if (!group || indicatorOf(record.kind).pane !== 'own') continue;
      const pane = group.series[0].getPane();
      if (pane.paneIndex() !== next) pane.moveTo(next);
      next += 1;
    }
  }

  // Each study pane gets its readable height while the price pane keeps the larger share and the
  // room of its rows (`studyPaneHeight`). Laid out again when the number of panes, of price rows
  // or the chart's height changes, so a separator the trader dragged stays meanwhile.
  let paneLayout = '';
  function layoutPanes(records) {
    const panes = chart.panes();
    const total = panes.reduce((sum, pane) => sum + pane.getHeight(), 0);
    const priceRows = records.filter((r) => indicatorOf(r.kind).pane === 'price').length + 1;
    const key = `${panes.length}|${total}|${priceRows}`;
    if (panes.length < 2 || !total || key === paneLayout) return;
    paneLayout = key;
    const own = studyPaneHeight(total, panes.length - 1, priceRows);
    panes.forEach((pane, i) => pane.setStretchFactor(i === 0 ? Math.max(total - own * (panes.length - 1), 1) : own));
  }

  return {
    /**
     * Draws `records` over `data` = {candles (the chart's), minutes (one-minute candles up to the
     * same moment), timeframe, scopes}. Answers the failure lines.
     */
    calculate: calculateAll,
    /** The last value of each line of a record, for its row (empty for range studies). */
    lastValues: (id) => groups.get(id)?.lastValues() ?? [],
    /**
     * Each line's value at the crosshair's candle (`seriesData`, a map by series; NaN where the line
     * has none there), or its last value while the crosshair is off the candles (null).
     */
    valuesAt(id, seriesData) {
      const g = groups.get(id);
      if (!g) return [];
      if (!seriesData) return g.lastValues();
      return g.series.map((s) => seriesData.get(s)?.value ?? Number.NaN);
    },
    /** The pane a record draws in (the price pane for range studies and records not drawn). */
    paneOf: (id) => groups.get(id)?.paneIndex() ?? 0,
    /** For tests: the panes used and the series of each record. */
    probe: () => ({
      panes: chart.panes().length,
      studies: [...groups].map(([id, g]) => ({
        id, pane: g.paneIndex(), series: g.series.length, points: g.series.map((s) => s.data().length), last: g.lastValues(), from: g.loadedFrom(),
      })),
      ranges: [...overlays].map(([id, overlay]) => ({ id, items: overlay.items().map(({ start, end, name }) => ({ start, end, name })) })),
    }),
    destroy() {
      chart.timeScale().unsubscribeVisibleLogicalRangeChange(onRange);
      for (const id of [...groups.keys(), ...overlays.keys()]) drop(id);
    },
  };
}
