// The lightweight-charts surface of the backtest chart: the chart object and its candle series as
// the replay chart's ports, and native navigation with the window paging deferred while the
// trader pans or zooms (applied 90 ms after the last range change, never during a gesture).
import { CandlestickSeries, createChartEx, defaultHorzScaleBehavior } from 'lightweight-charts';
import { defaultReplayChartSettings, replayChartAppearance, replayGridOptions } from './chart-settings.js';
import { backtestAxisLabel, backtestCrosshairLabel, fillZoneTickWeights } from './time-labels.js';
import { chartPriceFormat } from '../price-format.js';

const SHIFT_DELAY_MS = 90;
const INTERACTION_END_MS = 120;

// The library's time scale with its tick marks weighed in the display zone, so the axis marks a
// day where the zone's day begins.
class ZonedTimeScale extends defaultHorzScaleBehavior() {
  constructor(zone) {
    super();
    this.zone = zone;
  }

  fillWeightsForPoints(points, startIndex = 0) {
    fillZoneTickWeights(points, startIndex, this.zone);
  }
}

/** A time scale for a chart of times in `zone` whose tick marks are weighed in that zone (its day marks at the zone's midnight). */
export const zonedTimeScale = (zone) => new ZonedTimeScale(zone);

function chartOptions(zone) {
  return {
    autoSize: true,
    layout: { background: { color: '#ffffff' }, textColor: '#374151', fontFamily: 'Inter,Segoe UI,sans-serif', attributionLogo: true },
    // Engines whose language is "C" break the chart's number formatting without a locale. Prices
    // take their decimals from each series' format (the candles' here), not from one chart-wide
    // formatter, so a study pane below reads in its own.
    localization: {
      locale: 'en-US',
      timeFormatter: (time) => backtestCrosshairLabel(time, zone),
    },
    grid: { vertLines: { color: '#eef0f3' }, horzLines: { color: '#eef0f3' } },
    crosshair: {
      mode: 0,
      vertLine: { color: '#758696', width: 1, style: 2, labelBackgroundColor: '#131722' },
      horzLine: { color: '#758696', width: 1, style: 2, labelBackgroundColor: '#374151' },
    },
    rightPriceScale: { borderColor: '#d1d5db', scaleMargins: { top: 0.08, bottom: 0.08 } },
    timeScale: {
      borderColor: '#d1d5db', timeVisible: true, secondsVisible: false, rightOffset: 8, barSpacing: 7, minBarSpacing: 0.5,
      tickMarkFormatter: (time, type) => backtestAxisLabel(time, type, zone),
    },
    handleScroll: { mouseWheel: true, pressedMouseMove: true, horzTouchDrag: true, vertTouchDrag: false },
    handleScale: { axisPressedMouseMove: { time: true, price: true }, mouseWheel: true, pinch: true },
  };
}

/**
 * Mounts the chart of `symbol` (its prices at its precision) into `host` with the chart settings
 * `settings`, in the colours of `theme` ({background, text, grid, border}) where the settings keep
 * their defaults. `onShift(range)` pages the
 * window; `onViewport()` hears settled view changes (for saving); `onCrosshairBar(bar | null)`
 * hears the candle under the crosshair; `onInteractionEnd()` hears a pan or zoom end. Answers
 * {series, priceSeries, viewport, remove, chart, setZone, applySettings, applyGrid, onSettingsApplied, interacting}.
 */
