// Reference mode: a journal trade's history chart. The surface owns the chart built from the
// trade's one-minute candles, with timeframe buttons, a custom timeframe, the bar-by-bar replay
// from the entry minute, the Entry marker and the drawing tools. Drawings are kept for the
// trade while the page lives, in data space.
import { BarSeries, CandlestickSeries, createChartEx, createSeriesMarkers } from 'lightweight-charts';
import { chartPriceFormat, drawTradeLevels, formatPrice, pricePrecision, zonedTimeScale } from '../markets/index.js';
import { countText, html, setMarkup } from '../lib/index.js';
import { openLink } from '../platform/index.js';
import {
  aggregateBars, INTERVAL_ERROR, intervalSpec, nextReplayIndex, normalizeBars, PLAYBACK_INTERVALS, replayEntryIndex, replayViewRange,
} from './candles.js';
import { mountChartStyles } from './chart-styles/index.js';
import { mountIndicatorPanel } from './indicators/index.js';
import { drawingDefaults } from './engine/index.js';
import { savedDrawingDefault } from './settings/index.js';
import { mountSurfaceControls, openLimitOrderDialog } from './toolbar/index.js';
import { activeSurface, claimSurface, createSurfaceController } from './surface/index.js';
import { mountToolRail } from './rail/index.js';

export const REFERENCE_TEXTS = {
  noCandles: 'No usable historical candles are available.',
  entryMissing: 'The selected entry minute is not in the loaded history. Update/download that date, then reopen the chart. Existing candles were kept.',
  firstCandle: 'Replay started, but no earlier candles are cached in this chart. Download earlier dates to show pre-entry context.',
  lastCandle: 'Reached the last cached candle. Choose Replay from entry to restart.',
  gap: 'Advanced to the next available candle across a market/cache gap.',
  readout: 'Move the crosshair for time and OHLC · scroll to zoom · drag to pan',
};
const TIMEFRAMES = ['1m', '3m', '5m', '15m', '30m', '1h', '4h', '1D', '1W'];
const SPEEDS = [['1000', '1×'], ['500', '2×'], ['200', '5×'], ['100', '10×']];
const ZONE = 'America/New_York';
const LIBRARY_SITE = 'https://www.tradingview.com/';

// Drawings of each trade (symbol and entry) while the page lives.
const kept = new Map();

const defaultTimeLabel = (ms) => `${new Date(ms).toLocaleString('en-GB', { timeZone: ZONE, dateStyle: 'medium', timeStyle: 'short' })} NY`;

function markup(symbol) {
  return html`<section class="chart-surface" data-chart-surface>
<div class="chart-surface-head"><strong>${symbol} · Historical chart</strong></div>
<div class="chart-surface-bar">${TIMEFRAMES.map((tf) => html`<button type="button" class="btn btn-sm" data-action="chartTimeframe" data-timeframe="${tf}">${tf}</button>`)}
<input class="inp chart-surface-custom" data-chart-custom placeholder="Custom: 8h" size="9" aria-label="Custom timeframe" autocomplete="off"><button type="button" class="btn btn-sm" data-action="chartApplyTimeframe">Apply</button>
<button type="button" class="btn btn-sm" data-action="chartResetView">Reset view</button>
<button type="button" class="btn btn-sm" data-action="chartIndicators"><i class="ti ti-chart-histogram"></i> Indicators</button><span data-chart-style-slot></span></div>
<div class="chart-indicators" data-chart-indicators></div>
<div class="chart-surface-bar"><button type="button" class="btn btn-sm" data-action="chartReplayFromEntry">Replay from entry</button>
<button type="button" class="btn btn-sm" data-action="chartReplayStep">Step</button>
<button type="button" class="btn btn-sm" data-action="chartReplayPlay" data-chart-play>Play</button>
<select class="inp" data-chart-step-interval data-change-action="chartReplaySettings" title="Step timeframe" aria-label="Step timeframe">${PLAYBACK_INTERVALS.map((tf) => html`<option value="${tf}">${tf}</option>`)}</select>
<select class="inp" data-chart-speed data-change-action="chartReplaySettings" title="Speed" aria-label="Speed">${SPEEDS.map(([ms, label]) => html`<option value="${ms}">${label}</option>`)}</select>
<button type="button" class="btn btn-sm" data-action="chartShowAll">Show all candles</button>
<span class="hint" data-chart-status></span><span class="hint" data-chart-replay-time></span></div>
<div class="hint chart-surface-readout" data-chart-readout>${REFERENCE_TEXTS.readout}</div>
<div class="chart-surface-workspace"><div class="chart-rail" data-chart-rail></div><div class="chart-surface-plot" data-chart-plot tabindex="-1"></div></div>
<div class="warn chart-surface-message" data-chart-message role="status"></div>
<div class="hint chart-surface-note">Charts by <button type="button" class="link-button" data-action="chartOpenLibrarySite">TradingView Lightweight Charts</button>. Annotations are for this chart session.</div>
</section>`;
}

