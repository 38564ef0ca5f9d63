// The backtest workspace: loads the shown market's candles, mounts the replay chart on them, runs
// the execution engine as the present moves, draws the panels, saves the session and closes only
// after it was written. One workspace at a time per window.
import { bus, closeModal, isQuitFrozen, store, showModal, slotMarkup, toast } from '../../app/index.js';
import { invoke } from '../../platform/index.js';
import {
  activeProfile, backtestSessionToken, isProfileWriteConflictError, profileState, profiles, profileStorageKey, qmStore,
} from '../../profiles/index.js';
import { countText, friendlyMarketDataError, html, setMarkup } from '../../lib/index.js';
import {
  BACKTEST_RESET_CONFIRMATION, backtestRepairMessage, backtestSessionRange, createBacktestEngine, validateAndRepairBacktestState,
} from '../engine/index.js';
import {
  backtestDownloadStatusText, candleReadArgs, createProfileSetupHooks, marketPickerText, replayDownloadLabel,
} from '../setup/index.js';
import { downloadBusy, downloadStatusOf, readDownloadStatus, resumeBacktestDownload } from '../creator/index.js';
import {
  chartThemeColours, createPlayback, createReadout, createReplayChart, displayZoneOf, JUMP_UNAVAILABLE_TEXT, noLaterJumpText, readReplayBars, readWithSurface, REPLAY_TIMEZONES, replayClockText, replayJumpDestination, replayReadArgs, zoneLabel,
} from '../../markets/index.js';
import {
  bindSessionToDocument, chartStateChanges, createBacktestSession, createBacktestStateWriter, createCloseFlow, createDownloadRefresh, createSessionSaver,
  forgetAllCandles, forgetCandles, indicatorHistoryStatus, JUMP_KEYS, KEEP_ONE_DAY_TEXT, loadPresent, MARKET_NOT_PREPARED_TEXT, playbackSettings,
  readConversionMarkets, readRemembered, savedJumpSettings, savedTimeframe, SESSION_NOT_SAVED_TEXT, SESSION_SAVE_FAILED_MESSAGE, sessionSavedText,
  shownJumpTime, shownMarketPreparation, skipDaysSummary, VIEWPORT_SAVE_DELAY_MS,
} from '../replay-model/index.js';
import {
  activeReplayChartSettings, replayDisplayZone, saveReplayChartSettings, showReplayChartSettings, shownReplayChartSettings,
} from './display-settings.js';
import { releasePointerFocus, replayShortcutKey } from './shortcuts.js';
import { changeBacktestState } from '../session-state.js';
import { mountBacktestTools } from './tools.js';
import {
  accountMarkup, accountSettingsMarkup, closeFailedMarkup, gotoMarkup, historicalDataMarkup, openPnlText, panelsMarkup, preparingGateMarkup, sessionSettingsMarkup,
  workspaceMarkup,
} from './workspace-markup.js';
import { CHART_TOOLS_FAILED_TEXT, mountChartTrading } from '../tools/index.js';
import { APPEARANCE_KEY, globalToolPreferences, readGlobalChartSetting } from '../../charts/index.js';
import { extendReplayWindow, gateReplayJump, prepareShownMarket, replayStepAllowed } from './replay-gate.js';
import {
  RESTORE_BUSY_TEXT, RESTORE_CANCEL_QUESTION, RESTORE_CANCELLED_TEXT, RESTORE_DONE_TEXT, RESTORE_GATE_TEXT, restoreDialogMarkup,
  restoreFailureText, restoreGateMarkup, restoreGateNeeded, runProfileRestore,
} from './restore.js';

export const PAUSED_AT_CLOSE_TEXT = 'Paused at position close';
export const EXIT_SHOT_TEXTS = {
  taking: 'Taking exit screenshot…', saved: 'Exit screenshot saved', failed: 'Screenshot could not be created',
  // A close on a market not on screen: the chart shows another market, so no screenshot is taken.
  hidden: 'No exit screenshot: the market was not on screen',
};
// The chart's exit-screenshot notice hides this long after each change.
const EXIT_NOTICE_MS = 3200;
export const CHART_LIBRARY_MISSING_TEXT = 'TradingView Lightweight Charts could not be loaded from Quillmark’s local files.';

/** Bus events of the workspace's engine: a position opened, a position closed. */
export const POSITION_OPENED_EVENT = 'backtest:position-opened';
export const POSITION_CLOSED_EVENT = 'backtest:position-closed';
/** Heard from the simulated trades: the exit screenshot of a close is done ({profileId, executionId, ok}). */
export const EXIT_SCREENSHOT_EVENT = 'backtest:exit-screenshot';

/** Bus events that hold the feature tour while the workspace shows, and release it: the tour waits. */
export const TOUR_HOLD_EVENT = 'tour:hold';
export const TOUR_RELEASE_EVENT = 'tour:release';
export const WORKSPACE_TOUR_HOLD = 'backtest-workspace';

/** Source bars kept per profile | symbol | first | last requested ms, for the engine's rates and market switches. */
export const backtestCandleMemory = new Map();

/** Empties the memory of source bars: the next read takes the cache's candles as they are now. */
export const clearBacktestCandleMemory = () => forgetAllCandles(backtestCandleMemory);

const ws = {
  root: null, profileId: null, symbol: null, session: null, engine: null, pausedAtClose: null, replay: null, surface: null, playback: null,
  exitShot: 'taking', exitNoticeTimer: null,
  loadToken: 0, loading: null, closeAllowed: false, inWindow: false, closeWindow: null, viewportTimer: null, unmountTools: null, readout: null,
  trading: null, revealing: false, panelsDue: false, knownCursor: null,
};

const $ = (id) => ws.root?.querySelector(`#${id}`) ?? null;
const state = () => profileState.backtestState;
const isConflict = (error) => isProfileWriteConflictError(error);