export function mountChartSurface(host, {
  zone = 'America/New_York', symbol = '', theme = null, settings = defaultReplayChartSettings, onShift = () => false, onViewport = () => {},
  onCrosshairBar = () => {}, onInteractionEnd = () => {},
} = {}) {
  const zonedScale = zonedTimeScale(zone);
  const chart = createChartEx(host, zonedScale, chartOptions(zone));
  const candles = chart.addSeries(CandlestickSeries, { priceLineVisible: true, lastValueVisible: true, priceFormat: chartPriceFormat(symbol) });
  let current = settings;
  let colours = theme;
  // What draws over the chart hears each time the chart's own settings were put on it again.
  const settingsListeners = new Set();
  const settingsApplied = () => {
    for (const listener of settingsListeners) listener();
  };
  const applySettings = (next) => {
    current = next;
    const appearance = replayChartAppearance(next, colours);
    chart.applyOptions(appearance.chart);
    candles.applyOptions(appearance.series);
    settingsApplied();
  };
  applySettings(settings);
  const onCrosshair = (param) => onCrosshairBar(param.time === undefined ? null : param.seriesData.get(candles) ?? null);
  chart.subscribeCrosshairMove(onCrosshair);
  const timeScale = chart.timeScale();
  let interacting = false;
  let pointers = 0;
  let shiftTimer = null;
  let endTimer = null;
  let shifting = false;
  let pendingShift = false;

  const runShift = () => {
    shiftTimer = null;
    if (interacting) {
      pendingShift = true;
      return;
    }
    shifting = true;
    try {
      onShift(timeScale.getVisibleLogicalRange());
    } finally {
      requestAnimationFrame(() => {
        shifting = false;
      });
    }
  };

  const onRange = () => {
    if (shifting) return;
    if (interacting) {
      pendingShift = true;
      return;
    }
    clearTimeout(shiftTimer);
    shiftTimer = setTimeout(runShift, SHIFT_DELAY_MS);
    onViewport();
  };
  timeScale.subscribeVisibleLogicalRangeChange(onRange);

  const begin = () => {
    interacting = true;
    clearTimeout(endTimer);
    clearTimeout(shiftTimer);
  };
  const end = () => {
    clearTimeout(endTimer);
    endTimer = setTimeout(() => {
      interacting = false;
      onViewport();
      onInteractionEnd();
      if (pendingShift) {
        pendingShift = false;
        runShift();
      }
    }, INTERACTION_END_MS);
  };
  const listeners = new AbortController();
  const { signal } = listeners;
  host.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    pointers += 1;
    begin();
  }, { signal, capture: true });
  const release = () => {
    pointers = Math.max(0, pointers - 1);
    if (!pointers && interacting) end();
  };
  globalThis.addEventListener('pointerup', release, { signal });
  globalThis.addEventListener('pointercancel', release, { signal });
  globalThis.addEventListener('blur', () => {
    pointers = 0;
    if (interacting) end();
  }, { signal });
  host.addEventListener('wheel', () => {
    begin();
    end();
  }, { signal, capture: true, passive: true });

  return {
    chart,
    series: { setData: (bars) => candles.setData(bars), update: (bar) => candles.update(bar) },
    /** The candle series itself, for what draws over it (tools, order lines). */
    priceSeries: candles,
    viewport: {
      range: () => timeScale.getVisibleLogicalRange(),
      setRange: (range) => {
        shifting = true;
        try {
          timeScale.setVisibleLogicalRange(range);
        } finally {
          shifting = false;
        }
      },
    },
    interacting: () => interacting,
    // The bars on show are weighed again in the new zone at once: the library weighs time points
    // only from the first one that changed, so the candles are set once with a blank point before
    // every other (all points change) and once without it, and the view is put back where it was.
    setZone(next) {
      zonedScale.zone = next;
      const options = chartOptions(next);
      chart.applyOptions({ localization: options.localization, timeScale: { tickMarkFormatter: options.timeScale.tickMarkFormatter } });
      const data = candles.data();
      if (!data.length) return;
      const range = timeScale.getVisibleLogicalRange();
      shifting = true;
      try {
        candles.setData([{ time: 0 }, ...data]);
        candles.setData(data);
        if (range) timeScale.setVisibleLogicalRange(range);
      } finally {
        shifting = false;
      }
    },
    applySettings,
    /** The page theme changed: colours left at their defaults follow it. */
    setTheme(next) {
      colours = next;
      applySettings(current);
    },
    applyGrid: (next) => {
      chart.applyOptions(replayGridOptions(next));
      settingsApplied();
    },
    /** Calls `listener()` after the chart's own settings were applied; answers the function that stops it. */
    onSettingsApplied(listener) {
      settingsListeners.add(listener);
      return () => settingsListeners.delete(listener);
    },
    remove() {
      settingsListeners.clear();
      listeners.abort();
      chart.unsubscribeCrosshairMove(onCrosshair);
      clearTimeout(shiftTimer);
      clearTimeout(endTimer);
      timeScale.unsubscribeVisibleLogicalRangeChange(onRange);
      chart.remove();
    },
  };
}
