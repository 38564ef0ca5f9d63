// The OHLC evidence of a simulated execution, built from the shared cache's one-minute bars: per
// timeframe the bars around the execution (at most 180 kept), the bars before the entry and a few
// derived figures; the uncertainties a reader must keep in mind.
import { lastBarAtOrBefore, replayAggregationSpec, replayBucketKey, replayInterval } from '../markets/index.js';
import { backtestEvidenceDefaults } from './journal-trade.js';

export const MAX_EVIDENCE_TIMEFRAMES = 6;
export const MAX_KEPT_BARS = 180;
const KEPT_HEAD = 70;
const KEPT_TAIL = 110;
const CONTEXT_BARS = 60;
export const LOOKBACK_DAYS = 120;
export const CONTEXT_MODE = 'hindsight-through-exit; use preEntryCandles for entry-time context';
export const BASE_UNCERTAINTY = 'Trade-period candles include post-entry information. Higher-timeframe final buckets may be incomplete. Intraminute price sequence is unknown.';
export const NO_CANDLES_ERROR = 'No local OHLC candles cover this execution. Redownload this profile market and regenerate evidence.';
export const NO_TIMEFRAME_ERROR = 'No requested timeframe could be constructed.';
export const EXECUTION_MISSING_ERROR = 'The original execution record is unavailable. Existing saved evidence and screenshot were not removed.';

/** The timeframes to build: `requested`, else the previous ones, else the defaults; valid, unique, at most six. */
export function evidenceTimeframes(requested, previous, executionTimeframe) {
  const source = [requested, previous].find((v) => Array.isArray(v) && v.length) ?? backtestEvidenceDefaults(executionTimeframe || '1m');
  const out = [];
  for (const text of source) {
    const value = replayInterval(text)?.value;
    if (value && !out.includes(value)) out.push(value);
    if (out.length === MAX_EVIDENCE_TIMEFRAMES) break;
  }
  return out;
}

// Source bars (the backtest's PackedBars) folded into bars [ms, o, h, l, c] of a timeframe.
function aggregate(bars, spec) {
  const out = [];
  let lastKey = null;
  for (let i = 0; i < bars.length; i += 1) {
    const ms = bars.timeMs(i);
    const key = replayBucketKey(ms, spec);
    const last = out[out.length - 1];
    if (last && key === lastKey) {
      if (bars.high(i) > last[2]) last[2] = bars.high(i);
      if (bars.low(i) < last[3]) last[3] = bars.low(i);
      last[4] = bars.close(i);
    } else {
      out.push([ms, bars.open(i), bars.high(i), bars.low(i), bars.close(i)]);
      lastKey = key;
    }
  }
  return out;
}

// The index of the last bar starting at or before `ms` (−1 when none).
function lastAtOrBefore(bars, ms) {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bars[mid][0] <= ms) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

const mean = (values) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : 0);
const asCandle = (b) => ({ t: Math.floor(b[0] / 1000), o: b[1], h: b[2], l: b[3], c: b[4] });