const writeBacktestStateNow = createBacktestStateWriter({
  activeProfileId: () => profileState.activeProfileId,
  backtestState: state,
  hasDocument: (id) => qmStore.getItem(profileStorageKey(id)) !== null,
  saveEdits: (edits) => profiles.saveMemberEdits(edits),
  writeProfile: () => profiles.saveProfileData(),
});

const saver = createSessionSaver({
  write: writeBacktestStateNow,
  onSaved: () => setText('bt-save-status', sessionSavedText(new Date())),
  onFailed: (error) => {
    if (isConflict(error)) {
      setText('bt-save-status', '');
      toast(error.message);
      return undefined;
    }
    setText('bt-save-status', SESSION_NOT_SAVED_TEXT);
    toast(SESSION_SAVE_FAILED_MESSAGE);
    return undefined;
  },
});

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

// ---- the session's chart state ----

// The chart's values written into the session state.
/** What a window of the session says when another window of the same profile replayed further. */
export const OTHER_WINDOW_AHEAD_TEXT = 'This session was replayed further in another window. Close and reopen the chart to continue from there.';

// The replay present this window last wrote: a later one in the state was written by another
// window of the same profile, and this window's older present must not take the session back
// (positions opened there would lie after it), so it neither writes it, moves on nor places orders.
const keepCursor = (seconds) => {
  ws.knownCursor = seconds;
  changeBacktestState({ replayCursorTime: seconds });
};
function outrunElsewhere() {
  const stored = Number(state()?.replayCursorTime);
  const present = ws.replay?.presentTime();
  return Number.isFinite(stored) && Number.isFinite(present) && stored !== ws.knownCursor && stored > present;
}
function refusedAsOutrun() {
  if (!outrunElsewhere()) return false;
  ws.playback?.stop();
  toast(OTHER_WINDOW_AHEAD_TEXT);
  ws.trading?.hear(OTHER_WINDOW_AHEAD_TEXT);
  return true;
}

function keepChartState() {
  const present = outrunElsewhere() ? null : ws.replay.presentTime();
  if (present !== null) ws.knownCursor = present;
  changeBacktestState(chartStateChanges(state(), {
    symbol: ws.symbol, timeframe: ws.replay.chart.timeframe, present, visibleRange: ws.replay.visibleTimelineRange(),
  }));
}

function persist(immediate = false) {
  if (!ws.replay || !state()) return Promise.resolve();
  keepChartState();
  if (immediate) return saver.saveNow();
  saver.schedule();
  return Promise.resolve();
}

function queueViewportSave() {
  clearTimeout(ws.viewportTimer);
  ws.viewportTimer = setTimeout(() => {
    if (saver.frozen() || isQuitFrozen()) return;
    persist(false);
  }, VIEWPORT_SAVE_DELAY_MS);
}

/** Writes the session now and waits for it; rejects when it could not be written. */
export async function flushBacktestSession() {
  clearTimeout(ws.viewportTimer);
  if (ws.replay && state()) keepChartState();
  await saver.flush();
}

// ---- candles ----

async function loadBars(profileId, symbol, s) {
  const status = await readDownloadStatus(profileId);
  const windowed = status ? candleReadArgs(status, symbol) : null;
  const range = backtestSessionRange(s);
  const args = windowed ?? replayReadArgs(symbol, range.start * 1000, range.end * 1000 + 59_999, profileId);
  const key = `${profileId}|${symbol}|${args.fromMs}|${args.toMs}`;
  return readRemembered(backtestCandleMemory, key, () => readReplayBars(symbol, args));
}

// The candles of every conversion market the profile's markets need (staged with the profile's
// downloads, never shown) go into the memory the engine reads its rates from.
async function loadConversionMarkets(profileId, s, isCurrent) {
  const missing = await readConversionMarkets({
    symbols: s.symbols ?? [s.symbol], currency: s.currency, loadBars: (pair) => loadBars(profileId, pair, s), isCurrent,
  });
  if (missing.length) console.warn(`No local candles for the conversion pairs ${missing.join(', ')}`);
}

// The shown market's bars, read beside its conversion markets, so an order placed as soon as the
// chart shows finds its rate.
async function loadShownBars(profileId, symbol, s, isCurrent) {
  const [bars] = await Promise.all([loadBars(profileId, symbol, s), loadConversionMarkets(profileId, s, isCurrent)]);
  return bars;
}

// ---- engine, panels, status ----

// While the replay moves, the engine's changes only mark the panels due: the move ends with the
// status drawn, which draws them then, so a step builds the panels and moves the order lines once.
function drawPanels() {
  if (ws.revealing) {
    ws.panelsDue = true;
    return;
  }
  ws.panelsDue = false;
  const s = state();
  if (!ws.root || !s) return;
  const panels = $('bt-panels');
  if (panels) {
    setMarkup(panels, panelsMarkup(s, {
      formatDateTime: (iso) => new Date(iso).toLocaleString(), closedTrades: slotMarkup('backtest:closed-trades', s), pnlOf: (p) => ws.engine?.backtestOpenPnl(p) ?? NaN,
    }));
  }
  drawAccount();
  ws.trading?.refresh();
}

// Equity, margin and each position's P&L move with every step, not only when the engine changes something.
function drawAccount() {
  const account = $('bt-account');
  if (!account || !ws.engine || !state()) return;
  setMarkup(account, accountMarkup(state(), ws.engine.backtestAccountSnapshot()));
  for (const p of state().positions) {
    const cell = ws.root.querySelector(`[data-position-pnl="${CSS.escape(p.id)}"]`);
    if (cell) cell.textContent = openPnlText(ws.engine.backtestOpenPnl(p));
  }
}

