// Attached mode: the surface over a chart another screen owns (the backtest chart). The host
// keeps candles, timeframe and storage; the surface adds drawings and hands every committed
// change back. A host without rendered candles gets no controller, and nothing stays mounted.
import { intervalSpec } from '../candles.js';
import { creationStyle } from '../engine/index.js';
import { createSurfaceController } from './controller.js';
import { activeSurface, claimSurface } from './lifecycle.js';

const renderKey = (revision, bars) => `${revision}|${bars.length}|${bars[0]?.time ?? ''}|${bars.at(-1)?.time ?? ''}`;

/**
 * Attaches to `options` = {chart, series, container, root?, snapshot {drawings, scopes},
 * renderedBars(), timeframe(), revision(), format(price)?, precision?, commit(snapshot),
 * dispose(), onUtility()?, onStatus(text)?, onSettings(drawing)?, historyLimit? (undo steps kept), savedDefault(kind)? (the
 * saved default style of a kind), variant? (the tools' variant of the chart: hit tolerances, handles,
 * creation styles and gestures)}. Answers the controller {sync, undo(redo), snapshot,
 * prepare, scopes, destroy, controller (the surface controller, for the host's tool rail)}, or
 * null when the host renders no candles. An attach that throws is taken down and rethrown.
 */
export function attachToChart(options) {
  const bars = options.renderedBars?.() ?? [];
  if (!bars.length) return null;
  activeSurface()?.destroy();
  let controller = null;
  let destroyed = false;
  let lastKey = '';
  const surface = { destroy: () => destroy() };
  const scope = claimSurface(surface);
  const precision = options.precision ?? 2;

  function destroy() {
    if (destroyed) return;
    destroyed = true;
    if (controller) options.commit?.(controller.snapshot());
    controller?.destroy();
    scope.release();
    options.dispose?.();
  }
  const seconds = () => (intervalSpec(options.timeframe?.() ?? '1m')?.minutes ?? 1) * 60;

  try {
    controller = createSurfaceController({
      chart: options.chart, series: options.series, root: options.root ?? options.container, plot: options.container, scope,
      tick: 1 / 10 ** precision, precision, format: options.format ?? ((p) => p.toFixed(precision)),
      drawings: options.snapshot?.drawings ?? [], scopes: options.snapshot?.scopes ?? {}, historyLimit: options.historyLimit,
      defaults: (kind) => creationStyle(kind, options.savedDefault?.(kind), options.variant), variant: options.variant ?? null,
      styleOf: options.styleOf ?? null,
      onChange: (snapshot) => options.commit?.(snapshot),
      onUtility: () => options.onUtility?.(),
      onStatus: (text) => options.onStatus?.(text),
      onSettings: (drawing) => options.onSettings?.(drawing),
    });
    controller.setBars(bars, seconds());
    lastKey = renderKey(options.revision?.() ?? '', bars);
  } catch (error) {
    destroy();
    throw error;
  }

  const live = (fn) => (...args) => (destroyed ? undefined : fn(...args));
  return {
    /** Re-reads the host's candles and timeframe; nothing is touched while the render key holds. */
    sync: live(() => {
      const next = options.renderedBars?.() ?? [];
      const key = `${renderKey(options.revision?.() ?? '', next)}|${options.timeframe?.() ?? ''}`;
      if (key === lastKey) return false;
      lastKey = key;
      controller.setBars(next, seconds());
      return true;
    }),
    undo: live((redo = false) => (redo ? controller.redo() : controller.undo())),
    snapshot: live(() => controller.snapshot()),
    /** Cancels every gesture and mode without saving. */
    prepare: live(() => {
      controller.cancel();
      controller.setTool(null);
      controller.setUtility(null);
    }),
    scopes: live(() => controller.state().scopes),
    destroy: live(() => destroy()),
    controller,
  };
}