function chartOptions(helpers) {
  return {
    autoSize: true,
    layout: { background: { color: '#ffffff' }, textColor: '#374151', attributionLogo: true },
    // A web view whose language reads "C" throws on every paint without a valid locale. Prices
    // take their decimals from each series' format (the candles' in the price pane), so a study
    // pane reads in its own.
    localization: {
      locale: 'en-US',
      timeFormatter: (t) => (helpers.timeLabel ?? defaultTimeLabel)(t * 1000),
    },
    grid: { vertLines: { color: '#eef0f3' }, horzLines: { color: '#eef0f3' } },
    rightPriceScale: { borderColor: '#d1d5db' },
    timeScale: {
      borderColor: '#d1d5db', timeVisible: true, secondsVisible: false, rightOffset: 12,
      ...(helpers.axisTime ? { tickMarkFormatter: (t) => helpers.axisTime(t * 1000) } : {}),
    },
    crosshair: { mode: 0 },
  };
}

/** The reference chart of the live surface, for the actions of its controls. */
let current = null;

/**
 * Mounts the reference chart into `host`: `raw` rows [ms, open, high, low, close, volume],
 * `entry` ms, `symbol`, `helpers` {bucket(ms, spec), aggregation(timeframe) (the aggregation `bucket`
 * takes for a timeframe), timeLabel(ms), axisTime(ms), levels (planned price lines)}. Answers the
 * function that destroys it (nothing when `host` is not in the document).
 */