function drawStatus() {
  const r = ws.replay;
  if (!r) return;
  const present = r.presentTime();
  setText('bt-clock', present === null ? '' : replayClockText(present, replayDisplayZone()));
  const showing = r.chart.replayCursor === null ? '' : `Showing candle ${countText(r.chart.replayCursor + 1)} of ${countText(r.timeline().length)}`;
  const download = replayDownloadLabel(downloadStatusOf(ws.profileId), ws.symbol, { atLastBar: r.atEnd(), endDate: state()?.endDate });
  setText('bt-status', [showing, pausedText(), download].filter(Boolean).join(' · '));
  setText('bt-label', `${r.chart.timeframe} · ${countText(r.bars.length)} candles`);
  const play = $('bt-play');
  if (play) play.textContent = ws.playback?.playing() ? 'Pause' : 'Play';
  if (ws.panelsDue) {
    drawPanels();
    return;
  }
  drawAccount();
  ws.trading?.refresh();
}

// The "Historical data" row and the market picker's download labels follow the download status.
function drawDownloadTexts() {
  const status = downloadStatusOf(ws.profileId);
  const row = $('bt-history');
  if (row) setMarkup(row, historicalDataMarkup(status, ws.symbol));
  for (const option of $('bt-symbol')?.options ?? []) {
    const text = marketPickerText(status, option.value);
    if (option.textContent !== text) option.textContent = text;
  }
}

function createSession(profileId) {
  const held = bindSessionToDocument({ token: backtestSessionToken, state, write: changeBacktestState });
  const { read } = held;
  const session = createBacktestSession({
    createEngine: (sessionPorts) => {
      const hooks = createProfileSetupHooks(read(), { ports: { message: toast, saveNow: () => saver.saveNow().catch(() => {}), refresh: drawPanels } });
      const engine = createBacktestEngine(read(), {
        profileId,
        read,
        commit: held.commit,
        candleMemory: backtestCandleMemory,
        currentCandle: () => ws.replay?.currentCandle() ?? null,
        wrappers: hooks.wrappers,
        commission: hooks.commission,
        ports: {
          ...sessionPorts,
          message: (text) => {
            toast(text);
            ws.trading?.hear(text);
          },
          saveNow: () => saver.saveNow().catch(() => {}),
          refresh: drawPanels,
          pauseAtPositionClose: pauseAtPositionClose,
        },
      });
      hooks.connect(engine);
      // A window behind another of the same profile places no order at its older candle either.
      for (const name of ['placeBacktestMarketOrder', 'placeBacktestPendingOrder']) {
        const own = engine[name];
        engine[name] = (...args) => (refusedAsOutrun() ? false : own(...args));
      }
      return engine;
    },
    loadBars: (symbol) => loadBars(profileId, symbol, read()),
    isCurrent: () => ws.session === session && held.isCurrent(),
    onError: (error) => console.error('Could not bring the other markets to the replay present', error),
    onPositionOpened: (position) => bus.emit(POSITION_OPENED_EVENT, { profileId, position }),
    onPositionClosed: (closed, position) => tellPositionClosed({ profileId, closed, position }),
  });
  session.subscribe(drawPanels);
  return session;
}

// A full close stops playback and the step hold; the status says so until the trader moves the
// replay again (only the trader's own step, play or jump moves it on). The chart tells while the
// exit screenshot is taken and how it went.
function pauseAtPositionClose(closed) {
  ws.playback?.stop();
  ws.playback?.holdEnd();
  const shown = String(closed?.symbol ?? '').toUpperCase() === ws.symbol;
  ws.pausedAtClose = { executionId: closed?.id ?? null, shown };
  showExitShot(shown ? 'taking' : 'hidden');
}

function pausedText() {
  if (!ws.pausedAtClose) return '';
  return ws.exitShot === 'taking' ? `Paused · ${EXIT_SHOT_TEXTS.taking}` : `${PAUSED_AT_CLOSE_TEXT} · ${EXIT_SHOT_TEXTS[ws.exitShot]}`;
}

function showExitShot(stage) {
  ws.exitShot = stage;
  const notice = $('bt-exit-notice');
  if (notice) {
    notice.textContent = EXIT_SHOT_TEXTS[stage];
    notice.hidden = false;
    clearTimeout(ws.exitNoticeTimer);
    ws.exitNoticeTimer = setTimeout(() => {
      notice.hidden = true;
    }, EXIT_NOTICE_MS);
  }
  drawStatus();
}

/** The exit screenshot of the close the chart paused at is done: the notice and the status say how it went. */
export function exitScreenshotDone({ profileId, executionId, ok }) {
  if (!ws.pausedAtClose?.shown || profileId !== ws.profileId || executionId !== ws.pausedAtClose.executionId) return;
  showExitShot(ok ? 'saved' : 'failed');
}

const resumeFromPause = () => {
  ws.pausedAtClose = null;
};

// Feeds the session every source bar a forward move revealed; answers {stopAt}, the bar the move
// stops on, when a full close pauses the replay at its own bar (the exit's capture shows no later bars).
function processRevealed(move) {
  if (!ws.session || !ws.replay) return undefined;
  const bars = ws.replay.bars;
  keepCursor(Math.floor(bars.timeMs(move.to) / 1000));
  ws.revealing = true;
  let last;
  try {
    last = ws.session.reveal(ws.symbol, bars, move);
  } finally {
    ws.revealing = false;
  }
  if (last !== move.to) keepCursor(Math.floor(bars.timeMs(last) / 1000));
  // A move that ends without the status drawn still shows what the engine changed.
  if (ws.panelsDue) {
    queueMicrotask(() => {
      if (ws.panelsDue) drawPanels();
    });
  }
  return last === move.to ? undefined : { stopAt: last };
}

// A close heard while revealed bars are fed is told once the chart drew the bar the move stopped
// on, so the exit's screenshot shows the chart at the close; the panels then show its journal trade.
function tellPositionClosed(detail) {
  if (!ws.revealing) {
    bus.emit(POSITION_CLOSED_EVENT, detail);
    return;
  }
  queueMicrotask(() => {
    bus.emit(POSITION_CLOSED_EVENT, detail);
    drawPanels();
  });
}

