// The download status document of a backtest profile (one per profile, store key
// "backtest_download_<id>"): its shape, revisions, which of two copies is newer, the settling
// at start-up, progress events folded into it, and the conversion of an older status.
import { feedCode } from '../../markets/index.js';
import { backtestRangeCovered, mergeRanges, rangeHolding } from './ranges.js';

export const STATUS_PHASES = ['preparing', 'queued', 'downloading', 'ready', 'complete', 'paused', 'needs-attention'];
export const MARKET_PHASES = ['waiting', 'downloading', 'retrying', 'paused', 'needs-attention', 'ready', 'complete'];

export const backtestDownloadKey = (profileId) => `backtest_download_${profileId}`;

/** A market entry that holds nothing yet. */
export const freshMarket = () => ({
  phase: 'waiting', through: null, ranges: [], segmentFrom: '', segmentTo: '', error: '', detail: '',
});

/**
 * A windowed status: `historyFrom` is the first day to hold data, `endDate` the session end,
 * `requestedEnd` the day through which data is wanted now, `priority` the processing order.
 */
export function createWindowedStatus({
  profileId, automatic, sessionStart, historyFrom, endDate, requestedEnd, symbols, priority, conversions = {},
}) {
  return {
    profileId,
    windowed: true,
    automatic: !!automatic,
    sessionStart,
    startDate: historyFrom,
    historyFrom,
    endDate,
    requestedEnd,
    symbols: [...symbols],
    priority: [...(priority ?? symbols)],
    phase: 'preparing',
    currentSymbol: '',
    markets: Object.fromEntries(symbols.map((s) => [s, freshMarket()])),
    conversions: { ...conversions },
    revision: 0,
    updatedAt: '',
  };
}

/** Whether a staged download is a currency pair fetched only for its conversion rate. */
export const isConversionDownload = (status, symbol) => Array.isArray(status?.conversions?.[symbol]);

/** The last day a market holds without a gap from `historyFrom`, or null. */
export function coveredThrough(status, symbol) {
  const range = rangeHolding(status?.markets?.[symbol]?.ranges, status?.historyFrom);
  return range ? range.to : null;
}

/** Whether a market holds every day from `historyFrom` through `day`. */
export const marketCovers = (status, symbol, day) =>
  backtestRangeCovered(status?.markets?.[symbol]?.ranges, status?.historyFrom, day);

/** The status as saved: `revision` one above the larger of its own and the stored one, `updatedAt` now. */
export function stampStatus(status, storedRevision, nowMs) {
  status.revision = Math.max(Number(status.revision) || 0, Number(storedRevision) || 0) + 1;
  status.updatedAt = new Date(nowMs).toISOString();
  return status;
}

/** Whether `current` stays over `other`: a higher revision, or the same with a later `updatedAt`. */
export function statusStays(current, other) {
  const a = Number(current?.revision) || 0;
  const b = Number(other?.revision) || 0;
  return a > b || (a === b && String(current?.updatedAt ?? '') > String(other?.updatedAt ?? ''));
}

/** Which of the live and the received (or stored) copy a window keeps. */
export function newerStatus(live, received) {
  if (!live || live.profileId !== received?.profileId) return received ?? live ?? null;
  return statusStays(live, received) ? live : received;
}

/** The refusal for a stored status read for the wrong profile, or ''. */
export const statusOwnerError = (status, profileId) =>
  status && status.profileId !== profileId ? 'Historical download status belongs to a different profile.' : '';

/**
 * The status after a restart interrupted it (null when it stays as stored): a windowed status
 * keeps "paused" or "ready" and otherwise waits as "queued"; an older status is paused with its
 * running markets. Complete statuses, those needing attention and a creation in progress stay.
 */
export function settledAtStartup(status, { creating = false } = {}) {
  if (!status || creating || status.phase === 'complete' || status.phase === 'needs-attention') return null;
  if (status.windowed) {
    if (status.phase === 'paused' || status.phase === 'ready' || status.phase === 'queued') return null;
    return { ...status, phase: 'queued' };
  }
  const markets = Object.fromEntries(Object.entries(status.markets ?? {}).map(([symbol, m]) => [
    symbol, m.phase === 'downloading' || m.phase === 'retrying' ? { ...m, phase: 'paused' } : m,
  ]));
  return { ...status, phase: 'paused', markets };
}

/**
 * An older status in the windowed form. Only days actually held become ranges: an older
 * market's `through` counted from the session start, so its range starts there and the days
 * between `historyFrom` and the start are still fetched.
 */
export function windowedFromLegacy(legacy, { historyFrom, automatic, endDate, requestedEnd, symbols, priority, conversions }) {
  const status = createWindowedStatus({
    profileId: legacy.profileId, automatic, sessionStart: legacy.sessionStart ?? legacy.startDate,
    historyFrom, endDate, requestedEnd, symbols, priority, conversions,
  });
  for (const symbol of symbols) {
    const old = legacy.markets?.[symbol];
    if (!old) continue;
    const held = [...(old.ranges ?? [])];
    if (old.through && legacy.startDate && old.through >= legacy.startDate) held.push({ from: legacy.startDate, to: old.through });
    const market = status.markets[symbol];
    market.ranges = mergeRanges(held);
    market.through = coveredThrough(status, symbol);
  }
  status.revision = Number(legacy.revision) || 0;
  status.updatedAt = legacy.updatedAt ?? '';
  return status;
}

/** Whether a `dukascopy-progress` payload is about the status's profile and its running market. */
export const progressIsFor = (status, progress) => !!status?.currentSymbol
  && progress?.profileId === status.profileId && progress?.symbol === feedCode(status.currentSymbol);

/**
 * Folds a `dukascopy-progress` payload into the running market of a downloading status:
 * "retrying" with the notice in its detail, else "downloading". Events of another profile or
 * market are ignored. Answers whether anything changed.
 */
export function applyProgressToStatus(status, progress) {
  const market = status?.markets?.[status.currentSymbol];
  if (!market || !progressIsFor(status, progress) || status.phase !== 'downloading') return false;
  const retrying = progress.stage === 'retrying';
  const phase = retrying ? 'retrying' : 'downloading';
  const detail = retrying ? String(progress.currentDate ?? '') : market.detail;
  if (market.phase === phase && market.detail === detail) return false;
  market.phase = phase;
  market.detail = detail;
  return true;
}

/** A market whose shared data was deleted: nothing held any more, waiting, with the reason. */
export function forgetMarketCoverage(status, symbol, error) {
  const market = status?.markets?.[symbol];
  if (!market) return false;
  Object.assign(market, freshMarket(), { error });
  if (status.phase === 'ready' || status.phase === 'complete') status.phase = 'queued';
  return true;
}