export function mountReferenceChart(host, raw, entry, symbol, helpers = {}) {
  if (!host?.isConnected) return () => {};
  activeSurface()?.destroy();
  const base = normalizeBars(raw);
  if (!base.length) {
    host.textContent = REFERENCE_TEXTS.noCandles;
    return () => {};
  }
  const root = document.createElement('div');
  setMarkup(root, markup(symbol));
  host.replaceChildren(root);
  const q = (name) => root.querySelector(`[data-${name}]`);
  const precision = pricePrecision(symbol);
  const tick = 1 / 10 ** precision;
  const key = `${symbol}|${entry}`;

  const m = { root, base, entry, interval: '1m', cursor: null, data: [], playing: false, timer: null };
  const surface = { destroy: () => destroy() };
  const scope = claimSurface(surface);
  current = m;

  // Its times read in New York, so its day marks fall at New York's midnight, not UTC's.
  const chart = createChartEx(q('chart-plot'), zonedTimeScale(ZONE), chartOptions(helpers));
  const series = chart.addSeries(CandlestickSeries, {
    upColor: '#089981', downColor: '#f23645', wickUpColor: '#089981', wickDownColor: '#f23645', borderVisible: false, priceFormat: chartPriceFormat(symbol),
  });
  drawTradeLevels(series, helpers.levels);
  const markers = createSeriesMarkers(series, []);
  m.chart = chart;
  const message = (text) => {
    q('chart-message').textContent = text;
  };
  let scopesShown = '';
  m.controller = createSurfaceController({
    chart, series, root, plot: q('chart-plot'), scope, tick, precision, format: (p) => formatPrice(p, symbol),
    drawings: kept.get(key) ?? [], defaults: (kind) => drawingDefaults(kind, savedDrawingDefault(kind)),
    onChange: (snapshot) => {
      kept.set(key, snapshot.drawings);
      // A lock or hide scope changes what the indicator rows allow and show.
      if (JSON.stringify(snapshot.scopes) !== scopesShown) m.indicators?.refresh();
      scopesShown = JSON.stringify(snapshot.scopes);
    },
    onStatus: message,
    onUtility: () => scope.frame(() => {
      m.rail?.render();
      m.floating?.render();
    }),
    onSettings: (drawing) => m.rail?.openSettings(drawing),
  });
  // The host's buckets tell the instrument's days, weeks and months apart by the aggregation they
  // are handed (its session rule and key) and keep their work per aggregation object: one per timeframe.
  const specs = new Map();
  const aggregationSpec = (timeframe) => {
    if (!specs.has(timeframe)) specs.set(timeframe, helpers.aggregation?.(timeframe) ?? intervalSpec(timeframe));
    return specs.get(timeframe);
  };
  const daySpec = aggregationSpec('1D');
  m.indicators = mountIndicatorPanel({
    slot: q('chart-indicators'), chart, series, coords: () => m.controller.layer.coords(), scope, windowLayer: q('chart-rail').parentElement, plot: q('chart-plot'),
    scopes: () => m.controller.state().scopes, storage: globalThis.localStorage, onMessage: message,
    priceFormat: chartPriceFormat(symbol), host: helpers.bucket ? { dailyKey: (t) => helpers.bucket(t * 1000, daySpec) } : {},
    history: m.controller.indicatorHistory,
  });
  m.rail = mountToolRail({
    rail: q('chart-rail'), plot: q('chart-plot'), controller: m.controller, onMessage: message, removeIndicators: () => m.indicators.removeUnlocked(),
  });

  mountChartControls(m, { chart, series, root, q, message, symbol, tick });

  const entryIndex = () => replayEntryIndex(base, entry);
  const spec = () => aggregationSpec(m.interval);

  function refresh(reset) {
    const s = spec();
    const cutoff = m.cursor === null ? Infinity : base[m.cursor].time;
    m.data = aggregateBars(base, s, cutoff, helpers.bucket ?? null);
    series.setData(m.data);
    m.chartTypes.refresh();
    m.controller.setBars(m.data, s.minutes * 60);
    m.indicators.update({ candles: m.data, minutes: minutesUpTo(m.cursor), timeframe: m.interval });
    const at = entryIndex();
    const entryShown = at >= 0 && (m.cursor === null || m.cursor >= at) && !m.controller.state().scopes.hidePositions && !m.controller.state().scopes.hideAll;
    const entryBar = entryShown ? m.data.findLast((bar) => bar.time <= base[at].time) : null;
    markers.setMarkers(entryBar ? [{ time: entryBar.time, position: 'aboveBar', shape: 'arrowDown', color: '#d4a017', text: 'Entry' }] : []);
    if (reset) {
      const last = m.cursor === null ? Math.max(0, m.data.findLastIndex((bar) => bar.time <= entry / 1000)) : m.data.length - 1;
      const range = replayViewRange(last);
      chart.timeScale().setVisibleLogicalRange(range);
      series.priceScale().applyOptions({ autoScale: true });
    }
    const replaying = m.cursor === null ? '' : ` · Replay · ${q('chart-step-interval').value} steps`;
    q('chart-status').textContent = `${m.interval} · ${countText(m.data.length)} candles${replaying}`;
    q('chart-replay-time').textContent = m.cursor === null ? '' : (helpers.timeLabel ?? defaultTimeLabel)(base[m.cursor].time * 1000);
    q('chart-play').textContent = m.playing ? 'Pause' : 'Play';
    for (const button of root.querySelectorAll('[data-action="chartTimeframe"]')) button.classList.toggle('active', button.dataset.timeframe === m.interval);
  }
  m.refresh = refresh;

  // The one-minute candles up to the replay cursor, as one array that grows while the replay
  // moves on, so the range studies resume instead of starting again.
  let minutes = base;
  function minutesUpTo(cursor) {
    const count = cursor === null ? base.length : cursor + 1;
    if (minutes === base && count === base.length) return base;
    if (minutes === base || minutes.length > count) minutes = base.slice(0, count);
    else for (let i = minutes.length; i < count; i += 1) minutes.push(base[i]);
    return minutes;
  }

  chart.subscribeCrosshairMove((param) => {
    const bar = param?.seriesData?.get(series);
    q('chart-readout').textContent = bar && Number.isFinite(bar.open)
      ? `${(helpers.timeLabel ?? defaultTimeLabel)(bar.time * 1000)} · O ${bar.open.toFixed(precision)} H ${bar.high.toFixed(precision)} L ${bar.low.toFixed(precision)} C ${bar.close.toFixed(precision)}`
      : REFERENCE_TEXTS.readout;
  });

  m.stop = () => {
    m.playing = false;
    scope.clearTimeout(m.timer);
    m.timer = null;
  };
  m.startReplay = () => {
    m.stop();
    const at = entryIndex();
    if (at < 0) {
      message(REFERENCE_TEXTS.entryMissing);
      return false;
    }
    m.cursor = at;
    message(at === 0 ? REFERENCE_TEXTS.firstCandle : '');
    refresh(true);
    return true;
  };
  m.step = () => {
    if (m.cursor === null) return m.startReplay();
    if (m.cursor >= base.length - 1) {
      m.stop();
      message(REFERENCE_TEXTS.lastCandle);
      refresh(false);
      return false;
    }
    const next = nextReplayIndex(base, m.cursor, intervalSpec(q('chart-step-interval').value) ?? intervalSpec('1m'));
    m.cursor = next.index;
    message(next.gap ? REFERENCE_TEXTS.gap : '');
    refresh(true);
    return true;
  };
  m.tick = () => {
    m.timer = null;
    if (!m.playing) return;
    if (!m.step() || m.cursor >= base.length - 1) {
      m.stop();
      refresh(false);
      return;
    }
    m.timer = scope.timeout(m.tick, Number(q('chart-speed').value) || 1000);
  };
  m.q = q;

  // The surface goes when its host leaves the document.
  const watcher = new MutationObserver(() => {
    if (!root.isConnected) destroy();
  });
  watcher.observe(document.body, { childList: true, subtree: true });

  let destroyed = false;
  function destroy() {
    if (destroyed) return;
    destroyed = true;
    watcher.disconnect();
    m.stop();
    m.rail.destroy();
    m.unmountChartControls();
    m.indicators.destroy();
    m.controller.destroy();
    scope.release();
    markers.detach();
    chart.remove();
    root.remove();
    if (current === m) current = null;
  }
  refresh(true);
  return destroy;
}