// ---- loading ----

function unmountChart() {
  ws.playback?.stop();
  ws.trading?.destroy();
  ws.trading = null;
  ws.surface?.remove();
  ws.surface = null;
  ws.readout = null;
  ws.replay = null;
}

/** Loads the shown market into the chart at the saved present (the session start with `resetCursor`). */
export async function loadBacktestChart(resetCursor = false) {
  const token = ++ws.loadToken;
  ws.loading = token;
  try {
    await loadChart(token, resetCursor);
  } finally {
    if (ws.loading === token) ws.loading = null;
  }
}

// One load of the chart; it mounts nothing once a later load began.
async function loadChart(token, resetCursor) {
  const session = backtestSessionToken();
  let s = state();
  const profileId = ws.profileId;
  const symbol = ws.symbol;
  const host = $('bt-chart-host');
  if (!host || !s) return;
  const range = backtestSessionRange(s);
  if (!Number.isFinite(range.start) || !Number.isFinite(range.end)) {
    host.textContent = 'This profile has an invalid date range.';
    return;
  }
  const preparing = prepareShownMarket(profileId, symbol, loadPresent(s, resetCursor));
  if (preparing) {
    unmountChart();
    setMarkup(host, preparingGateMarkup(symbol, backtestDownloadStatusText(preparing)));
    return;
  }
  host.textContent = 'Loading locally cached candles…';
  let bars;
  let surface;
  let surfaceError;
  try {
    ({ bars, surface, surfaceError } = await readWithSurface(host, () => loadShownBars(profileId, symbol, s, () => token === ws.loadToken), {
      zone: replayDisplayZone(),
      symbol,
      theme: chartThemeColours(host),
      settings: shownReplayChartSettings(),
      onShift: (r) => ws.replay?.shiftWindow(r),
      onViewport: queueViewportSave,
      onCrosshairBar: (bar) => ws.readout?.show(bar),
      onInteractionEnd: () => {
        ws.readout?.flush();
        // The tools skip candles that change during a pan or zoom; they read them now.
        ws.trading?.rendered();
      },
    }));
  } catch (error) {
    if (token === ws.loadToken) host.textContent = `Could not load the local chart: ${String(error?.message ?? error)}`;
    return;
  }
  // A load that ends after another load began, or after the profile's document was loaded again, mounts nothing.
  const stale = token !== ws.loadToken || ws.symbol !== symbol || session !== backtestSessionToken() || !state();
  if (stale || !bars.length) surface?.remove();
  if (stale) return;
  s = state();
  unmountChart();
  // What the host showed while reading goes; the chart made meanwhile stays where it is (moved, it
  // would be sized to nothing and made again).
  const chartElement = bars.length ? surface?.chart.chartElement() : null;
  for (const node of [...host.childNodes]) if (node !== chartElement) node.remove();
  if (!bars.length) {
    const reason = s.dataPreparation?.errors?.[symbol] || 'No cached candles cover this market and date range.';
    setMarkup(host, html`<div class="bt-restore-gate"><p>${symbol} data is unavailable. ${reason}</p>
      <button class="btn btn-sm" data-action="retryBacktestMarketData">Retry</button>
      <button class="btn btn-sm" data-action="restoreBacktestProfileData">Restore profile data</button></div>`);
    return;
  }
  if (!surface) {
    console.error('The chart library could not start', surfaceError);
    host.textContent = CHART_LIBRARY_MISSING_TEXT;
    return;
  }
  ws.surface = surface;
  ws.readout = createReadout({ element: () => $('bt-readout'), symbol, interacting: surface.interacting });
  // Every change of the rendered candles reaches the chart tools and the order lines.
  const series = {
    setData: (data) => {
      surface.series.setData(data);
      ws.trading?.rendered();
    },
    update: (bar) => {
      surface.series.update(bar);
      ws.trading?.rendered();
    },
  };
  ws.replay = createReplayChart({
    symbol, bars, timeframe: savedTimeframe(s, symbol), series, viewport: surface.viewport, onReveal: processRevealed,
  });
  ws.session ??= createSession(profileId);
  ws.engine = ws.session.engine;
  ws.knownCursor = Number(s.replayCursorTime);
  ws.replay.applySourceCursor(ws.replay.cursorForTime(loadPresent(s, resetCursor)));
  ws.replay.showPresent();
  ws.trading = mountTrading(profileId, symbol, host, surface);
  drawStatus();
  drawPanels();
  persist(false);
  extendReplayWindow(profileId, symbol, ws.replay.presentTime());
}

