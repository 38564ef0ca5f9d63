// The shared chart tool surface over the backtest chart. The backtest chart keeps candles, replay,
// executions and the profile; this adapter keeps the profile's chart tools per symbol, migrates
// what older profiles stored, hands the chart to the surface, draws the tool rail, pushes the
// shared time zone, and puts everything back when attaching fails.
import { mountChartStyles } from '../chart-styles/index.js';
import { mountToolRail } from '../rail/index.js';
import { savedDrawingDefault } from '../settings/index.js';
import { attachToChart } from '../surface/index.js';
import { checkedIndicators, mountIndicatorPanel } from '../indicators/index.js';
import { mountSurfaceControls } from '../toolbar/index.js';
import { POSITION_DIRECTION } from '../engine/index.js';
import { prepareToolsStore, REPLAY_TOOLS_VARIANT, symbolToolsEntry, withOtherWindowsDrawings } from './tool-store.js';

export const HOSTS_MISSING_TEXT = 'Backtesting chart hosts are unavailable.';
export const NO_REVEALED_TEXT = 'No revealed candles are available for drawing tools.';
/** Undo steps kept for the drawings of the backtest chart. */
export const BACKTEST_UNDO_STEPS = 60;
const MARKS = { frame: 'bt-tools-frame', workspace: 'bt-tools-workspace', plot: 'bt-tools-plot' };

// Options hold formatter functions, so they are copied member by member rather than cloned.
const copyOptions = (value) => {
  if (Array.isArray(value)) return value.map(copyOptions);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, copyOptions(v)]));
  return value;
};

/** The revision of the rendered candles: timeframe, count, first and last time and the last candle's values. */
export function renderRevision(timeframe, bars) {
  const last = bars.at(-1) ?? {};
  return [timeframe, bars.length, bars[0]?.time ?? '', last.time ?? '', last.open, last.high, last.low, last.close, last.volume ?? '']
    .join('|');
}

/**
 * The style a position drawing is shown with: the host's `positionMetrics` values merged in, and
 * the statistics the host cannot give left out; other drawings (or no metrics) as they are.
 */
export function positionShownStyle(drawing, metrics) {
  if (!metrics || !POSITION_DIRECTION[drawing.kind]) return drawing.style;
  const values = { ...metrics };
  delete values.unsupportedStats;
  delete values.statsNotice;
  const hidden = Object.fromEntries((metrics.unsupportedStats ?? []).map((key) => [key, false]));
  return { ...drawing.style, ...values, positionStats: { ...drawing.style?.positionStats, ...hidden } };
}

// What a position's settings window is told by the host: the statistics it cannot give and why.
function positionSettingsHost(context, drawing) {
  const metrics = drawing && POSITION_DIRECTION[drawing.kind] ? context.positionMetrics?.(drawing) : null;
  return { unsupportedStats: metrics?.unsupportedStats ?? [], statsNotice: metrics?.statsNotice ?? '' };
}

/**
 * Attaches the shared chart tools. `state`: {chart, series, plot, interacting(), onSettingsApplied(listener)}
 * of the mounted backtest chart (the last hears the chart's own settings put on it again, so the
 * shared appearance and chart style are put back over them); it receives `chartTools` (the facade) while attached. `context`: {backtest() (the profile's
 * backtest state now), changeBacktest(changes) (its write through the store), symbol,
 * frame (holding `[data-bt-tool-rail]` and `[data-bt-workspace]`), precision, format(price),
 * renderedBars(), timeframe(), current(), save(), sharedPreferences(), appearance(),
 * timezone {get(), options(), preview(zone), commit(zone)}, overlays(scopes), indicatorData() {candles (revealed), minutes,
 * timeframe}, historyStatus() {ready, message}, dailyKey(seconds), order(drawing, type) (a simulated
 * "market" or "limit" order from a position drawing), positionMetrics(drawing) (style values a
 * position drawing is shown with, plus `unsupportedStats` and `statsNotice` for its settings window;
 * null for none), resetView(), stopPlayback()}.
 * The quick toolbar, palette, right-click menu, clipboard and favourites toolbar float over the
 * plot; the frame's `[data-bt-chart-style-slot]` receives the chart style control, and the menu's
 * Settings opens the shared chart settings window. The frame's `[data-bt-indicators]` receives the indicator rows, picker and settings window of the symbol's studies, and its
 * `[data-bt-indicators-trigger]` is shown while attached. Answers the facade {sync, prepare,
 * snapshot, undo, scopes, controller, indicators, destroy}; a second call while attached answers
 * the same. A failure restores the chart, the frame and the profile's stored tools and is rethrown.
 */