// The chart style control, the chart settings window and the floating controls of the surface.
function mountChartControls(m, { chart, series, root, q, message, symbol, tick }) {
  const plot = q('chart-plot');
  const styles = mountChartStyles({ chart, series, slot: q('chart-style-slot'), root, plot }, {
    candles: () => m.data,
    prepare: () => {
      m.stop();
      m.floating.closeMenus();
      m.floating.closeColorPalette(true, false);
      m.controller.floating.prepare();
    },
    message,
  });
  m.chartTypes = styles.chartTypes;
  m.settings = styles.settings;
  m.floating = mountSurfaceControls({
    chart, plot, root, controller: m.controller, message,
    dialogOpen: () => m.settings.isOpen() || document.getElementById('modal') !== null,
  }, {
    chartSettings: () => m.settings.open(),
    stopPlayback: () => {
      if (!m.playing) return;
      m.stop();
      m.refresh(false);
    },
    drawingSettings: (id) => m.rail.openSettings({ id }),
    settingsOpen: () => m.rail.state().settings !== null,
    resetView: () => {
      series.priceScale().applyOptions({ autoScale: true });
      m.refresh(true);
    },
    indicatorCount: () => m.indicators.state().records.length,
    removeIndicators: () => m.indicators.removeUnlocked(),
    limitOrder: (drawing) => openLimitOrderDialog(root, drawing, {
      symbol, tick, format: (p) => formatPrice(p, symbol), storage: globalThis.localStorage, message, onClose: () => plot.focus({ preventScroll: true }),
    }),
  });
  m.unmountChartControls = () => {
    m.floating.destroy();
    styles.destroy();
  };
}