// The shared chart tools, the order ticket and the order lines over the mounted chart.
function mountTrading(profileId, symbol, host, surface) {
  const replay = ws.replay;
  return mountChartTrading({
    backtest: state, changeBacktest: changeBacktestState, profileId, symbol, frame: host.closest('.bt-chart-card'), plot: host, chart: surface.chart, series: surface.priceSeries,
    engine: ws.engine, interacting: surface.interacting, onSettingsApplied: surface.onSettingsApplied,
    renderedBars: () => replay.timeline().slice(replay.chart.window.start, replay.chart.window.end + 1),
    timeframe: () => replay.chart.timeframe,
    indicatorView: () => ({
      revealed: replay.timeline(), start: replay.chart.window.start, present: replay.chart.window.end, timeframe: replay.chart.timeframe,
    }),
    save: () => saver.schedule(),
    message: toast,
    changed: drawPanels,
    minuteBars: () => ({ bars: replay.bars, cursor: replay.chart.sourceCursor }),
    historyStatus: () => indicatorHistoryStatus(downloadStatusOf(profileId), symbol, { startDate: state()?.startDate, presentSeconds: replay.presentTime() }),
    stopPlayback: () => {
      ws.playback?.stop();
      drawStatus();
    },
    resetView: resetBacktestView,
    sharedPreferences: () => {
      try {
        return globalToolPreferences();
      } catch {
        return {};
      }
    },
    appearance: () => {
      try {
        return readGlobalChartSetting(APPEARANCE_KEY, {});
      } catch {
        return {};
      }
    },
    // The display zone: a preview shows a zone without storing it; a commit stores it for the profile.
    timezone: {
      get: replayDisplayZone,
      options: () => REPLAY_TIMEZONES.map(({ value, label }) => [value, label]),
      preview: (zone) => {
        if (displayZoneOf({ timezone: zone }) !== zone || zone === replayDisplayZone()) return;
        const stored = activeReplayChartSettings();
        showReplayChartSettings(zone === stored.timezone ? null : { ...stored, timezone: zone });
        ws.surface?.setZone(zone);
        drawStatus();
      },
      commit: (zone) => {
        if (displayZoneOf({ timezone: zone }) !== zone) return;
        const shown = replayDisplayZone();
        showReplayChartSettings(null);
        if (zone !== activeReplayChartSettings().timezone) saveReplayChartSettings({ ...activeReplayChartSettings(), timezone: zone });
        if (zone === shown) return;
        ws.surface?.setZone(zone);
        drawStatus();
      },
    },
  });
}

// ---- replay controls ----

const profileSymbols = () => state()?.symbols ?? [ws.symbol];

function stepOnce() {
  const timeframe = playbackSettings(state()).timeframe;
  if (refusedAsOutrun()) return false;
  if (!replayStepAllowed(ws.profileId, profileSymbols(), ws.replay, timeframe)) return false;
  const moved = ws.replay?.step(timeframe) ?? false;
  if (moved) {
    drawStatus();
    persist(false);
    extendReplayWindow(ws.profileId, ws.symbol, ws.replay.presentTime());
  }
  return moved && !ws.replay.atEnd();
}

export function stepBacktestReplay() {
  resumeFromPause();
  ws.playback?.stop();
  stepOnce();
}

export function toggleBacktestPlayback() {
  resumeFromPause();
  ws.playback?.toggle();
  drawStatus();
}

export function resetBacktestView() {
  ws.replay?.render({ force: true, requestedStart: Math.max(0, ws.replay.timeline().length - 380) });
  ws.replay?.showPresent();
  queueViewportSave();
}

export function jumpBacktestReplay(kind) {
  const r = ws.replay;
  if (!r) return;
  resumeFromPause();
  ws.playback?.stop();
  if (refusedAsOutrun()) return;
  const s = state();
  const settings = chartSettings();
  const destination = replayJumpDestination({ bars: r.bars, present: r.presentTime(), kind, symbol: ws.symbol, endDate: s.endDate, settings });
  const gated = gateReplayJump(ws.profileId, { symbols: profileSymbols(), shown: ws.symbol, destination });
  if (gated === false) return;
  if (!destination || destination.unavailable) {
    toast(destination?.unavailable ? JUMP_UNAVAILABLE_TEXT : noLaterJumpText(kind));
    return;
  }
  r.applySourceCursor(destination.cursor);
  r.showPresent();
  drawStatus();
  persist(false);
  extendReplayWindow(ws.profileId, ws.symbol, r.presentTime());
}

export function setBacktestControl(name, value) {
  const s = state();
  if (!s) return;
  if (name === 'timeframe' && ws.replay?.setTimeframe(value)) {
    drawStatus();
    persist(false);
  } else if (name === 'playbackTimeframe' || name === 'speed') {
    const chosen = { ...s, ...(name === 'playbackTimeframe' ? { playbackTimeframe: value } : { playbackSpeed: Number(value) }) };
    changeBacktestState({ playbackTimeframe: playbackSettings(chosen).timeframe, playbackSpeed: playbackSettings(chosen).speed });
    saver.schedule();
  } else if (name === 'symbol') {
    changeBacktestSymbol(value);
  }
}

/** Shows another of the profile's markets; the current one's chart state is saved first. */
export async function changeBacktestSymbol(symbol) {
  const next = String(symbol ?? '').toUpperCase();
  if (!next || next === ws.symbol || !state()?.symbols?.includes(next)) return;
  await persist(true).catch(() => {});
  ws.symbol = next;
  // The order bar's stop and target were prices of the other market.
  for (const id of ['bt-sl', 'bt-tp']) {
    const field = $(id);
    if (field) field.value = '';
  }
  changeBacktestState({ symbol: next });
  saver.saveNow().catch(() => {});
  await loadBacktestChart(false);
}

// ---- session settings ----

const chartSettings = activeReplayChartSettings;

let shownTimes = {};

export function openReplayJumpSettings() {
  // The dialog replaces the menu it was chosen from: the menu folds away, and the focus the dialog
  // gives back on closing lands on the menu's own button rather than on a hidden row.
  const menu = $('bt-goto')?.querySelector('details');
  if (menu?.open) {
    menu.open = false;
    menu.querySelector('summary')?.focus({ preventScroll: true });
  }
  const settings = chartSettings();
  const present = ws.replay?.presentTime() ?? Date.now() / 1000;
  shownTimes = Object.fromEntries(JUMP_KEYS.map((key) => [key, shownJumpTime(key, settings, present)]));
  showModal(sessionSettingsMarkup({
    times: shownTimes, favorites: settings.jumpFavorites ?? [], skipWeekdays: settings.skipWeekdays ?? [], zone: zoneLabel(settings.timezone),
  }));
  const modal = document.getElementById('modal');
  modal?.addEventListener('change', (event) => {
    const box = event.target;
    if (!box?.dataset?.skipDay) return;
    const checked = [...modal.querySelectorAll('[data-skip-day]:checked')];
    const error = modal.querySelector('#bt-settings-error');
    if (checked.length >= 7) {
      box.checked = false;
      if (error) error.textContent = KEEP_ONE_DAY_TEXT;
    }
    const summary = modal.querySelector('#bt-skip-summary');
    if (summary) summary.textContent = skipDaysSummary([...modal.querySelectorAll('[data-skip-day]:checked')]);
  });
}