/** The package of one timeframe of source bars (PackedBars), or null when no bar lies around the execution. */
export function evidencePackage(bars, { timeframe, symbol, entryTime, exitTime }) {
  const spec = replayAggregationSpec(timeframe, symbol);
  if (!spec) return null;
  const built = aggregate(bars, spec);
  if (!built.length) return null;
  const entryIndex = Math.max(0, lastAtOrBefore(built, entryTime * 1000));
  const exitIndex = Math.max(entryIndex, lastAtOrBefore(built, exitTime * 1000));
  const relevant = built.slice(Math.max(0, entryIndex - CONTEXT_BARS), exitIndex + 1);
  if (!relevant.length) return null;
  const kept = relevant.length > MAX_KEPT_BARS ? [...relevant.slice(0, KEPT_HEAD), ...relevant.slice(-KEPT_TAIL)] : relevant;
  const minutes = replayInterval(timeframe).minutes;
  let gapCount = 0;
  for (let i = 1; i < relevant.length; i += 1) if (relevant[i][0] - relevant[i - 1][0] > 2 * minutes * 60_000) gapCount += 1;
  const candles = kept.map(asCandle);
  const keptEntry = Math.max(0, lastAtOrBefore(kept, entryTime * 1000));
  const keptExit = Math.max(0, lastAtOrBefore(kept, exitTime * 1000));
  const periodHigh = Math.max(...relevant.map((b) => b[2]));
  const periodLow = Math.min(...relevant.map((b) => b[3]));
  const first = relevant[0];
  const last = relevant[relevant.length - 1];
  const entryCandle = candles[keptEntry];
  return {
    timeframe,
    candles,
    totalRelevantCandles: relevant.length,
    omittedCandles: relevant.length - kept.length,
    entryCandleIndex: keptEntry,
    preEntryCandles: built.slice(Math.max(0, entryIndex - CONTEXT_BARS), entryIndex).map((b) => [...b]),
    contextMode: CONTEXT_MODE,
    derived: {
      trend: last[4] > first[1] ? 'up' : last[4] < first[1] ? 'down' : 'flat',
      periodHigh,
      periodLow,
      averageRange: mean(relevant.map((b) => b[2] - b[3])),
      gapCount,
      averageBody: mean(candles.map((c) => Math.abs(c.c - c.o))),
      averageUpperWick: mean(candles.map((c) => c.h - Math.max(c.o, c.c))),
      averageLowerWick: mean(candles.map((c) => Math.min(c.o, c.c) - c.l)),
      entryDistanceFromPeriodHigh: periodHigh - entryCandle.c,
      entryDistanceFromPeriodLow: entryCandle.c - periodLow,
    },
    entryCandle,
    exitCandle: candles[keptExit],
  };
}

/**
 * The evidence fields built from usable one-minute bars of an execution ({symbol, openedAt, closedAt}, Unix
 * seconds) for the given timeframes: {status, timeframes, uncertainties, error}. Bars after the exit are left out.
 * `pause()` is awaited before each timeframe, so a caller can hand the event loop back between them.
 */
export async function buildEvidence(bars, execution, timeframes, { pause = () => undefined } = {}) {
  const usable = bars.prefix(lastBarAtOrBefore(bars, execution.closedAt) + 1);
  if (!usable.length) return { status: 'unavailable', timeframes: [], uncertainties: [], error: NO_CANDLES_ERROR };
  const uncertainties = [BASE_UNCERTAINTY];
  const packages = [];
  for (const timeframe of timeframes) {
    await pause();
    const pkg = evidencePackage(usable, { timeframe, symbol: execution.symbol, entryTime: execution.openedAt, exitTime: execution.closedAt });
    if (pkg) packages.push(pkg);
    else uncertainties.push(`${timeframe} has no candles around the execution.`);
  }
  return packages.length
    ? { status: 'ready', timeframes: packages, uncertainties, error: '' }
    : { status: 'incomplete', timeframes: [], uncertainties, error: NO_TIMEFRAME_ERROR };
}

/**
 * The `read_dukascopy_m1` range of an execution's evidence in ms, through the exit minute. It reaches back far
 * enough for 60 bars of the longest timeframe before the entry (twice that span and three days more, for
 * closed hours and weekends), never more than 120 days and never before the profile's start.
 */
export function evidenceRange(execution, profileStartMs, timeframes) {
  const longest = Math.max(1, ...timeframes.map((t) => replayInterval(t)?.minutes ?? 1));
  const days = Math.min(LOOKBACK_DAYS, Math.ceil((2 * (CONTEXT_BARS + 1) * longest) / 1440) + 3);
  const from = execution.openedAt * 1000 - days * 86_400_000;
  return { fromMs: Number.isFinite(profileStartMs) ? Math.max(profileStartMs, from) : from, toMs: execution.closedAt * 1000 + 59_999 };
}
