// The trade editor's inline replay of cached feed candles ("reference" mode): a card with the
// timeframe buttons, the bar-by-bar replay from the entry minute, the Entry marker, its own wheel
// zoom and the readout. Nothing of it is saved. A journal profile's trade shows the shared chart
// tool surface instead, once one is registered.
import { createSeriesMarkers } from 'lightweight-charts';
import { countText, html, setMarkup } from '../../lib/index.js';
import { hasHost } from '../../platform/index.js';
import { activeProfile, profileState } from '../../profiles/index.js';
import { firstBarAtOrAfterMs } from '../bars.js';
import { REPLAY_TIMEFRAMES, replayBucketKey } from '../replay/index.js';
import { readReplayBars, replayReadArgs } from '../candles.js';
import { mountChartSurface } from './chart-surface.js';
import { chartThemeColours } from './chart-theme.js';
import { createPlayback, PLAYBACK_SPEEDS } from './playback.js';
import { createReplayChart } from './replay-chart.js';
import {
  customTimeframeError, entryBarIndex, INLINE_QUICK_TIMEFRAMES, inlinePlaybackChoices, newYorkLocalMs, referenceZoomRange,
  replayAxisTimeLabel, replayDisplayTimeLabel, referenceReadoutText, savedTradeReplayWindow, TRADE_REPLAY_TEXTS as T,
  tradeReplayMarket, tradeReplayReadWindow,
} from './trade-replay.js';

const BARS_BEFORE = 180;
const BARS_AFTER_ENTRY = 80;
const BARS_AFTER_EXIT = 20;
const ZONE = 'America/New_York';

// ---- the journal profile's chart surface ----

let tradeChartSurface = null;

/**
 * Registers the chart tool surface a journal profile's trade replay mounts:
 * {mount(host, {bars, entry, symbol, bucketKey, axisLabel, displayLabel, levels}) → unmount?}.
 */
export function registerTradeChartSurface(surface) {
  if (typeof surface?.mount !== 'function') throw new Error('a trade chart surface needs a mount');
  if (tradeChartSurface) throw new Error('the trade chart surface is registered twice');
  tradeChartSurface = surface;
}

// ---- planned levels of the replayed trade ----

let tradeLevelsOf = () => [];

/** Registers who answers the planned price levels a trade's replay draws: fn(tradeId) → [{price, title, colour}]. */
export function registerReplayTradeLevels(levelsOf) {
  tradeLevelsOf = levelsOf;
}

const levelsFor = (tradeId) => (tradeId ? tradeLevelsOf(tradeId) ?? [] : []).filter((l) => Number.isFinite(l?.price));

/** Draws planned levels as dashed price lines of `series`; its auto-scale keeps them in view. */
export function drawTradeLevels(series, levels = []) {
  if (!levels?.length) return;
  for (const level of levels) {
    series.createPriceLine({ price: level.price, color: level.colour, lineWidth: 1, lineStyle: 2, axisLabelVisible: true, title: String(level.title ?? '') });
  }
  const low = Math.min(...levels.map((l) => l.price));
  const high = Math.max(...levels.map((l) => l.price));
  series.applyOptions({
    autoscaleInfoProvider: (original) => {
      const info = original();
      if (!info?.priceRange) return info;
      return { ...info, priceRange: { minValue: Math.min(info.priceRange.minValue, low), maxValue: Math.max(info.priceRange.maxValue, high) } };
    },
  });
}

// ---- the mounted replay ----

let mounted = null;
const latestRequest = new Map(); // host | profile | trade → the newest request number
let requests = 0;

const $ = (id) => mounted?.card.querySelector(`#${id}`) ?? null;

/** Stops every timer of the inline replay, removes its chart and card. */
export function destroyReplayChart() {
  const m = mounted;
  mounted = null;
  if (!m) return;
  m.playback?.stop();
  m.listeners?.abort();
  cancelAnimationFrame(m.frame);
  cancelAnimationFrame(m.zoomFrame);
  m.unmount?.();
  m.surface?.remove();
  m.card.remove();
}