export function showSessionSettingsPage(page) {
  for (const el of document.querySelectorAll('#modal [data-settings-page]')) el.hidden = el.dataset.settingsPage !== page;
}

export function clearSkipDays() {
  for (const box of document.querySelectorAll('#modal [data-skip-day]')) box.checked = false;
  const summary = document.querySelector('#modal #bt-skip-summary');
  if (summary) summary.textContent = skipDaysSummary([]);
}

export function saveReplayJumpSettings() {
  const modal = document.getElementById('modal');
  if (!modal) return;
  const times = Object.fromEntries([...modal.querySelectorAll('[data-jump-time]')].map((el) => [el.dataset.jumpTime, el.value]));
  const favorites = [...modal.querySelectorAll('[data-jump-favorite]:checked')].map((el) => el.dataset.jumpFavorite);
  const skipWeekdays = [...modal.querySelectorAll('[data-skip-day]:checked')].map((el) => Number(el.dataset.skipDay));
  const result = savedJumpSettings(chartSettings(), { times, shown: shownTimes, favorites, skipWeekdays });
  if (result.error) {
    const error = modal.querySelector('#bt-settings-error');
    if (error) error.textContent = result.error;
    return;
  }
  saveReplayChartSettings(result.settings);
  closeModal();
  drawGoto();
}

function drawGoto() {
  const goto = $('bt-goto');
  if (goto) setMarkup(goto, gotoMarkup(chartSettings().jumpFavorites ?? []));
}

/** Stars or unstars a jump in the "Go to" menu: a starred one is a quick button beside it. */
export function toggleReplayJumpFavorite(key) {
  const settings = chartSettings();
  const favorites = settings.jumpFavorites ?? [];
  const next = favorites.includes(key) ? favorites.filter((k) => k !== key) : [...favorites, key];
  saveReplayChartSettings({ ...settings, jumpFavorites: JUMP_KEYS.filter((k) => next.includes(k)) });
  drawGoto();
  const menu = $('bt-goto')?.querySelector('details');
  if (menu) menu.open = true;
}

// ---- orders ----

const numberOf = (id) => {
  const v = $(id)?.value;
  return v === undefined || v === '' ? NaN : Number(v);
};

export function placeBacktestMarketOrder(side) {
  // An order needs the shown market's candles at the replay present.
  if (shownMarketPreparation(downloadStatusOf(ws.profileId), ws.symbol, ws.replay?.presentTime() ?? NaN)) {
    toast(MARKET_NOT_PREPARED_TEXT);
    return;
  }
  ws.engine?.placeBacktestMarketOrder(side, { quantity: numberOf('bt-qty'), sl: numberOf('bt-sl'), tp: numberOf('bt-tp') });
}

export function openBacktestAccountSettings() {
  if (state()) showModal(accountSettingsMarkup(state()));
}

export function saveBacktestAccountSettings() {
  const modal = document.getElementById('modal');
  if (!ws.engine || !modal) return;
  // A set-up profile's dialog has no leverage field: its margin is per market.
  ws.engine.updateBacktestExecutionSettings({
    leverage: modal.querySelector('#bt-leverage')?.value, ambiguityRule: modal.querySelector('#bt-ambiguity')?.value,
  });
  closeModal();
  drawPanels();
}

/** Asks first; the account starts again from its starting balance. */
export function resetBacktestAccount() {
  if (!ws.engine || !globalThis.confirm(BACKTEST_RESET_CONFIRMATION)) return;
  closeModal();
  ws.playback?.stop();
  ws.engine.resetBacktestAccount();
}

export const closeBacktestPosition = (id) => ws.engine?.closeBacktestPosition(id);
export const cancelBacktestOrder = (id) => ws.engine?.cancelBacktestOrder(id);

export function exportBacktestLedger() {
  if (!ws.engine) return;
  const { fileName, text } = ws.engine.exportBacktestExecutionLedger({ profileName: activeProfile()?.name ?? '' });
  const link = Object.assign(document.createElement('a'), { href: URL.createObjectURL(new Blob([text], { type: 'application/json' })), download: fileName });
  link.click();
  URL.revokeObjectURL(link.href);
}

// ---- keyboard ----

function onKey(event, down) {
  const key = replayShortcutKey(event);
  if (!key) return;
  if (!down) {
    if (key === 's') ws.playback?.holdEnd();
    return;
  }
  if (event.repeat) return;
  if (key === 's') {
    resumeFromPause();
    ws.playback?.holdStart();
  }
  else if (key === 'd') toggleBacktestPlayback();
  else if (key === 'z') jumpBacktestReplay('session');
  else if (key === 'x') jumpBacktestReplay('day');
  event.preventDefault();
}

// ---- newly downloaded candles ----

const refreshDownloadedCandles = createDownloadRefresh({
  memory: backtestCandleMemory,
  shown: () => ({ open: !!ws.root, profileId: ws.profileId, symbol: ws.symbol, replay: ws.replay, loading: ws.loading !== null }),
  reload: () => loadBacktestChart(false),
  readNewer: (symbol, fromMs, toMs, profileId) => readReplayBars(symbol, replayReadArgs(symbol, fromMs, toMs, profileId)),
  appended: () => drawStatus(),
  onError: (error) => console.error('Could not refresh downloaded candles', error),
});

/**
 * A background download of this profile went on: the completed market's candles reach the chart and
 * the memory, and a conversion market whose older candles went with it is read again.
 */
export async function refreshBacktestDownloadedCandles(event) {
  await refreshDownloadedCandles(event);
  const profileId = ws.profileId;
  const s = state();
  if (!ws.root || !s || event?.profileId !== profileId || !event.completedSymbol) return;
  await loadConversionMarkets(profileId, s, () => ws.root !== null && ws.profileId === profileId);
}

