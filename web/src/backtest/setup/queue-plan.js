// The decisions of a profile's download queue, without doing anything: the window a profile
// wants, its next request, the extension as the replay nears the end, requests from the chart
// window, cache reconciliation, and how a finished or failed segment changes the status.
import { conversionNeeds, feedCode } from '../../markets/index.js';
import { addDays, dayMs, daysBetween, dayOfSeconds, isDay, maxDay, minDay } from './days.js';
import { addRange, runsOfDays } from './ranges.js';
import {
  createWindowedStatus, coveredThrough, freshMarket, isConversionDownload, marketCovers, windowedFromLegacy,
} from './download-status.js';
import { nextSegment, prioritize, recentFirst, serviceOrder } from './segments.js';
import { automaticEnd, EXTEND_AT_DAYS, historyFromOf, WINDOW_DAYS } from './profile-setup.js';

/** How long a market whose segment failed is left alone before it is asked for again. */
export const ATTENTION_HOLD_MS = 15_000;

const stopped = (status) => status.phase === 'paused' || status.phase === 'needs-attention';

/** The first window: from the anchor day through 59 days later, not past the session end. */
export const initialRequestedEnd = (anchorDay, endDate) => minDay(addDays(anchorDay, WINDOW_DAYS - 1), endDate);

/** The session end a windowed status works towards: automatic sessions follow the latest completed day. */
const statusEnd = (state, latestDay) =>
  (state.periodMode === 'automatic' ? automaticEnd(state.startDate, latestDay) : state.endDate);

/**
 * What a profile's downloads stage: its markets and the currency pairs that turn their quote
 * currencies into the account currency (not already among them), each pair served right after the
 * first market that needs it. Answers {symbols, priority, conversions (pair → markets)}.
 */
export function stagedDownloads(markets, currency, recentMarkets = [], shown = null) {
  const needs = conversionNeeds(markets, currency).filter((need) => !markets.includes(need.pair));
  const ordered = recentFirst(markets, recentMarkets);
  const marketsFirst = shown && markets.includes(shown) ? prioritize(ordered, shown) : ordered;
  const priority = marketsFirst.flatMap((symbol) => [symbol, ...needs.filter((need) => need.markets[0] === symbol).map((need) => need.pair)]);
  return {
    symbols: [...markets, ...needs.map((need) => need.pair)],
    priority: [...new Set(priority)],
    conversions: Object.fromEntries(needs.map((need) => [need.pair, need.markets])),
  };
}

/**
 * A windowed status for a set-up backtest state. `anchorDay` is the start (a new profile) or
 * the replay day (a restored one); `shown` goes first in the priority when given.
 */
export function windowedStatusFor(profileId, state, { latestDay, recentMarkets = [], anchorDay, shown = null, legacy = null }) {
  const historyFrom = state.historyFrom ?? historyFromOf(state.startDate);
  const endDate = statusEnd(state, latestDay);
  const fields = {
    profileId, automatic: state.periodMode === 'automatic', sessionStart: state.startDate, historyFrom, endDate,
    requestedEnd: initialRequestedEnd(anchorDay ?? state.startDate, endDate),
    ...stagedDownloads([...state.symbols], state.currency, recentMarkets, shown),
  };
  return legacy ? windowedFromLegacy(legacy, fields) : createWindowedStatus(fields);
}

/**
 * The download status an older profile (made before the per-market set-up, its markets prepared
 * by the earlier creator) needs when its session opens, so that a market quoted in another
 * currency than the account's can trade: its status in the windowed form (the days it holds kept)
 * with the conversion markets staged as the creator stages them for a new profile. Null when it
 * needs none, already stages them, or still restores its saved replay date.
 */
export function olderProfileStaging(profileId, state, status, { latestDay }) {
  const markets = [...(state.symbols ?? [state.symbol])];
  const pairs = Object.keys(stagedDownloads(markets, state.currency).conversions);
  if (!pairs.length || (status?.restoreWindow && status.phase !== 'complete')) return null;
  if (status?.windowed && pairs.every((pair) => status.symbols.includes(pair))) return null;
  // The window begins at the replay day, kept within the session.
  const cursor = Number(state.replayCursorTime);
  const anchorDay = cursor > 0 ? minDay(maxDay(dayOfSeconds(cursor), state.startDate), state.endDate) : state.startDate;
  const windowed = status?.windowed ? status : windowedStatusFor(profileId, state, { latestDay, anchorDay, shown: state.symbol, legacy: status });
  return extendedStatus(windowed, { automatic: windowed.automatic, endDate: windowed.endDate, symbols: markets, currency: state.currency });
}

/** Markets (in service order) whose coverage does not reach `requestedEnd`. */
export const marketsShort = (status, recentMarkets = []) =>
  serviceOrder(status, recentMarkets).filter((s) => !marketCovers(status, s, status.requestedEnd));

