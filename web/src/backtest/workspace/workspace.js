// The window's door to its backtest workspace: each mount makes a workspace of its own
// (workspace-view.js), and the actions, the bus, the quit sequence and the charts window reach
// the one on show through here. Nothing of a workspace outlives its mount.
import { forgetAllCandles } from '../replay-model/index.js';
import { createWorkspace } from './workspace-view.js';
import { readProfileConversionMarkets } from './profile-bars.js';

export {
  POSITION_CLOSED_EVENT, TOUR_HOLD_EVENT, TOUR_RELEASE_EVENT, WORKSPACE_TOUR_HOLD,
} from './workspace-view.js';

/** Heard from the simulated trades: the exit screenshot of a close is done ({profileId, executionId, ok}). */
export const EXIT_SCREENSHOT_EVENT = 'backtest:exit-screenshot';

/** The label of the backtest charts window, which is also its window kind. */
export const CHARTS_WINDOW = 'backtest-charts';

/**
 * Source bars kept per profile | symbol | first | last requested ms, for the engine's rates and
 * market switches. A cache of the host's candles, not a workspace's state: a remount and the
 * what-if panel read what an earlier mount read.
 */
export const backtestCandleMemory = new Map();

/** Empties the memory of source bars: the next read takes the cache's candles as they are now. */
export const clearBacktestCandleMemory = () => forgetAllCandles(backtestCandleMemory);

/**
 * Reads the conversion markets of a profile's backtest `state` from the cache into the memory, as
 * the chart does when it opens, for a reader of rates that runs without the chart (the what-if).
 */
export const readBacktestConversionMarkets = (profileId, state) => readProfileConversionMarkets(backtestCandleMemory, profileId, state);

// The workspace on show in this window (a window shows at most one), or null.
let shown = null;

/**
 * Mounts a workspace of the active backtest profile into `root`. `closeWindow()` ends it (closes
 * the window, or leaves the view). `context` is the view's mount context. Answers the unmount.
 */
export function mountBacktestWorkspace(root, context, { inWindow = false, closeWindow }) {
  const workspace = createWorkspace(root, context, { inWindow, closeWindow, memory: backtestCandleMemory });
  shown = workspace;
  return () => {
    workspace.unmount();
    if (shown === workspace) shown = null;
  };
}

// An action of the workspace on show; nothing when none is.
const onShown = (name) => (...args) => shown?.[name]?.(...args);

export const stepBacktestReplay = onShown('step');
export const toggleBacktestPlayback = onShown('togglePlayback');
export const resetBacktestView = onShown('resetView');
export const jumpBacktestReplay = onShown('jump');
export const setBacktestControl = onShown('setControl');
export const placeBacktestMarketOrder = onShown('placeMarketOrder');
export const closeBacktestPosition = onShown('closePosition');
export const cancelBacktestOrder = onShown('cancelOrder');
export const openBacktestAccountSettings = onShown('openAccountSettings');
export const saveBacktestAccountSettings = onShown('saveAccountSettings');
export const resetBacktestAccount = onShown('resetAccount');
export const exportBacktestLedger = onShown('exportLedger');
export const exitScreenshotDone = onShown('exitScreenshotDone');
export const restoreBacktestProfileData = onShown('restoreProfileData');
export const requestCancelBacktestRecovery = onShown('requestCancelRecovery');
export const retryCurrentBacktestMarketData = onShown('retryShownMarket');
export const openReplayJumpSettings = onShown('openJumpSettings');
export const saveReplayJumpSettings = onShown('saveJumpSettings');
export const toggleReplayJumpFavorite = onShown('toggleJumpFavorite');
/** The live chart, its zone's studies and the replay clock follow the display zone `zone`. */
export const showBacktestDisplayZone = onShown('showZone');
export const refreshBacktestPanels = onShown('drawPanels');
/** Stops the replay's playback (nothing when no replay is mounted). */
export const stopBacktestPlayback = onShown('stopPlayback');

/** A background download of this profile went on: its candles reach the chart on show. */
export const refreshBacktestDownloadedCandles = async (event) => shown?.refreshDownloaded?.(event);

/** Writes the shown session now and waits for it; rejects when it could not be written. */
export const flushBacktestSession = async () => shown?.flush?.();

/** Schedules a save of the shown session (after a change of its custom intervals). */
export const scheduleBacktestSave = () => shown?.saver?.schedule();

/** Saves, then closes the workspace; a failed save keeps it open with the dialog that says why. */
export const closeBacktestChartsWindow = async () => shown?.close() ?? false;

export const backtestCloseAllowed = () => shown?.closeAllowed() ?? false;

/**
 * The workspace's part in a quit: playback stops at once, a mounted replay hands its session over
 * (also before a recovery copy), the charts window writes its pending session, the close goes through.
 */
export const backtestQuitParticipant = {
  state: () => ({ marketRecoveryRunning: shown?.restoring?.() ?? false }),
  steps: {
    'stop-playback': { order: 10, atQuitStart: true, beforeRecoveryCopy: true, run: stopBacktestPlayback },
    'persist-backtest-replay': {
      order: 20,
      beforeRecoveryCopy: true,
      when: () => Boolean(shown?.model?.replay),
      run: async () => {
        try {
          await flushBacktestSession();
          return true;
        } catch {
          return false;
        }
      },
    },
    'flush-backtest-replay': {
      order: 40, when: (label) => label === CHARTS_WINDOW, run: () => Promise.resolve(shown?.saver?.flush()).then(() => true, () => false),
    },
  },
  setCloseAllowed: (yes) => shown?.setCloseAllowed(yes),
};

const NOTHING_SHOWN = { mounted: false, loading: false, symbol: null, present: null, timeframe: null, window: null, rendered: 0 };

/** What the workspace shows now, for tests and the quit sequence. */
export const backtestWorkspaceState = () => shown?.model?.shows() ?? { ...NOTHING_SHOWN };

/** The workspace's replay and surface, for benchmarks in the page. */
export const backtestWorkspaceParts = () => shown?.parts?.() ?? { replay: null, surface: null, engine: null };
