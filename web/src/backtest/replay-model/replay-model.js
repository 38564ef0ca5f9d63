// The replay of one open workspace without the page: the shown market, the replay chart and the
// session fed as it moves, the present this window last wrote, the pause at a position close and
// its exit screenshot, and the order of chart loads. The workspace view makes one per mount and
// draws from it; nothing here touches the DOM.
import { chartStateChanges, openedChanges } from './chart-state.js';

/** What a window of the session says when another window of the same profile replayed further. */
export const OTHER_WINDOW_AHEAD_TEXT = 'This session was replayed further in another window. Close and reopen the chart to continue from there.';
export const PAUSED_AT_CLOSE_TEXT = 'Paused at position close';
export const EXIT_SHOT_TEXTS = {
  taking: 'Taking exit screenshot…', saved: 'Exit screenshot saved', failed: 'Screenshot could not be created',
  // A close on a market not on screen: the chart shows another market, so no screenshot is taken.
  hidden: 'No exit screenshot: the market was not on screen',
};

/**
 * `profileId` and `symbol` (the market shown first); `state()` reads the backtest state and
 * `write(changes)` writes members of it; `stopPlayback()` and `tell(text)` hear a refused move.
 */
export function createReplayModel({ profileId, symbol, state, write, stopPlayback = () => {}, tell = () => {}, now = Date.now }) {
  const model = {
    profileId,
    symbol: String(symbol ?? '').toUpperCase(),
    /** The replay chart on show (null while none is mounted), the session and its engine. */
    replay: null,
    session: null,
    engine: null,
    // The replay present this window last wrote: a later one in the state was written by another
    // window of the same profile, and this window's older present must not take the session back
    // (positions opened there would lie after it), so it neither writes it, moves on nor places orders.
    knownCursor: null,
    pausedAtClose: null,
    exitShot: 'taking',
    /** True while revealed bars are fed to the session; the engine's changes then only mark the panels due. */
    revealing: false,
    panelsDue: false,
    loadToken: 0,
    loading: null,
  };

  const keepCursor = (seconds) => {
    model.knownCursor = seconds;
    write({ replayCursorTime: seconds });
  };

  model.outrunElsewhere = () => {
    const stored = Number(state()?.replayCursorTime);
    const present = model.replay?.presentTime();
    return Number.isFinite(stored) && Number.isFinite(present) && stored !== model.knownCursor && stored > present;
  };

  /** Answers whether a move or order is refused because another window replayed further; tells it then. */
  model.refusedAsOutrun = () => {
    if (!model.outrunElsewhere()) return false;
    stopPlayback();
    tell(OTHER_WINDOW_AHEAD_TEXT);
    return true;
  };

  /** Writes the chart's values (market, timeframe, present unless another window is ahead, visible range). */
  model.keepChartState = () => {
    const present = model.outrunElsewhere() ? null : model.replay.presentTime();
    if (present !== null) model.knownCursor = present;
    write(chartStateChanges(state(), {
      symbol: model.symbol, timeframe: model.replay.chart.timeframe, present, visibleRange: model.replay.visibleTimelineRange(),
    }));
  };

  /** A chart was mounted on the state's present: it is the one this window knows, opened now. */
  model.showReplay = (replay) => {
    model.replay = replay;
    model.knownCursor = Number(state()?.replayCursorTime);
    write(openedChanges(now()));
  };

  /** Another of the profile's markets is shown. */
  model.showSymbol = (next) => {
    model.symbol = String(next ?? '').toUpperCase();
  };

  // ---- the pause at a position close ----

  /** A full close pauses the replay; answers the exit screenshot's stage (none when the market is not on screen). */
  model.pauseAtClose = (closed) => {
    const shown = String(closed?.symbol ?? '').toUpperCase() === model.symbol;
    model.pausedAtClose = { executionId: closed?.id ?? null, shown };
    model.exitShot = shown ? 'taking' : 'hidden';
    return model.exitShot;
  };

  /** The exit screenshot of the close the chart paused at is done; answers its stage, or null when it is another's. */
  model.exitShotDone = ({ profileId: of, executionId, ok }) => {
    if (!model.pausedAtClose?.shown || of !== model.profileId || executionId !== model.pausedAtClose.executionId) return null;
    model.exitShot = ok ? 'saved' : 'failed';
    return model.exitShot;
  };

  /** The trader moves the replay again: the pause is over. */
  model.resume = () => {
    model.pausedAtClose = null;
  };

  model.pausedText = () => {
    if (!model.pausedAtClose) return '';
    return model.exitShot === 'taking' ? `Paused · ${EXIT_SHOT_TEXTS.taking}` : `${PAUSED_AT_CLOSE_TEXT} · ${EXIT_SHOT_TEXTS[model.exitShot]}`;
  };

  // ---- moves ----

  /**
   * Feeds the session every source bar a forward move revealed; answers {stopAt}, the bar the move
   * stops on, when a full close pauses the replay at its own bar (the exit's capture shows no later bars).
   */
  model.reveal = (move) => {
    if (!model.session || !model.replay) return undefined;
    const { bars } = model.replay;
    keepCursor(Math.floor(bars.timeMs(move.to) / 1000));
    model.revealing = true;
    let last;
    try {
      last = model.session.reveal(model.symbol, bars, move);
    } finally {
      model.revealing = false;
    }
    if (last !== move.to) keepCursor(Math.floor(bars.timeMs(last) / 1000));
    return last === move.to ? undefined : { stopAt: last };
  };

  /** Marks the panels due while bars are revealed; answers whether they may be drawn now. */
  model.panelsDrawable = () => {
    if (model.revealing) {
      model.panelsDue = true;
      return false;
    }
    model.panelsDue = false;
    return true;
  };

  // ---- chart loads ----

  /** A load begins: answers its token; an earlier load still running mounts nothing. */
  model.beginLoad = () => {
    model.loadToken += 1;
    model.loading = model.loadToken;
    return model.loadToken;
  };
  model.isLatestLoad = (token) => token === model.loadToken;
  model.endLoad = (token) => {
    if (model.loading === token) model.loading = null;
  };
  /** Every load still running is dropped (the workspace goes). */
  model.dropLoads = () => {
    model.loadToken += 1;
    model.loading = null;
  };

  /** What the workspace shows now. */
  model.shows = () => {
    const r = model.replay;
    return {
      mounted: !!r, loading: model.loading !== null, symbol: model.symbol, present: r?.presentTime() ?? null, timeframe: r?.chart.timeframe ?? null,
      window: r ? { ...r.chart.window } : null, rendered: r?.timeline().length ?? 0,
    };
  };

  return model;
}