/** Whether an inline replay is shown (for tests and the editor). */
export const inlineReplayState = () => (mounted?.replay ? {
  symbol: mounted.symbol,
  timeframe: mounted.replay.chart.timeframe,
  running: mounted.running,
  present: mounted.running ? mounted.replay.presentTime() : null,
  shown: mounted.replay.timeline().length,
  window: { ...mounted.replay.chart.window },
  visible: mounted.surface.viewport.range(),
  background: mounted.surface.chart.options().layout.background.color,
} : null);

/** After the editor drew its form again: the shown replay moves into the new host. */
export function reattachInlineReplay(root) {
  if (!mounted) return;
  const host = root.querySelector(`#${mounted.hostId}`);
  if (host && !host.contains(mounted.card)) host.replaceChildren(mounted.card);
}

function cardMarkup(symbol, count, exit) {
  const speeds = Object.entries(PLAYBACK_SPEEDS).sort((a, b) => b[0] - a[0]);
  return html`<div class="inline-replay-head"><strong>${symbol} interactive replay</strong>
<span class="inline-replay-head-actions"><button type="button" class="btn btn-sm" data-action="toggleInlineReplayFullscreen" title="Fullscreen"><i class="ti ti-maximize"></i></button>
<button type="button" class="btn btn-sm" data-action="closeInlineReplay">Close</button></span></div>
<div class="inline-replay-bar">${INLINE_QUICK_TIMEFRAMES.map((tf) => html`<button type="button" class="btn btn-sm${tf === '1m' ? ' active' : ''}" data-action="inlineReplayTimeframe" data-timeframe="${tf}">${tf}</button>`)}
<input id="ir-custom" class="inp inline-replay-custom" placeholder="Custom: 8h" autocomplete="off"><button type="button" class="btn btn-sm" data-action="applyInlineReplayTimeframe">Apply</button>
<span id="ir-label" class="hint">1m · ${countText(count)} candles</span></div>
<div class="inline-replay-bar"><button type="button" class="btn btn-sm" data-action="resetInlineReplayView">Reset view</button>
<button type="button" class="btn btn-sm" data-action="startInlineReplay">Replay from entry</button>
<button type="button" class="btn btn-sm" id="ir-step" data-action="stepInlineReplay">Step</button>
<button type="button" class="btn btn-sm" id="ir-play" data-action="toggleInlineReplay">Play</button>
<select id="ir-playback" class="inp" title="Playback timeframe">${inlinePlaybackChoices(REPLAY_TIMEFRAMES).map((c) => html`<option value="${c.value}">${c.label}</option>`)}</select>
<select id="ir-speed" class="inp" title="Speed">${speeds.map(([ms, label]) => html`<option value="${ms}">${label}</option>`)}</select>
<button type="button" class="btn btn-sm" data-action="showAllInlineReplay">Show all candles</button>
${exit ? html`<button type="button" class="btn btn-sm" data-action="jumpInlineReplayToExit">Jump to exit</button><span class="hint">${T.savedReviewOnly}</span>` : ''}
<span id="ir-status" class="hint"></span></div>
<div id="ir-error" class="warn" hidden></div>
<div id="ir-readout" class="hint inline-replay-readout">${T.readout}</div>
<div id="ir-chart" class="inline-replay-chart"></div>`;
}

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

function drawStatus() {
  const m = mounted;
  if (!m) return;
  const r = m.replay;
  setText('ir-label', `${r.chart.timeframe} · ${countText(r.timeline().length)} candles`);
  setText('ir-status', m.running ? `Showing candle ${countText(r.chart.replayCursor + 1)} of ${countText(r.timeline().length)}` : '');
  setText('ir-play', m.playback.playing() ? 'Pause' : 'Play');
  for (const button of m.card.querySelectorAll('[data-action="inlineReplayTimeframe"]')) {
    button.classList.toggle('active', button.dataset.timeframe === r.chart.timeframe);
  }
}

function showError(text) {
  const el = $('ir-error');
  if (!el) return;
  el.textContent = text;
  el.hidden = !text;
}

