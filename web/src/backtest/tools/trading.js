// What the backtest chart adds once its candles are on show: the shared chart tools attached over
// it, the order ticket and the order and position lines. Made on every chart mount, taken down
// before the chart goes.
import {
  chartToolsLayer, formatPrice, pricePrecision, replayAggregationSpec, replayBucketKey, replayInterval,
} from '../../markets/index.js';
import { mountOrderTicket } from './order-ticket.js';
import { openPartialClose } from './partial-close.js';
import { openManagePosition } from './manage-position.js';
import { drawingMetricsText } from './drawing-metrics-text.js';
import { createTradeLines } from './trade-lines.js';
import {
  DRAWING_ORDER_TEXTS, drawingMetrics, drawingOrderLevels, placeDrawingMarketOrder, positionDisplay,
} from './drawing-orders.js';
import { syncExecutionDrawings } from './execution-drawings.js';
import { createMinuteFeed } from './minute-feed.js';

let current = null;

export const CHART_TOOLS_FAILED_TEXT = 'Could not load chart tools. Reopen the chart to retry.';

/**
 * Ports: `backtest()` (the backtest state now), `changeBacktest(changes)` (its write through the
 * store), `profileId`, `symbol`, `frame` (the chart card), `plot` (the chart host), `chart`,
 * `series` (the candle series), `engine`, `onSettingsApplied(listener)` (the chart's own settings
 * applied again; answers the unsubscribe), `renderedBars()`, `timeframe()`, `interacting()`,
 * `save()` (scheduled), `message(text)`, `changed()` (panels), `timezone`, `appearance()`,
 * `sharedPreferences()`, `indicatorView()` {revealed, start, present, timeframe}, `stopPlayback()`,
 * `minuteBars()` {bars, cursor} (the one-minute source bars and the present's index),
 * `historyStatus()` {ready, message} of the history the studies need and `resetView()` (the
 * chart's own reset).
 * Answers {rendered(), refresh(), ticket, chartState, destroy()}.
 */
