// One backtest workspace, made per mount: loads the shown market's candles, mounts the replay chart
// on them, runs the execution engine as the present moves (through its replay model), draws the
// panels, takes the replay keys, saves the session and closes only after it was written. Two
// mounts share nothing but the candle memory and the stored documents.
import { bus, closeModal, isQuitFrozen, store, showModal, slotMarkup, toast } from '../../app/index.js';
import {
  activeProfile, backtestSessionToken, isProfileWriteConflictError, profileState, profiles, profileStorageKey, qmStore,
} from '../../profiles/index.js';
import { html, setMarkup } from '../../lib/index.js';
import {
  BACKTEST_RESET_CONFIRMATION, backtestRepairMessage, backtestSessionRange, createBacktestEngine, validateAndRepairBacktestState,
} from '../engine/index.js';
import {
  backtestDownloadStatusText, createProfileSetupHooks, profileMarketCosts,
} from '../setup/index.js';
import { downloadStatusOf, readDownloadStatus } from '../creator/index.js';
import {
  chartThemeColours, createPlayback, createReadout, createReplayChart, displayZoneOf, JUMP_UNAVAILABLE_TEXT, noLaterJumpText, readReplayBars,
  readWithSurface, REPLAY_TIMEZONES, replayJumpDestination, replayReadArgs,
} from '../../markets/index.js';
import {
  bindSessionToDocument, createBacktestSession, createBacktestStateWriter, createCloseFlow, createDownloadRefresh, createReplayModel,
  createSessionSaver, EXIT_SHOT_TEXTS, indicatorHistoryStatus, loadPresent, MARKET_NOT_PREPARED_TEXT, playbackSettings,
  savedTimeframe, SESSION_NOT_SAVED_TEXT, SESSION_SAVE_FAILED_MESSAGE, sessionSavedText, shownMarketPreparation,
  VIEWPORT_SAVE_DELAY_MS,
} from '../replay-model/index.js';
import {
  activeReplayChartSettings, replayDisplayZone, saveReplayChartSettings, showReplayChartSettings, shownReplayChartSettings,
} from './display-settings.js';
import { releasePointerFocus, replayShortcutKey } from './shortcuts.js';
import { changeBacktestState } from '../session-state.js';
import { mountBacktestTools } from './tools.js';
import {
  accountSettingsMarkup, closeFailedMarkup, preparingGateMarkup, workspaceMarkup,
} from './workspace-markup.js';
import { CHART_TOOLS_FAILED_TEXT, mountChartTrading } from '../tools/index.js';
import { APPEARANCE_KEY, globalToolPreferences, readGlobalChartSetting } from '../../charts/index.js';
import { extendReplayWindow, gateReplayJump, prepareShownMarket, replayStepAllowed } from './replay-gate.js';
import { RESTORE_GATE_TEXT, restoreGateMarkup, restoreGateNeeded } from './restore.js';
import { createSessionSettings } from './session-settings.js';
import { readProfileBars, readProfileConversionMarkets } from './profile-bars.js';
import { createMarketData } from './market-data.js';
import { createPanels } from './panels.js';

// The chart's exit-screenshot notice hides this long after each change.
const EXIT_NOTICE_MS = 3200;
export const CHART_LIBRARY_MISSING_TEXT = 'TradingView Lightweight Charts could not be loaded from Quillmark’s local files.';

/** Bus events of the workspace's engine: a position opened, a position closed. */
export const POSITION_OPENED_EVENT = 'backtest:position-opened';
export const POSITION_CLOSED_EVENT = 'backtest:position-closed';

/** Bus events that hold the feature tour while the workspace shows, and release it: the tour waits. */
export const TOUR_HOLD_EVENT = 'tour:hold';
export const TOUR_RELEASE_EVENT = 'tour:release';
export const WORKSPACE_TOUR_HOLD = 'backtest-workspace';

const state = () => profileState.backtestState;
const isConflict = (error) => isProfileWriteConflictError(error);

/**
 * Makes the workspace of the active backtest profile in `root` (one that can only close, with a
 * line saying why, when the profile has no backtesting session). `context` is the view's mount context;
 * `closeWindow()` ends it; `memory` is the candle memory shared with the engine's rates.
 * Answers the workspace's operations and `unmount()`.
 */