// The Entry marker: the first bar at or after the entry, else the last one.
function placeEntryMarker() {
  const m = mounted;
  const data = m.replay.timeline();
  const at = entryBarIndex(data, m.entrySeconds);
  const time = at < 0 ? null : data.at(at).time;
  if (time === m.markerTime) return;
  m.markerTime = time;
  m.markers.setMarkers(time === null ? [] : [{ time, position: 'aboveBar', shape: 'arrowDown', color: '#d6a800', text: 'Entry' }]);
}

/** Shows the bars from `index − before` to `index + after` of the timeline, the window placed around them. */
function showAround(index, before, after) {
  const m = mounted;
  m.replay.render({ force: true, requestedStart: Math.max(0, index - before) });
  const start = m.replay.chart.window.start;
  m.surface.viewport.setRange({ from: index - before - start, to: index + after - start });
  placeEntryMarker();
}

const entryIndex = () => entryBarIndex(mounted.replay.timeline(), mounted.entrySeconds);

/** The default view: 180 bars before the entry to 80 after. */
export function resetInlineReplayView() {
  if (!mounted) return;
  showAround(Math.max(0, entryIndex()), BARS_BEFORE, BARS_AFTER_ENTRY);
}

/** Replay from the entry: the present is the first source bar at or after the entry minute. */
export function startInlineReplay() {
  const m = mounted;
  if (!m) return;
  m.playback.stop();
  const { bars } = m.replay;
  const cursor = Math.min(bars.length - 1, firstBarAtOrAfterMs(bars, m.entrySeconds * 1000));
  m.running = true;
  m.replay.applySourceCursor(cursor);
  m.replay.showPresent();
  placeEntryMarker();
  drawStatus();
}

const playbackTimeframe = () => $('ir-playback')?.value || mounted.replay.chart.timeframe;

function stepOnce() {
  const m = mounted;
  if (!m) return false;
  if (!m.running) {
    startInlineReplay();
    return true;
  }
  const moved = m.replay.step(playbackTimeframe());
  placeEntryMarker();
  drawStatus();
  return moved && !m.replay.atEnd();
}

export function stepInlineReplay() {
  mounted?.playback.stop();
  stepOnce();
}

export function toggleInlineReplay() {
  const m = mounted;
  if (!m) return;
  if (!m.playback.playing() && !m.running) startInlineReplay();
  m.playback.toggle();
  drawStatus();
}

/** "Show all candles": no present, every bar of the shown timeframe, the default view. */
export function showAllInlineReplay() {
  const m = mounted;
  if (!m) return;
  m.playback.stop();
  m.running = false;
  m.replay.applySourceCursor(m.replay.bars.length - 1);
  resetInlineReplayView();
  drawStatus();
}

/**
 * Another timeframe: built up to the present while a replay runs, else up to the entry; the view
 * keeps its width around the present or its centre.
 */
export function changeInlineReplayTimeframe(value) {
  const m = mounted;
  if (!m || customTimeframeError(value)) return false;
  m.playback.stop();
  if (!m.running) m.replay.applySourceCursor(m.replay.cursorForTime(m.entrySeconds));
  const changed = m.replay.setTimeframe(value);
  if (!m.running) resetInlineReplayView();
  m.markerTime = undefined;
  placeEntryMarker();
  showError('');
  drawStatus();
  return changed;
}

export function applyInlineReplayTimeframe() {
  const input = $('ir-custom');
  if (!mounted || !input) return;
  const error = customTimeframeError(input.value);
  if (error) {
    showError(error);
    return;
  }
  changeInlineReplayTimeframe(input.value);
}

/** Whether the source bars hold a bar starting within the minute that starts at `minuteMs`. */
function hasMinute(bars, minuteMs) {
  const first = firstBarAtOrAfterMs(bars, minuteMs);
  return first < bars.length && bars.timeMs(first) < minuteMs + 60_000;
}

/** A saved trade's exit: the present moves there (only when its minute is cached), 180 bars before it and 20 after shown. */
export function jumpInlineReplayToExit() {
  const m = mounted;
  if (!m?.exitSeconds) return;
  const minute = Math.floor(m.exitSeconds / 60) * 60_000;
  if (!hasMinute(m.replay.bars, minute)) {
    showError(T.exitNotCached);
    return;
  }
  m.playback.stop();
  m.running = true;
  m.replay.applySourceCursor(m.replay.cursorForTime(m.exitSeconds));
  showAround(m.replay.chart.replayCursor, BARS_BEFORE, BARS_AFTER_EXIT);
  drawStatus();
}

