// The download queue of the main window: one queue per backtest profile, one short segment at a
// time, shared with every other market-data download through one busy flag. Everything outside
// the status object comes in as parameters, so the loop runs against a fake host in tests.
import { feedCode } from '../../markets/index.js';
import { friendlyMarketDataError } from '../../lib/index.js';
import { errorCode } from '../../platform/index.js';
import { latestUsableDay } from './days.js';
import {
  applyWindowRequest, ATTENTION_HOLD_MS, finishedPhase, firstReadyMarket, incompleteSegmentError, markPaused,
  markResumed, markSegmentDeferred, markSegmentDone, markSegmentFailed, markSegmentStarted, nextRequest, pollWanted,
  pullBackRequestedEnd, reconcileMarket, requestExtension, unpublishedDays,
} from './queue-plan.js';

const ignore = () => {};
const CANCEL_SIGNAL_FAILED = 'Could not signal download cancellation. Waiting for the active request to stop.';

/**
 * A queue over the host. Options:
 * - `call(command, args)` → promise of the reply (the bridge's `invoke`);
 * - `now()` → ms; `yieldToPage()` → promise, awaited between segments;
 * - `save(status, completedSymbol)` → promise (stamps, stores and announces the status);
 * - `busy`: {`running()`, `set(flag)`} the window's shared market-data download flag;
 * - `isCancelled(profileId)` (a creation cancelled), `profileExists(profileId)`;
 * - `activeReplayDay(profileId)` → the replay day when this is the active profile, else null;
 * - `recentMarkets()`; `coverageChanged(profileId, symbol)` (drop that market's loaded candles);
 * - `needsAttention(profileId, symbol, text)` (the toast outside a creation);
 * - `cleanup(profileId)` (a creation cancelled while its queue ran, once the queue stops);
 * - `report(error)` for a queue started in the background that failed (a status that could not be saved).
 */