export function createWorkspace(root, context, { inWindow = false, closeWindow, memory }) {
  const s = state();
  const profile = activeProfile();
  if (!s || profile?.type !== 'backtest') {
    root.textContent = 'This profile has no backtesting session to show.';
    return { ...createClosing({ stop: () => {}, flush: async () => {}, closeWindow, inWindow }), unmount: () => {} };
  }
  const profileId = profile.id;
  const model = createReplayModel({
    profileId,
    symbol: s.symbol ?? s.symbols?.[0],
    state,
    write: changeBacktestState,
    stopPlayback: () => view.playback.stop(),
    tell: (text) => {
      toast(text);
      view.trading?.hear(text);
    },
  });
  // What the page holds for this workspace beside its model: the chart surface and what draws over it.
  const view = {
    playback: null, surface: null, readout: null, trading: null, unmountTools: null, viewportTimer: null, exitNoticeTimer: null, open: true,
  };

  const $ = (id) => (view.open ? root.querySelector(`#${id}`) : null);
  const setText = (id, text) => {
    const el = $(id);
    if (el) el.textContent = text;
  };

  const saver = createSessionSaver({
    write: createBacktestStateWriter({
      activeProfileId: () => profileState.activeProfileId,
      backtestState: state,
      hasDocument: (id) => qmStore.getItem(profileStorageKey(id)) !== null,
      saveEdits: (edits) => profiles.saveMemberEdits(edits),
      writeProfile: () => profiles.saveProfileData(),
    }),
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

  // ---- the session's chart state ----

  function persist(immediate = false) {
    if (!model.replay || !state()) return Promise.resolve();
    model.keepChartState();
    if (immediate) return saver.saveNow();
    saver.schedule();
    return Promise.resolve();
  }

  function queueViewportSave() {
    clearTimeout(view.viewportTimer);
    view.viewportTimer = setTimeout(() => {
      if (saver.frozen() || isQuitFrozen()) return;
      persist(false);
    }, VIEWPORT_SAVE_DELAY_MS);
  }

  /** Writes the session now and waits for it; rejects when it could not be written. */
  async function flush() {
    clearTimeout(view.viewportTimer);
    if (model.replay && state()) model.keepChartState();
    await saver.flush();
  }

  // ---- candles ----

  const loadBars = (symbol, session) => readProfileBars(memory, profileId, session, symbol);

  // The candles of every conversion market the profile's markets need go into the memory the
  // engine reads its rates from.
  async function loadConversionMarkets(session, isCurrent) {
    const missing = await readProfileConversionMarkets(memory, profileId, session, isCurrent);
    if (missing.length) console.warn(`No local candles for the conversion pairs ${missing.join(', ')}`);
  }

  // The shown market's bars, read beside its conversion markets, so an order placed as soon as the
  // chart shows finds its rate.
  async function loadShownBars(symbol, session, isCurrent) {
    const [bars] = await Promise.all([loadBars(symbol, session), loadConversionMarkets(session, isCurrent)]);
    return bars;
  }

  // ---- engine, panels, status ----

  const { drawPanels, drawStatus, drawDownloadTexts } = createPanels({
    root, open: () => view.open, find: $, model, profileId, state, trading: () => view.trading, playing: () => view.playback.playing(),
  });

  function createSession() {
    const held = bindSessionToDocument({ token: backtestSessionToken, state, write: changeBacktestState });
    const { read } = held;
    const session = createBacktestSession({
      createEngine: (sessionPorts) => {
        const hooks = createProfileSetupHooks(read(), { ports: { message: toast, saveNow: () => saver.saveNow().catch(() => {}), refresh: drawPanels } });
        const engine = createBacktestEngine(read(), {
          profileId,
          read,
          commit: held.commit,
          candleMemory: memory,
          currentCandle: () => model.replay?.currentCandle() ?? null,
          wrappers: hooks.wrappers,
          commission: hooks.commission,
          ports: {
            ...sessionPorts,
            // An order placed or a position closed is told once it is written: a crash of the host
            // right after the trader read "opened" or "closed" must not take it back. A failed
            // write's own message stays instead. The ticket hears refusals at once.
            message: (text) => {
              view.trading?.hear(text);
              saver.settled().then((written) => {
                if (written) toast(text);
              });
            },
            saveNow: () => saver.saveNow().catch(() => {}),
            refresh: drawPanels,
            pauseAtPositionClose,
          },
        });
        hooks.connect(engine);
        // A window behind another of the same profile places no order at its older candle either.
        for (const name of ['placeBacktestMarketOrder', 'placeBacktestPendingOrder']) {
          const own = engine[name];
          engine[name] = (...args) => (model.refusedAsOutrun() ? false : own(...args));
        }
        return engine;
      },
      loadBars: (symbol) => loadBars(symbol, read()),
      isCurrent: () => model.session === session && held.isCurrent(),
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
    view.playback.stop();
    view.playback.holdEnd();
    showExitShot(model.pauseAtClose(closed));
  }

  function showExitShot(stage) {
    const notice = $('bt-exit-notice');
    if (notice) {
      notice.textContent = EXIT_SHOT_TEXTS[stage];
      notice.hidden = false;
      clearTimeout(view.exitNoticeTimer);
      view.exitNoticeTimer = setTimeout(() => {
        notice.hidden = true;
      }, EXIT_NOTICE_MS);
    }
    drawStatus();
  }

  /** The exit screenshot of the close the chart paused at is done: the notice and the status say how it went. */
  function exitScreenshotDone(detail) {
    const stage = model.exitShotDone(detail);
    if (stage) showExitShot(stage);
  }

  // The session hears every source bar a forward move revealed; a move that ends without the status
  // drawn still shows what the engine changed.
  function processRevealed(move) {
    const answer = model.reveal(move);
    if (model.panelsDue) {
      queueMicrotask(() => {
        if (model.panelsDue) drawPanels();
      });
    }
    return answer;
  }

  // A close heard while revealed bars are fed is told once the chart drew the bar the move stopped
  // on, so the exit's screenshot shows the chart at the close; the panels then show its journal trade.
  function tellPositionClosed(detail) {
    if (!model.revealing) {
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
    view.playback.stop();
    view.trading?.destroy();
    view.trading = null;
    view.surface?.remove();
    view.surface = null;
    view.readout = null;
    model.replay = null;
  }

  /** Loads the shown market into the chart at the saved present (the session start with `resetCursor`). */
  async function loadBacktestChart(resetCursor = false) {
    const token = model.beginLoad();
    try {
      await loadChart(token, resetCursor);
    } finally {
      model.endLoad(token);
    }
  }

  // One load of the chart; it mounts nothing once a later load began.
  async function loadChart(token, resetCursor) {
    const session = backtestSessionToken();
    let current = state();
    const { symbol } = model;
    const host = $('bt-chart-host');
    if (!host || !current) return;
    const range = backtestSessionRange(current);
    if (!Number.isFinite(range.start) || !Number.isFinite(range.end)) {
      host.textContent = 'This profile has an invalid date range.';
      return;
    }
    const preparing = prepareShownMarket(profileId, symbol, loadPresent(current, resetCursor));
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
      ({ bars, surface, surfaceError } = await readWithSurface(host, () => loadShownBars(symbol, current, () => model.isLatestLoad(token)), {
        zone: replayDisplayZone(),
        symbol,
        theme: chartThemeColours(host),
        settings: shownReplayChartSettings(),
        onShift: (r) => model.replay?.shiftWindow(r),
        onViewport: queueViewportSave,
        onCrosshairBar: (bar) => view.readout?.show(bar),
        onInteractionEnd: () => {
          view.readout?.flush();
          // The tools skip candles that change during a pan or zoom; they read them now.
          view.trading?.rendered();
        },
      }));
    } catch (error) {
      if (model.isLatestLoad(token)) host.textContent = `Could not load the local chart: ${String(error?.message ?? error)}`;
      return;
    }
    // A load that ends after another load began, or after the profile's document was loaded again, mounts nothing.
    const stale = !model.isLatestLoad(token) || model.symbol !== symbol || session !== backtestSessionToken() || !state();
    if (stale || !bars.length) surface?.remove();
    if (stale) return;
    current = state();
    unmountChart();
    // What the host showed while reading goes; the chart made meanwhile stays where it is (moved, it
    // would be sized to nothing and made again).
    const chartElement = bars.length ? surface?.chart.chartElement() : null;
    for (const node of [...host.childNodes]) if (node !== chartElement) node.remove();
    if (!bars.length) {
      const reason = current.dataPreparation?.errors?.[symbol] || 'No cached candles cover this market and date range.';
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
    view.surface = surface;
    view.readout = createReadout({ element: () => $('bt-readout'), symbol, interacting: surface.interacting });
    // Every change of the rendered candles reaches the chart tools and the order lines.
    const series = {
      setData: (data) => {
        surface.series.setData(data);
        view.trading?.rendered();
      },
      update: (bar) => {
        surface.series.update(bar);
        view.trading?.rendered();
      },
    };
    const replay = createReplayChart({
      symbol, bars, timeframe: savedTimeframe(current, symbol), series, viewport: surface.viewport, onReveal: processRevealed,
    });
    model.showReplay(replay);
    model.session ??= createSession();
    model.engine = model.session.engine;
    replay.applySourceCursor(replay.cursorForTime(loadPresent(current, resetCursor)));
    replay.showPresent();
    view.trading = mountTrading(symbol, host, surface);
    drawStatus();
    drawPanels();
    persist(false);
    extendReplayWindow(profileId, symbol, replay.presentTime());
  }

  // The shared chart tools, the order ticket and the order lines over the mounted chart.
  function mountTrading(symbol, host, surface) {
    const { replay } = model;
    return mountChartTrading({
      backtest: state, changeBacktest: changeBacktestState, profileId, symbol, frame: host.closest('.bt-chart-card'), plot: host, chart: surface.chart, series: surface.priceSeries,
      engine: model.engine, interacting: surface.interacting, onSettingsApplied: surface.onSettingsApplied,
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
        view.playback.stop();
        drawStatus();
      },
      resetView,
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
          showZone(zone);
        },
        commit: (zone) => {
          if (displayZoneOf({ timezone: zone }) !== zone) return;
          const shown = replayDisplayZone();
          showReplayChartSettings(null);
          if (zone !== activeReplayChartSettings().timezone) saveReplayChartSettings({ ...activeReplayChartSettings(), timezone: zone });
          if (zone === shown) return;
          showZone(zone);
        },
      },
    });
  }

  // ---- replay controls ----

  const profileSymbols = () => state()?.symbols ?? [model.symbol];

  function stepOnce() {
    const { timeframe } = playbackSettings(state());
    if (model.refusedAsOutrun()) return false;
    if (!replayStepAllowed(profileId, profileSymbols(), model.replay, timeframe)) return false;
    const moved = model.replay?.step(timeframe) ?? false;
    if (moved) {
      drawStatus();
      persist(false);
      extendReplayWindow(profileId, model.symbol, model.replay.presentTime());
    }
    return moved && !model.replay.atEnd();
  }

  function step() {
    model.resume();
    view.playback.stop();
    stepOnce();
  }

  function togglePlayback() {
    model.resume();
    view.playback.toggle();
    drawStatus();
  }

  function resetView() {
    model.replay?.render({ force: true, requestedStart: Math.max(0, model.replay.timeline().length - 380) });
    model.replay?.showPresent();
    queueViewportSave();
  }

  function jump(kind) {
    const r = model.replay;
    if (!r) return;
    model.resume();
    view.playback.stop();
    if (model.refusedAsOutrun()) return;
    const current = state();
    const settings = activeReplayChartSettings();
    const destination = replayJumpDestination({ bars: r.bars, present: r.presentTime(), kind, symbol: model.symbol, endDate: current.endDate, settings });
    const gated = gateReplayJump(profileId, { symbols: profileSymbols(), shown: model.symbol, destination });
    if (gated === false) return;
    if (!destination || destination.unavailable) {
      toast(destination?.unavailable ? JUMP_UNAVAILABLE_TEXT : noLaterJumpText(kind));
      return;
    }
    r.applySourceCursor(destination.cursor);
    r.showPresent();
    drawStatus();
    persist(false);
    extendReplayWindow(profileId, model.symbol, r.presentTime());
  }

  function setControl(name, value) {
    const current = state();
    if (!current) return;
    if (name === 'timeframe' && model.replay?.setTimeframe(value)) {
      drawStatus();
      persist(false);
    } else if (name === 'playbackTimeframe' || name === 'speed') {
      const chosen = { ...current, ...(name === 'playbackTimeframe' ? { playbackTimeframe: value } : { playbackSpeed: Number(value) }) };
      changeBacktestState({ playbackTimeframe: playbackSettings(chosen).timeframe, playbackSpeed: playbackSettings(chosen).speed });
      saver.schedule();
    } else if (name === 'symbol') {
      changeSymbol(value);
    }
  }

  /** Shows another of the profile's markets; the current one's chart state is saved first. */
  async function changeSymbol(symbol) {
    const next = String(symbol ?? '').toUpperCase();
    if (!next || next === model.symbol || !state()?.symbols?.includes(next)) return;
    await persist(true).catch(() => {});
    model.showSymbol(next);
    // The order bar's stop and target were prices of the other market.
    for (const id of ['bt-sl', 'bt-tp']) {
      const field = $(id);
      if (field) field.value = '';
    }
    changeBacktestState({ symbol: next });
    saver.saveNow().catch(() => {});
    await loadBacktestChart(false);
  }

  // ---- orders and account ----

  const numberOf = (id) => {
    const v = $(id)?.value;
    return v === undefined || v === '' ? NaN : Number(v);
  };

  function placeMarketOrder(side) {
    // An order needs the shown market's candles at the replay present.
    if (shownMarketPreparation(downloadStatusOf(profileId), model.symbol, model.replay?.presentTime() ?? NaN)) {
      toast(MARKET_NOT_PREPARED_TEXT);
      return;
    }
    model.engine?.placeBacktestMarketOrder(side, { quantity: numberOf('bt-qty'), sl: numberOf('bt-sl'), tp: numberOf('bt-tp') });
  }

  function openAccountSettings() {
    if (state()) showModal(accountSettingsMarkup(state()));
  }

  function saveAccountSettings() {
    const modal = document.getElementById('modal');
    if (!model.engine || !modal) return;
    // A set-up profile's dialog has no leverage field: its margin is per market.
    model.engine.updateBacktestExecutionSettings({
      leverage: modal.querySelector('#bt-leverage')?.value, ambiguityRule: modal.querySelector('#bt-ambiguity')?.value,
    });
    closeModal();
    drawPanels();
  }

  /** Asks first; the account starts again from its starting balance. */
  function resetAccount() {
    if (!model.engine || !globalThis.confirm(BACKTEST_RESET_CONFIRMATION)) return;
    closeModal();
    view.playback.stop();
    model.engine.resetBacktestAccount();
  }

  function exportLedger() {
    if (!model.engine) return;
    const { fileName, text } = model.engine.exportBacktestExecutionLedger({ profileName: activeProfile()?.name ?? '', marketCosts: profileMarketCosts(state()) });
    const link = Object.assign(document.createElement('a'), { href: URL.createObjectURL(new Blob([text], { type: 'application/json' })), download: fileName });
    link.click();
    URL.revokeObjectURL(link.href);
  }

  // ---- keyboard ----

  function onKey(event, down) {
    const key = replayShortcutKey(event);
    if (!key) return;
    if (!down) {
      if (key === 's') view.playback.holdEnd();
      return;
    }
    if (event.repeat) return;
    if (key === 's') {
      model.resume();
      view.playback.holdStart();
    }
    else if (key === 'd') togglePlayback();
    else if (key === 'z') jump('session');
    else if (key === 'x') jump('day');
    event.preventDefault();
  }

  // ---- newly downloaded candles ----

  const refreshDownloadedCandles = createDownloadRefresh({
    memory,
    shown: () => ({ open: view.open, profileId, symbol: model.symbol, replay: model.replay, loading: model.loading !== null }),
    reload: () => loadBacktestChart(false),
    readNewer: (symbol, fromMs, toMs, id) => readReplayBars(symbol, replayReadArgs(symbol, fromMs, toMs, id)),
    appended: () => drawStatus(),
    onError: (error) => console.error('Could not refresh downloaded candles', error),
  });

  /**
   * A background download of this profile went on: the completed market's candles reach the chart and
   * the memory, and a conversion market whose older candles went with it is read again.
   */
  async function refreshDownloaded(event) {
    await refreshDownloadedCandles(event);
    const current = state();
    if (!view.open || !current || event?.profileId !== profileId || !event.completedSymbol) return;
    await loadConversionMarkets(current, () => view.open);
  }

  // ---- missing data ----

  async function openChart() {
    const status = await readDownloadStatus(profileId);
    if (!view.open) return;
    if (restoreGateNeeded(status, state())) {
      const host = $('bt-chart-host');
      if (host) setMarkup(host, restoreGateMarkup(RESTORE_GATE_TEXT));
      return;
    }
    await loadBacktestChart(false);
  }

  const marketData = createMarketData({
    profileId, symbol: () => model.symbol, state, saveNow: () => saver.saveNow(), reload: () => loadBacktestChart(false), memory,
  });
  const sessionSettings = createSessionSettings({ find: $, present: () => model.replay?.presentTime() ?? null });

  const closing = createClosing({ stop: () => view.playback.stop(), flush, closeWindow, inWindow });

  // ---- mount ----

  // The engine only ever runs on checked records; the check repairs a copy, written through the store.
  const checked = structuredClone(s);
  const { repairs } = validateAndRepairBacktestState(checked, { trades: profileState.trades });
  changeBacktestState(checked);
  if (repairs.length) {
    toast(backtestRepairMessage(repairs.length));
    saver.saveNow().catch(() => {});
  }
  view.playback = createPlayback({ step: stepOnce, delay: () => playbackSettings(state()).speed, onChange: drawStatus });
  setMarkup(root, workspaceMarkup({
    profileName: profile.name, state: s, symbol: model.symbol, timeframe: savedTimeframe(s, model.symbol), playback: playbackSettings(s), inWindow,
    downloadStatus: downloadStatusOf(profileId), favorites: activeReplayChartSettings().jumpFavorites ?? [],
    toolbar: slotMarkup('replay:toolbar'),
  }));
  context.listen(root, 'change', (event) => {
    const control = event.target?.dataset?.backtestControl;
    if (control) setControl(control, event.target.value);
  });
  context.listen(root, 'click', releasePointerFocus);
  context.listen(globalThis, 'keydown', (event) => onKey(event, true));
  context.listen(globalThis, 'keyup', (event) => onKey(event, false));
  context.listen(globalThis, 'blur', () => view.playback.holdEnd());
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
    if (host) view.surface?.setTheme(chartThemeColours(host));
  }, { slice: 'app' });
  const persistWhenLeaving = () => {
    if (!closing.closeAllowed() && !saver.frozen() && !isQuitFrozen()) persist(true).catch(() => {});
  };
  context.listen(document, 'visibilitychange', () => {
    if (document.visibilityState === 'hidden') persistWhenLeaving();
  });
  context.listen(globalThis, 'pagehide', persistWhenLeaving);
  view.unmountTools = mountBacktestTools($('bt-tools'), { engine: () => model.engine, replay: () => model.replay, state }, () => toast(CHART_TOOLS_FAILED_TEXT));
  openChart();
  bus.emit(TOUR_HOLD_EVENT, WORKSPACE_TOUR_HOLD);

  // The chart's time labels, the studies reckoned in its zone (Session High/Low on "Chart
  // timezone"), the replay clock and the status follow the display zone.
  function showZone(zone) {
    view.surface?.setZone(zone);
    view.trading?.rendered();
    drawStatus();
  }

  function unmount() {
    bus.emit(TOUR_RELEASE_EVENT, WORKSPACE_TOUR_HOLD);
    model.dropLoads();
    clearTimeout(view.viewportTimer);
    unmountChart();
    view.unmountTools?.();
    view.open = false;
    model.engine = null;
    model.session = null;
  }

  return {
    ...closing,
    model,
    saver,
    parts: () => ({ replay: model.replay, surface: view.surface, engine: model.engine }),
    stopPlayback: () => view.playback.stop(),
    restoring: marketData.restoring,
    flush,
    showZone,
    drawPanels,
    step,
    togglePlayback,
    resetView,
    jump,
    setControl,
    placeMarketOrder,
    closePosition: (id) => model.engine?.closeBacktestPosition(id),
    cancelOrder: (id) => model.engine?.cancelBacktestOrder(id),
    openAccountSettings,
    saveAccountSettings,
    resetAccount,
    exportLedger,
    exitScreenshotDone,
    refreshDownloaded,
    restoreProfileData: marketData.restore,
    requestCancelRecovery: marketData.requestCancel,
    retryShownMarket: marketData.retryShown,
    openJumpSettings: sessionSettings.open,
    saveJumpSettings: sessionSettings.save,
    toggleJumpFavorite: sessionSettings.toggleFavorite,
    unmount,
  };
}

// The close of a workspace: saves, then closes; a failed save keeps it open with the dialog that
// says why. `closeAllowed()` tells the window's close request whether it may go through.
function createClosing({ stop, flush, closeWindow, inWindow }) {
  let allowed = false;
  const closeFlow = createCloseFlow({
    stop,
    flush,
    setCloseAllowed: (flag) => {
      allowed = flag;
    },
    closeWindow: () => closeWindow?.(),
    isConflict,
  });
  return {
    async close() {
      closeModal();
      const result = await closeFlow();
      // Only a window of its own can close with a recovery copy; the view inside main just stays.
      if (!result.closed) showModal(closeFailedMarkup(result.heading, result.text, { recoveryClose: inWindow }));
      return result.closed;
    },
    closeAllowed: () => allowed,
    setCloseAllowed: (yes) => {
      allowed = yes;
    },
  };
}