/** The first market in service order that already covers `requestedEnd`, or null. */
export const firstReadyMarket = (status, recentMarkets = []) =>
  serviceOrder(status, recentMarkets).find((s) => !isConversionDownload(status, s) && marketCovers(status, s, status.requestedEnd)) ?? null;

/**
 * The next download {symbol, from, to} of a queue, or null when every market reaches
 * `requestedEnd` or the rest are held after a failure (`heldUntil`: symbol → ms).
 */
export function nextRequest(status, { recentMarkets = [], heldUntil = new Map(), now = 0 } = {}) {
  for (const symbol of marketsShort(status, recentMarkets)) {
    if ((heldUntil.get(symbol) ?? 0) > now) continue;
    const segment = nextSegment(status.markets[symbol]?.ranges, status.historyFrom, status.requestedEnd);
    if (segment) return { symbol, ...segment };
  }
  return null;
}

/**
 * The phase a queue leaves when it ran out of requests: "complete" at the session end, "ready"
 * before it, "needs-attention" while a market that failed is still short.
 */
export function finishedPhase(status, recentMarkets = []) {
  const short = marketsShort(status, recentMarkets);
  if (short.some((s) => status.markets[s]?.phase === 'needs-attention')) return 'needs-attention';
  if (short.length) return 'ready';
  return status.requestedEnd >= status.endDate ? 'complete' : 'ready';
}

/** An automatic session's end moved to the latest completed day (at most ten years). Answers whether it moved. */
export function followLatestDay(status, latestDay) {
  if (!status.automatic) return false;
  const end = automaticEnd(status.sessionStart, latestDay);
  if (end === status.endDate) return false;
  status.endDate = end;
  return true;
}

/**
 * An active automatic profile whose window reaches further than the replay needs: `requestedEnd`
 * pulled back to the earlier of the replay day + 59 days and the session end. Answers whether it moved.
 */
export function pullBackRequestedEnd(status, replayDay) {
  if (!status.automatic || !isDay(replayDay)) return false;
  const target = initialRequestedEnd(replayDay, status.endDate);
  if (status.requestedEnd <= target) return false;
  status.requestedEnd = target;
  return true;
}

/** The new `requestedEnd` once the replay day is within 14 days of it, or null. */
export function extensionTarget(status, replayDay) {
  if (!status?.windowed || stopped(status) || !isDay(replayDay)) return null;
  if (status.requestedEnd >= status.endDate) return null;
  if (daysBetween(replayDay, status.requestedEnd) > EXTEND_AT_DAYS) return null;
  return minDay(addDays(status.requestedEnd, WINDOW_DAYS), status.endDate);
}

/**
 * `requestExtension` in the main window: an automatic end first follows the latest day, then a
 * due extension sets the target and "queued". Answers the new `requestedEnd`, or null.
 * (A secondary window sends the target to the main window instead.)
 */
export function requestExtension(status, replayTimeSeconds, latestDay) {
  if (!status?.windowed || stopped(status)) return null;
  followLatestDay(status, latestDay);
  const target = extensionTarget(status, dayOfSeconds(replayTimeSeconds));
  if (!target) return null;
  status.requestedEnd = target;
  status.phase = 'queued';
  return target;
}

/**
 * A data request from the chart window, in the main window: the end follows the latest day,
 * a valid day raises `requestedEnd` (never past the session end), the symbol goes first.
 * Answers false when the status takes no requests (not windowed, paused or needing attention).
 */
export function applyWindowRequest(status, { requestedEnd, symbol }, latestDay) {
  if (!status?.windowed || stopped(status)) return false;
  followLatestDay(status, latestDay);
  if (isDay(requestedEnd)) {
    const wanted = minDay(requestedEnd, status.endDate);
    if (wanted > status.requestedEnd) status.requestedEnd = wanted;
  }
  if (symbol && status.symbols.includes(symbol)) status.priority = prioritize(status.priority, symbol);
  return true;
}

/** Whether the 5-second poll restarts this status's queue. */
export function pollWanted(status) {
  return !!status?.windowed && !stopped(status) && marketsShort(status).length > 0;
}

/**
 * Days the cache already holds (`cached_dukascopy_days`) merged into a market. When its
 * coverage from `historyFrom` now reaches further, `through` moves, the error clears and the
 * market is "ready" (at `requestedEnd`) or "waiting". Answers whether `through` moved.
 */
export function reconcileMarket(status, symbol, cachedDays) {
  const market = status.markets[symbol];
  for (const run of runsOfDays(cachedDays)) market.ranges = addRange(market.ranges, run.from, run.to);
  const through = coveredThrough(status, symbol);
  if (!through || (market.through && through <= market.through)) return false;
  market.through = through;
  market.error = '';
  market.phase = through >= status.requestedEnd ? 'ready' : 'waiting';
  return true;
}