export function createDownloadQueue(options) {
  const { call, now } = options;
  const save = options.save;
  const busy = options.busy;
  const yieldToPage = options.yieldToPage ?? (() => new Promise((resolve) => setTimeout(resolve, 0)));
  const isCancelled = options.isCancelled ?? (() => false);
  const profileExists = options.profileExists ?? (() => true);
  const activeReplayDay = options.activeReplayDay ?? (() => null);
  const recentMarkets = options.recentMarkets ?? (() => []);
  const coverageChanged = options.coverageChanged ?? ignore;
  const needsAttention = options.needsAttention ?? ignore;
  const cleanup = options.cleanup ?? ignore;
  const report = options.report ?? ((error) => console.error('Background download queue failed:', error));

  const jobs = new Set();
  const holds = new Map(); // profile id → Map(symbol → ms until which the market is left alone)
  const holdsOf = (id) => {
    if (!holds.has(id)) holds.set(id, new Map());
    return holds.get(id);
  };
  const stopped = (status) => isCancelled(status.profileId) || status.phase === 'paused';

  /** Merges what the cache already holds into every market; saves once per market whose coverage grew. */
  async function reconcileCachedCoverage(status) {
    for (const symbol of status.symbols) {
      if (stopped(status)) return;
      let days;
      try {
        days = await call('cached_dukascopy_days', { symbol: feedCode(symbol), fromDate: status.historyFrom, toDate: status.requestedEnd });
      } catch {
        continue; // the segments fetch what the listing could not tell
      }
      if (reconcileMarket(status, symbol, days)) {
        coverageChanged(status.profileId, symbol);
        await save(status);
      }
    }
  }

  /** Downloads one segment of a market; true when it is complete. */
  async function downloadSegment(status, symbol, from, to) {
    const id = status.profileId;
    if (isCancelled(id)) return false;
    markSegmentStarted(status, symbol, from, to);
    await save(status);
    const fetch = (fromDate, toDate) => call('download_dukascopy_m1', {
      symbol: feedCode(symbol), fromDate, toDate, priceType: 'mid', profileId: id, forceRedownload: false,
    });
    let error;
    let noData = [];
    try {
      const result = await fetch(from, to);
      error = incompleteSegmentError(result, from, to);
      // Days the feed had nothing for are asked once more (the host fetches only the days it does
      // not hold); a day still without data is one the feed does not publish, a closed day.
      const missing = unpublishedDays(result);
      if (error && missing.length) {
        noData = unpublishedDays(await fetch(missing[0], missing.at(-1)));
        error = '';
      }
    } catch (e) {
      error = e;
    }
    if (!error) {
      markSegmentDone(status, symbol, from, to, noData);
      coverageChanged(id, symbol);
      await save(status, symbol);
      return true;
    }
    if (errorCode(error) === 'busy') {
      markSegmentDeferred(status, symbol);
      await save(status);
      return false;
    }
    const text = friendlyMarketDataError(error);
    const outcome = markSegmentFailed(status, symbol, text);
    if (outcome === 'needs-attention') holdsOf(id).set(symbol, now() + ATTENTION_HOLD_MS);
    await save(status);
    if (outcome === 'needs-attention') {
      needsAttention(id, symbol, `${symbol} needs attention. Completed market data remains available; open Download details to resume.`);
    }
    return false;
  }

  /** Runs the profile's queue until every market reaches `requestedEnd`, a failure, a pause or a cancel. */
  async function runQueue(status, { onFirst = null } = {}) {
    const id = status.profileId;
    if (isCancelled(id) || jobs.has(id)) return;
    if (busy.running()) {
      status.phase = 'queued';
      await save(status);
      return;
    }
    jobs.add(id);
    busy.set(true);
    let waiting = onFirst;
    const announceFirst = () => {
      const ready = waiting && firstReadyMarket(status, recentMarkets());
      if (!ready) return;
      const callback = waiting;
      waiting = null;
      callback(ready);
    };
    try {
      const replayDay = activeReplayDay(id);
      if (replayDay && pullBackRequestedEnd(status, replayDay)) await save(status);
      await reconcileCachedCoverage(status);
      if (stopped(status)) return;
      announceFirst();
      let failed = false;
      while (!stopped(status) && profileExists(id)) {
        const next = nextRequest(status, { recentMarkets: recentMarkets(), heldUntil: holdsOf(id), now: now() });
        if (!next) break;
        failed = !(await downloadSegment(status, next.symbol, next.from, next.to));
        if (failed || isCancelled(id)) break;
        announceFirst();
        await yieldToPage();
      }
      if (!failed && !stopped(status) && profileExists(id)) {
        status.phase = finishedPhase(status, recentMarkets());
        status.currentSymbol = '';
        await save(status);
      }
    } finally {
      jobs.delete(id);
      busy.set(false);
      if (isCancelled(id)) await cleanup(id);
    }
  }

  // Queues started by an event run on their own; their failures are reported, never left unhandled.
  const launch = (status) => {
    runQueue(status).catch(report);
  };
  const startUnlessBusy = (status) => {
    if (!busy.running() && !jobs.has(status.profileId)) launch(status);
  };

  /** Pauses a running or waiting status and stops the request in flight (errors ignored). */
  async function pause(status) {
    if (!markPaused(status)) return false;
    await save(status);
    try {
      await call('cancel_dukascopy_download', {});
    } catch {
      // the running request still ends; its market is then marked paused
    }
    return true;
  }

  /** Resumes a windowed status; answers the refusal while another download runs, else ''. An explicit resume retries held markets. */
  async function resume(status) {
    if (busy.running()) return 'Another download is running.';
    markResumed(status);
    holdsOf(status.profileId).clear();
    await save(status);
    launch(status);
    return '';
  }

  /**
   * Stops a creation's download (the profile is already marked cancelled): the status pauses
   * and the host stops that profile's request. Answers {running, error}: with a queue running,
   * the queue cleans up when it stops; otherwise the caller cleans up now.
   */
  async function cancelCreation(status) {
    markPaused(status);
    let error = '';
    try {
      await call('cancel_dukascopy_download', { profileId: status.profileId });
    } catch {
      error = CANCEL_SIGNAL_FAILED;
    }
    return { running: jobs.has(status.profileId), error };
  }

  /** The 5-second poll: restarts the queue of a status that still lacks data, unless it is paused, needs attention or something runs. */
  function poll(status, { creationOpen = false } = {}) {
    if (creationOpen || !pollWanted(status) || busy.running() || jobs.has(status.profileId)) return false;
    launch(status);
    return true;
  }

  /** A chart window's data request; answers false when the status takes none (paused or needing attention). */
  async function handleWindowRequest(status, request) {
    if (!applyWindowRequest(status, request, latestUsableDay(now()))) return false;
    await reconcileCachedCoverage(status);
    await save(status);
    startUnlessBusy(status);
    return true;
  }

  /** `requestExtension` in the main window, as the replay moves; answers the new target or null. */
  async function extend(status, replayTimeSeconds) {
    const target = requestExtension(status, replayTimeSeconds, latestUsableDay(now()));
    if (!target) return null;
    await save(status);
    startUnlessBusy(status);
    return target;
  }

  return {
    runQueue, reconcileCachedCoverage, downloadSegment, pause, resume, cancelCreation, poll, handleWindowRequest, extend,
    isRunning: (profileId) => jobs.has(profileId),
    runningProfiles: () => [...jobs],
  };
}