// ---- missing data ----

async function openChart(profileId) {
  const status = await readDownloadStatus(profileId);
  if (profileId !== ws.profileId || !ws.root) return;
  if (restoreGateNeeded(status, state())) {
    const host = $('bt-chart-host');
    if (host) setMarkup(host, restoreGateMarkup(RESTORE_GATE_TEXT));
    return;
  }
  await loadBacktestChart(false);
}

const recovery = { running: false, cancelled: false };

function markPreparation(symbol, ok, error) {
  const prep = state().dataPreparation ?? { status: 'pending', symbols: {}, errors: {} };
  const errors = { ...prep.errors };
  delete errors[symbol];
  changeBacktestState({
    dataPreparation: { ...prep, symbols: { ...prep.symbols, [symbol]: ok ? 'ready' : 'failed' }, errors: ok ? errors : { ...errors, [symbol]: error } },
  });
}

const downloadArgs = (symbol, s, forceRedownload) => ({
  symbol: replayReadArgs(symbol, 0, 0).symbol, fromDate: s.startDate, toDate: s.endDate, priceType: 'mid', profileId: ws.profileId, forceRedownload,
});

/** Downloads every market of the profile again where days are missing; cancellable. */
export async function restoreBacktestProfileData() {
  const s = state();
  if (!s) return;
  const status = await readDownloadStatus(ws.profileId);
  if (status && status.phase !== 'complete') {
    await resumeBacktestDownload();
    return;
  }
  if (recovery.running || downloadBusy.running()) {
    toast(RESTORE_BUSY_TEXT);
    return;
  }
  const symbols = [...(s.symbols ?? [ws.symbol])];
  recovery.running = true;
  recovery.cancelled = false;
  downloadBusy.set(true);
  showModal(restoreDialogMarkup({ startDate: s.startDate, endDate: s.endDate, symbols }));
  changeBacktestState({ dataPreparation: { ...(s.dataPreparation ?? {}), status: 'preparing' } });
  const row = (symbol, text) => {
    const el = document.querySelector(`#modal [data-restore-row="${CSS.escape(symbol)}"]`);
    if (el) el.textContent = text;
  };
  let result;
  try {
    result = await runProfileRestore({
      symbols,
      download: (symbol) => invoke('download_dukascopy_m1', downloadArgs(symbol, s, false)),
      row,
      mark: (symbol, ok, error) => {
        markPreparation(symbol, ok, error);
        return saver.saveNow().catch(() => {});
      },
      cancelled: () => recovery.cancelled,
      errorText: friendlyMarketDataError,
    });
  } finally {
    recovery.running = false;
    downloadBusy.set(false);
    forgetCandles(backtestCandleMemory, ws.profileId);
  }
  changeBacktestState({ dataPreparation: { ...s.dataPreparation, status: result.cancelled || result.failed.length ? 'partial' : 'ready' } });
  saver.saveNow().catch(() => {});
  if (result.cancelled) {
    closeModal();
    toast(RESTORE_CANCELLED_TEXT);
  } else if (result.failed.length) {
    const summary = document.getElementById('bt-restore-summary');
    if (summary) summary.textContent = restoreFailureText(result.failed.length);
    const actions = document.getElementById('bt-restore-actions');
    if (actions) {
      setMarkup(actions, html`<button class="btn" data-action="closeModal">Close</button>
        <button class="btn btn-primary" data-action="restoreBacktestProfileData">Retry restore</button>`);
    }
  } else {
    closeModal();
    toast(RESTORE_DONE_TEXT);
  }
  await loadBacktestChart(false);
}

/** Asks, then stops the running restore; the host's download is cancelled without a profile id. */
export async function requestCancelBacktestRecovery() {
  if (!recovery.running || !globalThis.confirm(RESTORE_CANCEL_QUESTION)) return;
  recovery.cancelled = true;
  const summary = document.getElementById('bt-restore-summary');
  if (summary) summary.textContent = 'Cancelling recovery…';
  await invoke('cancel_dukascopy_download', {}).catch(() => {});
}

/** Downloads the shown market again (forced when asked) and reloads the chart. */
export async function retryCurrentBacktestMarketData(forceRedownload = false) {
  const s = state();
  if (!s || !ws.symbol) return;
  if (downloadBusy.running() || recovery.running) {
    toast('Historical data is already downloading. See Download details for progress.');
    return;
  }
  const symbol = ws.symbol;
  toast(`Preparing ${symbol} historical data…`);
  downloadBusy.set(true);
  try {
    await invoke('download_dukascopy_m1', downloadArgs(symbol, s, forceRedownload));
    markPreparation(symbol, true, null);
    forgetCandles(backtestCandleMemory, ws.profileId, symbol);
  } catch (error) {
    markPreparation(symbol, false, friendlyMarketDataError(error));
  } finally {
    downloadBusy.set(false);
  }
  await saver.saveNow().catch(() => {});
  await loadBacktestChart(false);
}

// ---- mount and close ----

const closeFlow = createCloseFlow({
  stop: () => ws.playback?.stop(),
  flush: () => flushBacktestSession(),
  setCloseAllowed: (flag) => {
    ws.closeAllowed = flag;
  },
  closeWindow: () => ws.closeWindow?.(),
  isConflict,
});

/** Saves, then closes the workspace; a failed save keeps it open with the dialog that says why. */
export async function closeBacktestChartsWindow() {
  closeModal();
  const result = await closeFlow();
  // Only a window of its own can close with a recovery copy; the view inside main just stays.
  if (!result.closed) showModal(closeFailedMarkup(result.heading, result.text, { recoveryClose: ws.inWindow }));
  return result.closed;
}

export const backtestCloseAllowed = () => ws.closeAllowed;