export function attachBacktestChartTools(state, context) {
  if (state.chartTools) return state.chartTools;
  const { symbol, frame } = context;
  const bt = context.backtest();
  const hadTools = Object.hasOwn(bt, 'chartTools');
  const saved = {
    tools: hadTools ? bt.chartTools : undefined,
    drawings: bt.drawingsBySymbol,
    chart: copyOptions(state.chart.options()),
    series: copyOptions(state.series.options()),
    range: state.chart.timeScale().getVisibleLogicalRange(),
    zone: context.timezone?.get(),
  };
  const created = [];
  const marked = [];
  let attached = false;
  let ended = false;
  let facade = null;
  let rail = null;
  let message = null;
  let toolRail = null;
  let indicators = null;
  let controls = null;
  let styles = null;
  const listening = new AbortController();
  // The indicator rows' resources: their listeners, and the frames that repaint crosshair values.
  const indicatorScope = {
    signal: listening.signal,
    frame: (fn) => requestAnimationFrame(() => {
      if (!listening.signal.aborted) fn();
    }),
  };
  const trigger = frame?.querySelector?.('[data-bt-indicators-trigger]') ?? null;

  const overlays = (scopes) => context.overlays?.(scopes ?? {});
  const takeDown = () => {
    controls?.destroy();
    controls = null;
    styles?.destroy();
    styles = null;
    toolRail?.destroy();
    toolRail = null;
    indicators?.destroy();
    indicators = null;
    listening.abort();
    if (trigger) trigger.hidden = true;
    for (const element of created.splice(0)) element.remove();
    if (rail) rail.replaceChildren();
    for (const [element, name] of marked.splice(0)) element.classList.remove(name);
  };

  try {
    // The tools' store is this attachment's own copy until it is attached; each change of the
    // symbol's entry is a new store (the other symbols shared) written through the store.
    let store = prepareToolsStore(bt.chartTools, context.sharedPreferences?.() ?? {});
    const found = symbolToolsEntry(store, bt, symbol);
    const { chartDrawings } = found;
    let { entry } = found;
    // The ids of every drawing this chart's tools have held. Once attached, a change is written over
    // the profile's tools as they are now, so what another window changed meanwhile (taken in from
    // its change notice: another market's drawings, or a drawing of this one) is not taken back.
    const held = new Set();
    const noteHeld = (drawings) => {
      for (const drawing of drawings ?? []) if (typeof drawing?.id === 'string') held.add(drawing.id);
    };
    noteHeld(entry.drawings);
    const changeEntry = (changes) => {
      noteHeld(changes.drawings);
      entry = { ...entry, ...changes };
      const now = attached ? context.backtest()?.chartTools : null;
      const current = now?.bySymbol && typeof now.bySymbol === 'object' ? now : store;
      const drawings = withOtherWindowsDrawings(entry.drawings, current.bySymbol[symbol]?.drawings, held);
      store = { ...current, bySymbol: { ...current.bySymbol, [symbol]: drawings === entry.drawings ? entry : { ...entry, drawings } } };
      if (attached) context.changeBacktest({ chartTools: store });
    };
    rail = frame?.querySelector('[data-bt-tool-rail]') ?? null;
    const workspace = frame?.querySelector('[data-bt-workspace]') ?? null;
    if (!rail || !workspace) throw new Error(HOSTS_MISSING_TEXT);

    message = document.createElement('div');
    message.className = 'warn bt-tools-message';
    message.setAttribute('role', 'status');
    workspace.after(message);
    created.push(message);
    for (const [element, name] of [[frame, MARKS.frame], [workspace, MARKS.workspace], [state.plot, MARKS.plot]]) {
      element.classList.add(name);
      marked.push([element, name]);
    }

    const drawRail = () => {
      if (ended) return;
      toolRail?.render();
      controls?.render();
    };
    const commitEntry = (snapshot) => {
      if (ended && !attached) return;
      const scopesChanged = JSON.stringify(entry.scopes) !== JSON.stringify(snapshot.scopes);
      changeEntry({ drawings: snapshot.drawings, scopes: snapshot.scopes });
      if (scopesChanged && indicators) indicators.update(context.indicatorData());
      if (attached && context.current()) context.save();
      overlays(entry.scopes);
    };
    const surface = attachToChart({
      chart: state.chart, series: state.series, container: state.plot, root: frame,
      snapshot: { drawings: entry.drawings, scopes: entry.scopes },
      renderedBars: context.renderedBars, timeframe: context.timeframe,
      revision: () => renderRevision(context.timeframe(), context.renderedBars()),
      precision: context.precision, format: context.format, historyLimit: BACKTEST_UNDO_STEPS, variant: REPLAY_TOOLS_VARIANT,
      styleOf: context.positionMetrics
        ? (drawing) => positionShownStyle(drawing, POSITION_DIRECTION[drawing.kind] ? context.positionMetrics(drawing) : null) : null,
      commit: commitEntry, savedDefault: savedDrawingDefault,
      onUtility: () => requestAnimationFrame(drawRail),
      onSettings: (drawing) => toolRail?.openSettings(drawing),
      onStatus: (text) => {
        message.textContent = text;
      },
      dispose: () => {
        const wasAttached = attached;
        attached = false;
        ended = true;
        takeDown();
        if (state.chartTools === facade) state.chartTools = null;
        if (wasAttached) overlays({});
      },
    });
    if (!surface) throw new Error(NO_REVEALED_TEXT);
    if (!surface.controller) {
      surface.destroy();
      throw new Error('The chart tool surface gave no controller.');
    }
    const slot = frame.querySelector('[data-bt-indicators]');
    if (slot && context.indicatorData) {
      indicators = mountIndicatorPanel({
        slot, chart: state.chart, series: state.series, coords: () => surface.controller.layer.coords(), scope: indicatorScope,
        scopes: () => surface.controller.state().scopes, history: surface.controller.indicatorHistory,
        list: {
          read: () => checkedIndicators(entry.indicators),
          write: (records) => {
            changeEntry({ indicators: records });
            if (attached && context.current()) context.save();
            return null;
          },
        },
        onMessage: (text) => {
          message.textContent = text;
        },
        // Day restarts follow the instrument's trading day; "Chart timezone" sessions the chart's zone.
        priceFormat: state.series.options().priceFormat, host: { dailyKey: context.dailyKey, timezone: context.timezone },
        historyStatus: context.historyStatus, windowLayer: rail.parentElement, plot: state.plot,
      });
      if (trigger) trigger.hidden = false;
    }
    const drawIndicators = () => indicators?.update(context.indicatorData());
    // The display series of a chart style other than candles is refilled only when the candles changed.
    let styledRevision = null;
    const drawStyle = () => {
      const revision = renderRevision(context.timeframe(), context.renderedBars());
      if (revision === styledRevision) return;
      styledRevision = revision;
      styles?.chartTypes.refresh();
    };
    facade = {
      ...surface,
      /** Re-reads the rendered candles and redraws the studies; skipped while the trader pans or zooms. */
      sync: () => {
        if (state.interacting?.()) return false;
        drawIndicators();
        drawStyle();
        return surface.sync();
      },
      indicators: () => indicators,
    };
    toolRail = mountToolRail({
      rail, plot: state.plot, controller: surface.controller, removeIndicators: () => indicators?.removeUnlocked() ?? 0,
      positionHost: (drawing) => positionSettingsHost(context, surface.controller.snapshot().drawings.find((d) => d.id === drawing.id)),
      onMessage: (text) => {
        message.textContent = text;
      },
    });
    const styleSlot = frame.querySelector('[data-bt-chart-style-slot]');
    if (styleSlot) {
      styles = mountChartStyles({ chart: state.chart, series: state.series, slot: styleSlot, root: frame, plot: state.plot }, {
        candles: context.renderedBars,
        prepare: () => {
          context.stopPlayback?.();
          controls?.closeMenus();
          controls?.closeColorPalette(true, false);
          surface.controller.floating.prepare();
        },
        message: (text) => {
          message.textContent = text;
        },
        timezone: context.timezone,
      });
      styledRevision = renderRevision(context.timeframe(), context.renderedBars());
      const stop = state.onSettingsApplied?.(() => styles?.settings.reapply());
      if (stop) listening.signal.addEventListener('abort', stop);
    }
    controls = mountSurfaceControls({
      chart: state.chart, plot: state.plot, root: frame, controller: surface.controller,
      message: (text) => {
        message.textContent = text;
      },
      dialogOpen: () => !!styles?.settings.isOpen() || document.getElementById('modal') !== null,
    }, {
      drawingSettings: (id) => toolRail?.openSettings({ id }),
      settingsOpen: () => !!toolRail?.state().settings,
      chartSettings: () => styles?.settings.open(),
      resetView: () => context.resetView?.(),
      stopPlayback: () => context.stopPlayback?.(),
      indicatorCount: () => indicators?.state().records.length ?? 0,
      removeIndicators: () => indicators?.removeUnlocked(),
      ...(context.order ? { order: context.order, limitOrder: (drawing) => context.order(drawing, 'limit') } : {}),
    });

    state.chartTools = facade;
    context.changeBacktest({ chartTools: store, drawingsBySymbol: { ...(bt.drawingsBySymbol ?? {}), [symbol]: chartDrawings } });
    attached = true;
    const zone = context.appearance?.()?.timezone;
    if (typeof zone === 'string' && zone) context.timezone?.commit(zone);
    commitEntry(surface.snapshot());
    drawIndicators();
    return facade;
  } catch (error) {
    ended = true;
    attached = false;
    facade?.destroy();
    takeDown();
    state.chartTools = null;
    // The profile keeps what it stored (a member it did not have is removed again).
    if (context.backtest() !== bt) context.changeBacktest({ chartTools: saved.tools, drawingsBySymbol: saved.drawings });
    state.chart.applyOptions(saved.chart);
    state.series.applyOptions(saved.series);
    if (saved.range) state.chart.timeScale().setVisibleLogicalRange(saved.range);
    if (saved.zone !== undefined && context.timezone?.get() !== saved.zone) context.timezone.commit(saved.zone);
    throw error;
  }
}