/** The days a download reply says the feed had no data for ([] when it lists none). */
export const unpublishedDays = (result) => (Array.isArray(result?.missingDays) ? result.missingDays.filter(isDay) : []);

/** The refusal of a download reply that does not cover the segment, or ''. */
export function incompleteSegmentError(result, from, to) {
  const missing = result?.missingDays;
  if (Array.isArray(missing) && missing.length === 0) return '';
  const listed = Array.isArray(missing) ? missing.slice(0, 3).join(', ') : '';
  return `Market data is incomplete for ${from}–${to}. Missing: ${listed}`;
}

/** A market about to download a segment; the status "downloading" with it. */
export function markSegmentStarted(status, symbol, from, to) {
  const market = status.markets[symbol];
  Object.assign(market, { phase: 'downloading', segmentFrom: from, segmentTo: to, error: '', detail: '' });
  status.phase = 'downloading';
  status.currentSymbol = symbol;
}

/**
 * A finished segment merged in; `through` follows the coverage from `historyFrom`. `noData` are
 * days of it the feed publishes nothing for: closed days, as a Saturday is, kept with the market
 * so its status can name them.
 */
export function markSegmentDone(status, symbol, from, to, noData = []) {
  const market = status.markets[symbol];
  market.ranges = addRange(market.ranges, from, to);
  if (noData.length) market.noData = [...new Set([...(market.noData ?? []), ...noData])].sort();
  market.through = coveredThrough(status, symbol);
  market.phase = marketCovers(status, symbol, status.requestedEnd) ? 'ready' : 'waiting';
  market.segmentFrom = '';
  market.segmentTo = '';
  market.detail = '';
}

/** A failed segment: "paused" when the status was paused meanwhile, else "needs-attention" with the text. */
export function markSegmentFailed(status, symbol, errorText) {
  const market = status.markets[symbol];
  market.segmentFrom = '';
  market.segmentTo = '';
  // The last retry's note ("attempt 3/3 in 4s") is over with the failure.
  market.detail = '';
  status.currentSymbol = '';
  if (status.phase === 'paused') {
    market.phase = 'paused';
    return 'paused';
  }
  market.phase = 'needs-attention';
  market.error = errorText;
  status.phase = 'needs-attention';
  return 'needs-attention';
}

/**
 * A segment the host refused because another market-data operation holds it (code `busy`): not
 * a fault of the market, which waits again; the status is "queued" for the poll to retry.
 */
export function markSegmentDeferred(status, symbol) {
  Object.assign(status.markets[symbol], { phase: 'waiting', segmentFrom: '', segmentTo: '', detail: '' });
  status.currentSymbol = '';
  if (status.phase !== 'paused') status.phase = 'queued';
}

/** Pausing in the main window: a running or waiting status and its current market become "paused". Answers whether it paused. */
export function markPaused(status) {
  if (!['preparing', 'queued', 'downloading'].includes(status?.phase)) return false;
  status.phase = 'paused';
  const current = status.markets[status.currentSymbol];
  if (current) current.phase = 'paused';
  return true;
}

/** Resuming: "downloading", and markets that were stopped wait again with their error cleared. */
export function markResumed(status) {
  status.phase = 'downloading';
  for (const market of Object.values(status.markets)) {
    if (['paused', 'needs-attention', 'retrying', 'downloading'].includes(market.phase)) {
      market.phase = 'waiting';
      market.error = '';
    }
  }
}

/** The fresh and prioritised status of an edited profile: period, end, markets, added markets waiting. */
export function extendedStatus(status, { automatic, endDate, symbols: markets, currency, recentMarkets = [] }) {
  const { symbols, priority, conversions } = stagedDownloads(markets, currency, recentMarkets);
  status.automatic = !!automatic;
  status.endDate = endDate;
  status.symbols = symbols;
  status.priority = priority;
  status.conversions = conversions;
  for (const s of symbols) {
    if (!status.markets[s]) status.markets[s] = freshMarket();
  }
  status.phase = 'downloading';
  return status;
}

/**
 * The `read_dukascopy_m1` arguments of a windowed market's chart: its feed code, mid prices,
 * from `historyFrom` 00:00:00 through the covered day's 23:59:59 UTC. Null while nothing is covered.
 */
export function candleReadArgs(status, symbol) {
  const through = coveredThrough(status, symbol);
  if (!through) return null;
  return {
    symbol: feedCode(symbol), priceType: 'mid', fromMs: dayMs(status.historyFrom), toMs: dayMs(through) + 86_399_000, profileId: status.profileId,
  };
}