export function mountChartTrading(ports) {
  current?.destroy();
  const { backtest, changeBacktest, symbol, engine } = ports;
  const chartState = {
    chart: ports.chart, series: ports.series, plot: ports.plot, interacting: ports.interacting, onSettingsApplied: ports.onSettingsApplied, chartTools: null,
  };
  const lines = createTradeLines({
    chart: ports.chart, series: ports.series, plot: ports.plot, engine, symbol, message: ports.message, changed: ports.changed,
    closePosition: (id) => trading.partialClose(id),
  });
  const overlays = (scopes) => lines.setHidden(scopes.hideAll || scopes.hidePositions);
  let alive = true;
  const minutes = createMinuteFeed();
  const daySpec = replayAggregationSpec('1D', symbol);
  const indicatorData = () => {
    const source = ports.minuteBars?.() ?? { bars: [], cursor: null };
    return { candles: ports.renderedBars(), minutes: minutes(source.bars, source.cursor), timeframe: ports.timeframe() };
  };
  try {
    chartToolsLayer().attach?.(chartState, {
      backtest, changeBacktest, symbol, frame: ports.frame, precision: pricePrecision(symbol), format: (p) => formatPrice(p, symbol),
      renderedBars: ports.renderedBars, timeframe: ports.timeframe, current: () => alive,
      save: ports.save, sharedPreferences: ports.sharedPreferences, appearance: ports.appearance, timezone: ports.timezone, overlays,
      indicatorData, historyStatus: ports.historyStatus, dailyKey: (seconds) => replayBucketKey(seconds * 1000, daySpec),
      order: (drawing, type) => trading.orderFromDrawing(drawing, type),
      positionMetrics: (drawing) => positionDisplay(drawingMetrics(engine, drawing, { symbol, equity: engine.backtestAccountSnapshot().equity })),
      resetView: ports.resetView, stopPlayback: ports.stopPlayback,
    });
  } catch (error) {
    console.error('The chart tools could not attach', error);
    ports.message(CHART_TOOLS_FAILED_TEXT);
  }
  // Without the shared tools the chart draws the profile's older indicators itself.
  const older = chartState.chartTools ? null : chartToolsLayer().showOlder?.(ports.chart, backtest().indicatorsBySymbol?.[symbol], ports.indicatorView) ?? null;
  older?.update();
  // The ticket floats over the chart area only, beside the tool rail: over the card it would cover
  // the replay controls above the chart.
  const ticketHost = ports.frame?.querySelector('[data-bt-workspace]') ?? ports.frame;
  const ticket = mountOrderTicket(ticketHost, {
    backtest, changeBacktest, profileId: ports.profileId, symbol, engine, save: ports.save, plot: ports.plot,
    bindingAlive: (binding) => (backtest().chartTools?.bySymbol?.[binding.symbol]?.drawings ?? []).some((d) => d.id === binding.drawingId),
  });
  // The positions' execution drawings follow the engine whenever the orders or positions change.
  const keepExecutionDrawings = () => {
    const barSeconds = (replayInterval(ports.timeframe())?.minutes ?? 1) * 60;
    const drawings = backtest().drawingsBySymbol;
    const { list, changed } = syncExecutionDrawings(drawings?.[symbol], engine.state.positions, symbol, barSeconds);
    if (!changed) return;
    changeBacktest({ drawingsBySymbol: { ...(drawings ?? {}), [symbol]: list } });
    ports.save();
  };
  // The one selected long or short position drawing of the shared tools, or null.
  const selectedPositionDrawing = () => {
    const controller = chartState.chartTools?.controller;
    const selected = controller?.state().selected ?? [];
    const drawing = selected.length === 1 ? controller.snapshot().drawings.find((d) => d.id === selected[0]) : null;
    return drawing && drawingOrderLevels(drawing) ? drawing : null;
  };
  // The money figures of the selected position drawing, under the chart.
  const metricsLine = ports.frame?.querySelector('[data-bt-drawing-metrics]') ?? null;
  const currency = () => String(backtest().currency || 'USD').toUpperCase();
  const showMetrics = () => {
    if (!metricsLine) return;
    const drawing = selectedPositionDrawing();
    const metrics = drawing ? drawingMetrics(engine, drawing, { symbol, equity: engine.backtestAccountSnapshot().equity }) : null;
    metricsLine.textContent = metrics ? drawingMetricsText(metrics, currency()) : '';
    metricsLine.hidden = !metrics;
  };
  const onPlotUp = () => requestAnimationFrame(showMetrics);
  ports.plot?.addEventListener('pointerup', onPlotUp);
  let frame = null;
  let syncing = false;
  const trading = {
    ticket,
    chartState,
    lines,
    /**
     * The workspace's "Trade" button: a selected long or short position drawing fills the ticket
     * as a limit order bound to it; otherwise a market ticket on `side` opens.
     */
    openTicket(side) {
      const drawing = selectedPositionDrawing();
      if (drawing) trading.orderFromDrawing(drawing, 'limit');
      else ticket.open(side, 'market');
    },
    /** A market order at the current close with the selected position drawing's stop, target and the saved sizing. */
    drawingMarketOrder: () => trading.orderFromDrawing(selectedPositionDrawing(), 'market'),
    /**
     * A simulated order from a long or short position `drawing`: "market" at the current close with
     * its stop, target and the saved sizing; "limit" fills the ticket as a limit order bound to it.
     */
    orderFromDrawing(drawing, type) {
      ports.stopPlayback?.();
      if (type === 'limit') {
        const levels = drawingOrderLevels(drawing);
        if (levels) ticket.openFromDrawing(levels, { profileId: ports.profileId, symbol, drawingId: drawing.id });
        else ports.message(DRAWING_ORDER_TEXTS.notPosition);
        return;
      }
      const text = placeDrawingMarketOrder(engine, drawing, { orderTicket: backtest().orderTicket, symbol, currency: currency() });
      if (text) ports.message(text);
    },
    /** Opens the Manage dialog of position `id`. */
    manage: (id) => {
      const refusal = openManagePosition(engine, id);
      if (refusal) ports.message(refusal);
    },
    /** Loads pending order `id` into the ticket for editing. */
    editOrder(id) {
      const order = engine.state.orders.find((o) => o.id === id && o.status === 'pending' && o.symbol === symbol);
      if (order) ticket.loadOrder(order);
      else ports.message('Switch to the order’s market before editing it.');
    },
    /** Opens the partial-close dialog of position `id`. */
    partialClose: (id) => {
      const refusal = openPartialClose(engine, id);
      if (refusal) ports.message(refusal);
    },
    /**
     * The chart's candles changed: the tools and the older studies re-read them at the end of this
     * task, so their series change before the chart paints and join that one paint (a frame later
     * they would cost a second paint of the whole chart); the line badges, which read the painted
     * coordinates, follow in the next frame.
     */
    rendered() {
      if (!syncing) {
        syncing = true;
        queueMicrotask(() => {
          syncing = false;
          if (!alive) return;
          chartState.chartTools?.sync();
          older?.update();
        });
      }
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        lines.place();
        showMetrics();
      });
    },
    /** A message of the engine, which the ticket shows when it refused an order. */
    hear: (text) => ticket.hear(text),
    /** The engine or the present moved: lines, P&L and the ticket's quotes follow. */
    refresh() {
      if (lines.refresh()) keepExecutionDrawings();
      ticket.refresh();
    },
    destroy() {
      alive = false;
      if (frame !== null) cancelAnimationFrame(frame);
      ports.plot?.removeEventListener('pointerup', onPlotUp);
      chartState.chartTools?.destroy();
      older?.destroy();
      ticket.destroy();
      lines.destroy();
      if (current === trading) current = null;
    },
  };
  current = trading;
  if (lines.refresh()) keepExecutionDrawings();
  return trading;
}

/** The trading parts on show in this window (null when no chart is mounted). */
export const chartTrading = () => current;