export function toggleInlineReplayFullscreen() {
  mounted?.card.classList.toggle('inline-replay-fullscreen');
}

// The wheel zooms around the pointer, once per frame, at most 380 bars.
function watchZoom(m, host, signal) {
  let pending = 0;
  let anchor = null;
  host.addEventListener('wheel', (event) => {
    if (event.ctrlKey) return;
    event.preventDefault();
    pending += event.deltaY;
    anchor = m.surface.chart.timeScale().coordinateToLogical(event.clientX - host.getBoundingClientRect().left);
    if (m.zoomFrame) return;
    m.zoomFrame = requestAnimationFrame(() => {
      m.zoomFrame = 0;
      const next = referenceZoomRange(m.surface.viewport.range(), pending, anchor);
      pending = 0;
      if (next) m.surface.viewport.setRange(next);
    });
  }, { signal, passive: false });
}

// The readout follows the crosshair, at most once per frame.
function watchReadout(m, series) {
  let latest = null;
  m.surface.chart.subscribeCrosshairMove((param) => {
    latest = param?.seriesData?.get(series) ?? null;
    if (m.frame) return;
    m.frame = requestAnimationFrame(() => {
      m.frame = 0;
      if (mounted !== m) return;
      setText('ir-readout', latest && Number.isFinite(latest.open) ? referenceReadoutText(latest, ZONE, m.symbol) : T.readout);
    });
  });
}

function mountChart(m) {
  const host = $('ir-chart');
  const surface = mountChartSurface(host, { zone: ZONE, theme: chartThemeColours(host), onShift: (range) => m.replay?.shiftWindow(range) });
  m.surface = surface;
  // Reference labels, and the wheel zooms through this card, not the chart.
  surface.chart.applyOptions({
    localization: { timeFormatter: (t) => replayDisplayTimeLabel(t * 1000, ZONE) },
    timeScale: { tickMarkFormatter: (t) => replayAxisTimeLabel(t * 1000, ZONE) },
    crosshair: { vertLine: { labelBackgroundColor: '#374151' } },
    handleScale: { mouseWheel: false },
  });
  const series = surface.chart.panes()[0].getSeries()[0];
  drawTradeLevels(series, m.levels);
  m.markers = createSeriesMarkers(series, []);
  m.replay = createReplayChart({ symbol: m.symbol, bars: m.bars, timeframe: '1m', series: surface.series, viewport: surface.viewport });
  m.replay.applySourceCursor(m.bars.length - 1);
  watchZoom(m, host, m.listeners.signal);
  watchReadout(m, series);
  resetInlineReplayView();
  drawStatus();
}

/**
 * Shows the inline replay of `bars` (source bars) around `entryMs` in `host`: the chart tool
 * surface for a journal profile, else the reference card, mounted on the next turn unless the
 * host or the source changed meanwhile. `exitMs` adds "Jump to exit".
 */
export async function renderInlineDukascopyReplay(host, bars, entryMs, symbol, { journal = false, exitMs = null, levels = [] } = {}) {
  destroyReplayChart();
  if (!host) return null;
  if (!bars?.length) {
    host.textContent = T.noUsable;
    return null;
  }
  if (journal) {
    if (!tradeChartSurface) {
      host.textContent = T.toolsLoading;
      return null;
    }
    const card = document.createElement('div');
    host.replaceChildren(card);
    mounted = { card, hostId: host.id, symbol, bars, listeners: new AbortController() };
    mounted.unmount = tradeChartSurface.mount(card, {
      bars, entry: entryMs, symbol, bucketKey: replayBucketKey, axisLabel: replayAxisTimeLabel, displayLabel: replayDisplayTimeLabel, levels,
    });
    return mounted;
  }
  const card = document.createElement('div');
  card.className = 'inline-replay';
  setMarkup(card, cardMarkup(symbol, bars.length, exitMs !== null));
  host.replaceChildren(card);
  const m = {
    card, hostId: host.id, symbol, bars, entrySeconds: Math.floor(entryMs / 1000), exitSeconds: exitMs === null ? null : Math.floor(exitMs / 1000),
    running: false, markerTime: undefined, frame: 0, zoomFrame: 0, listeners: new AbortController(), levels,
  };
  m.playback = createPlayback({ step: stepOnce, delay: () => Number($('ir-speed')?.value) || 1000, onChange: drawStatus });
  mounted = m;
  return new Promise((resolve) => {
    setTimeout(() => {
      if (mounted !== m || !m.card.isConnected) return resolve(null);
      mountChart(m);
      return resolve(m);
    }, 0);
  });
}