const withCurrent = (fn) => (element, event) => (current ? fn(current, element, event) : undefined);

function changeTimeframe(m, text) {
  const s = intervalSpec(text);
  if (!s) {
    m.q('chart-message').textContent = INTERVAL_ERROR;
    return;
  }
  m.stop();
  m.interval = s.value;
  m.q('chart-message').textContent = '';
  m.refresh(true);
}

/** The actions of the reference chart's controls. */
export const referenceActions = {
  chartTimeframe: withCurrent((m, element) => changeTimeframe(m, element.dataset.timeframe)),
  chartApplyTimeframe: withCurrent((m) => changeTimeframe(m, m.q('chart-custom').value)),
  chartResetView: withCurrent((m) => m.refresh(true)),
  chartReplayFromEntry: withCurrent((m) => m.startReplay()),
  chartReplayStep: withCurrent((m) => {
    m.stop();
    m.step();
  }),
  chartReplayPlay: withCurrent((m) => {
    if (m.playing) {
      m.stop();
    } else {
      if (m.cursor === null && !m.startReplay()) return;
      m.playing = true;
      m.tick();
    }
    m.refresh(false);
  }),
  chartReplaySettings: withCurrent((m) => {
    m.stop();
    m.refresh(false);
  }),
  chartShowAll: withCurrent((m) => {
    m.stop();
    m.cursor = null;
    m.refresh(true);
  }),
  // The chart library's maker, in the system browser.
  chartOpenLibrarySite: withCurrent((m) => Promise.resolve()
    .then(() => openLink(LIBRARY_SITE))
    .catch(() => {
      m.q('chart-message').textContent = 'Could not open the link.';
    })),
};

/** The live reference chart's state for tests: controller state, timeframe, replay cursor, candles shown. */
export const referenceChartState = () => (current ? {
  ...current.controller.state(), rail: current.rail.state(), interval: current.interval, cursor: current.cursor, candles: current.data.length,
  snapshot: current.controller.snapshot(),
} : null);

/**
 * Probes of the live reference chart for tests: `point(time, price)` in plot pixels, the painted
 * drawings with their bounds, and the count of pixels in a box of the chart's own screenshot that
 * differ from the white background.
 */
export function referenceChartProbe() {
  const m = current;
  if (!m) return null;
  const layer = m.controller.layer;
  return {
    chart: m.chart,
    importDrawings: (list) => m.controller.importDrawings(list),
    /** Switches the chart style without saving it. */
    chartStyle: (id) => m.chartTypes.select(id, { save: false }),
    /** The candles on screen set as bars on a fresh series; answers the function that removes it. */
    freshBars() {
      const fresh = m.chart.addSeries(BarSeries, { priceFormat: m.chart.panes()[0].getSeries()[0].options().priceFormat });
      fresh.setData(m.data);
      return () => m.chart.removeSeries(fresh);
    },
    setTool: (kind, style) => m.controller.setTool(kind, style),
    hitAt: (x, y) => layer.hitAt(x, y)?.id ?? null,
    point(time, price) {
      const coords = layer.coords();
      return coords ? { x: coords.x(time), y: coords.y(price) } : null;
    },
    painted: () => layer.entries().map(({ drawing, scene }) => ({ id: drawing.id, kind: drawing.kind, bounds: scene.bounds })),
    inkIn(bounds) {
      const canvas = m.chart.takeScreenshot();
      const ratio = canvas.width / m.root.querySelector('[data-chart-plot]').clientWidth;
      const left = Math.max(0, Math.floor(bounds.left * ratio));
      const top = Math.max(0, Math.floor(bounds.top * ratio));
      const width = Math.max(1, Math.min(canvas.width - left, Math.ceil((bounds.right - bounds.left) * ratio)));
      const height = Math.max(1, Math.min(canvas.height - top, Math.ceil((bounds.bottom - bounds.top) * ratio)));
      const { data } = canvas.getContext('2d').getImageData(left, top, width, height);
      let ink = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] < 240 || data[i + 1] < 240 || data[i + 2] < 240) ink += 1;
      return ink;
    },
  };
}