/** Stops the replay's playback (nothing when no replay is mounted). */
export const stopBacktestPlayback = () => ws.playback?.stop();

/** The label of the backtest charts window, which is also its window kind. */
export const CHARTS_WINDOW = 'backtest-charts';

/**
 * The workspace's part in a quit: playback stops at once, a mounted replay hands its session over
 * (also before a recovery copy), the charts window writes its pending session, the close goes through.
 */
export const backtestQuitParticipant = {
  state: () => ({ marketRecoveryRunning: recovery.running }),
  steps: {
    'stop-playback': { order: 10, atQuitStart: true, beforeRecoveryCopy: true, run: stopBacktestPlayback },
    'persist-backtest-replay': {
      order: 20,
      beforeRecoveryCopy: true,
      when: () => Boolean(ws.replay),
      run: async () => {
        try {
          await flushBacktestSession();
          return true;
        } catch {
          return false;
        }
      },
    },
    'flush-backtest-replay': { order: 40, when: (label) => label === CHARTS_WINDOW, run: () => saver.flush().then(() => true, () => false) },
  },
  setCloseAllowed: (yes) => {
    ws.closeAllowed = yes;
  },
};

/**
 * Mounts the workspace of the active backtest profile into `root`. `closeWindow()` ends it (closes
 * the window, or leaves the view). `context` is the view's mount context. Answers the unmount.
 */
export function mountBacktestWorkspace(root, context, { inWindow = false, closeWindow }) {
  const s = state();
  const profile = activeProfile();
  ws.root = root;
  ws.inWindow = inWindow;
  ws.closeWindow = closeWindow;
  ws.closeAllowed = false;
  if (!s || profile?.type !== 'backtest') {
    root.textContent = 'This profile has no backtesting session to show.';
    return () => {};
  }
  ws.profileId = profile.id;
  // The engine only ever runs on checked records; the check repairs a copy, written through the store.
  const checked = structuredClone(s);
  const { repairs } = validateAndRepairBacktestState(checked, { trades: profileState.trades });
  changeBacktestState(checked);
  if (repairs.length) {
    toast(backtestRepairMessage(repairs.length));
    saver.saveNow().catch(() => {});
  }
  ws.symbol = String(s.symbol ?? s.symbols?.[0] ?? '').toUpperCase();
  ws.engine = null;
  ws.session = null;
  ws.pausedAtClose = null;
  ws.playback = createPlayback({ step: stepOnce, delay: () => playbackSettings(state()).speed, onChange: drawStatus });
  setMarkup(root, workspaceMarkup({
    profileName: profile.name, state: s, symbol: ws.symbol, timeframe: savedTimeframe(s, ws.symbol), playback: playbackSettings(s), inWindow,
    downloadStatus: downloadStatusOf(ws.profileId), favorites: chartSettings().jumpFavorites ?? [],
    toolbar: slotMarkup('replay:toolbar'),
  }));
  context.listen(root, 'change', (event) => {
    const control = event.target?.dataset?.backtestControl;
    if (control) setBacktestControl(control, event.target.value);
  });
  context.listen(root, 'click', releasePointerFocus);
  context.listen(globalThis, 'keydown', (event) => onKey(event, true));
  context.listen(globalThis, 'keyup', (event) => onKey(event, false));
  context.listen(globalThis, 'blur', () => ws.playback?.holdEnd());
  // A dialog opened from the chart (a position badge's close) hands focus back to the badge's
  // button, where the replay keys are not heard: the chart takes the keyboard back instead.
  context.on('modal:closed', () => {
    const active = document.activeElement;
    if (active?.closest?.('#bt-chart-host') && active.matches('button, summary')) active.blur();
  });
  context.on('market:download-status', () => {
    drawDownloadTexts();
    drawStatus();
  });
  let theme = store.get('app').theme;
  context.subscribe(() => {
    if (store.get('app').theme === theme) return;
    theme = store.get('app').theme;
    const host = $('bt-chart-host');
    if (host) ws.surface?.setTheme(chartThemeColours(host));
  }, { slice: 'app' });
  const persistWhenLeaving = () => {
    if (!ws.closeAllowed && !saver.frozen() && !isQuitFrozen()) persist(true).catch(() => {});
  };
  context.listen(document, 'visibilitychange', () => {
    if (document.visibilityState === 'hidden') persistWhenLeaving();
  });
  context.listen(globalThis, 'pagehide', persistWhenLeaving);
  ws.unmountTools = mountBacktestTools($('bt-tools'), { engine: () => ws.engine, replay: () => ws.replay, state }, () => toast(CHART_TOOLS_FAILED_TEXT));
  openChart(ws.profileId);
  bus.emit(TOUR_HOLD_EVENT, WORKSPACE_TOUR_HOLD);
  return () => {
    bus.emit(TOUR_RELEASE_EVENT, WORKSPACE_TOUR_HOLD);
    ws.loadToken += 1;
    ws.loading = null;
    clearTimeout(ws.viewportTimer);
    unmountChart();
    ws.unmountTools?.();
    ws.root = null;
    ws.engine = null;
    ws.session = null;
  };
}

/** What the workspace shows now, for tests and the quit sequence. */
export const backtestWorkspaceState = () => ({
  mounted: !!ws.replay, loading: ws.loading !== null, symbol: ws.symbol, present: ws.replay?.presentTime() ?? null, timeframe: ws.replay?.chart.timeframe ?? null,
  window: ws.replay ? { ...ws.replay.chart.window } : null, rendered: ws.replay?.timeline().length ?? 0,
});

/** The workspace's replay and surface, for benchmarks in the page. */
export const backtestWorkspaceParts = () => ({ replay: ws.replay, surface: ws.surface, engine: ws.engine });

export { saver as backtestSessionSaver, drawStatus as refreshBacktestStatus, drawPanels as refreshBacktestPanels };