// ---- reading the candles ----

const errorText = (error) => String(error?.message ?? error);

// Only the newest request of a host, profile and trade is honoured.
function claim(hostId, tradeId) {
  const key = `${hostId}|${profileState.activeProfileId ?? ''}|${tradeId ?? ''}`;
  const number = ++requests;
  latestRequest.set(key, number);
  return () => latestRequest.get(key) === number;
}

/**
 * "Test replay at this trade": the pair's market, the New York entry time and the desktop host
 * are checked, then 30 days before the entry to 48 hours after are read from the shared cache.
 */
export async function openDukascopyTradeReplay({ host, pair, entryText, tradeId }) {
  if (!host) return null;
  const market = tradeReplayMarket(pair);
  if (!market) {
    host.textContent = T.chooseSymbol;
    return null;
  }
  const entryMs = newYorkLocalMs(entryText);
  if (!Number.isFinite(entryMs)) {
    host.textContent = T.entryTime;
    return null;
  }
  if (!hasHost()) {
    host.textContent = T.desktopOnly;
    return null;
  }
  const current = claim(host.id, tradeId);
  destroyReplayChart();
  host.textContent = T.loading;
  let bars;
  try {
    const { fromMs, toMs } = tradeReplayReadWindow(entryMs);
    bars = await readReplayBars(market.symbol, replayReadArgs(market.symbol, fromMs, toMs));
  } catch (error) {
    if (current()) host.textContent = `${T.readFailed} ${errorText(error)}`;
    return null;
  }
  if (!current()) return null;
  if (!bars.length) {
    host.textContent = T.noCandles;
    return null;
  }
  return renderInlineDukascopyReplay(host, bars, entryMs, market.symbol, { journal: activeProfile()?.type !== 'backtest', levels: levelsFor(tradeId) });
}

/**
 * "Replay this trade" of a saved simulated trade: its execution's candles from the profile's
 * cache (within the profile's dates when it belongs to the active profile), the replay started
 * at the entry on the execution's timeframe, with "Jump to exit".
 */
export async function openSavedBacktestReplay({ host, symbol, openedAt, closedAt, timeframe, profileId, tradeId }) {
  if (!host) return null;
  const entryMs = Number(openedAt) * 1000;
  const exitMs = Number(closedAt) * 1000;
  const state = profileState.backtestState;
  const own = profileId && profileId === profileState.activeProfileId && state;
  const span = savedTradeReplayWindow(entryMs, exitMs, own ? { startDate: state.startDate, endDate: state.endDate } : null);
  if (!span) {
    host.textContent = T.savedTimes;
    return null;
  }
  const market = tradeReplayMarket(symbol);
  if (!market || !hasHost()) {
    host.textContent = T.savedUnsupported;
    return null;
  }
  const current = claim(host.id, tradeId);
  destroyReplayChart();
  host.textContent = T.savedLoading;
  let bars;
  try {
    bars = await readReplayBars(market.symbol, replayReadArgs(market.symbol, span.fromMs, span.toMs, profileId || null));
  } catch (error) {
    if (current()) host.textContent = `${T.savedReadFailed}${errorText(error)}`;
    return null;
  }
  if (!current()) return null;
  const entryMinute = Math.floor(entryMs / 60_000) * 60_000;
  if (!hasMinute(bars, entryMinute)) {
    host.textContent = T.savedNotCovered;
    return null;
  }
  const m = await renderInlineDukascopyReplay(host, bars, entryMs, market.symbol, { exitMs });
  if (!m || mounted !== m) return null;
  changeInlineReplayTimeframe(timeframe || '1m');
  startInlineReplay();
  return m;
}
