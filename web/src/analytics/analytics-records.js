// Analytics records: one executed trade read for the analytics page (date, asset, side, R, percent, money,
// entry and exit instants, ideal R), the page's filters, groups, streaks and the break-even threshold.
import { dayNumber, zonedTimeToUtc } from '../lib/index.js';
import { isExecuted, parseRValue } from './statistics.js';

export const NEW_YORK = 'America/New_York';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v) => (typeof v === 'string' ? v.trim() : '');

/** (product of (1 + p / 100) over the percents − 1) × 100. */
export function compoundPercent(percents) {
  let factor = 1;
  for (const p of percents) factor *= 1 + p / 100;
  return (factor - 1) * 100;
}

function sideOf(direction) {
  const d = text(direction).toLowerCase();
  if (d === 'long' || d === 'buy') return 'Buy';
  if (d === 'short' || d === 'sell') return 'Sell';
  return '';
}

/** The execution behind a trade: its simulation, else the execution its evidence carries. */
const executionOf = (trade) =>
  (isPlainObject(trade.simulation) && trade.simulation) ||
  (isPlainObject(trade.backtestEvidence?.execution) && trade.backtestEvidence.execution) ||
  null;

function completeCandles(frame) {
  const candles = Array.isArray(frame?.candles) ? frame.candles : [];
  if (!candles.length) return null;
  const omitted = Number(frame.omittedCandles) || 0;
  const relevant = Number(frame.totalRelevantCandles) || 0;
  return omitted <= 0 || candles.length >= relevant ? candles : null;
}

/**
 * The best R a simulated trade's own candles offered between entry and exit: max(0, favourable move ÷ risk).
 * Only with evidence marked "ready" and a complete candle list; null whenever a piece is missing.
 */
export function analyticsIdealR(trade) {
  const execution = trade ? executionOf(trade) : null;
  const evidence = trade?.backtestEvidence;
  if (!execution || !isPlainObject(evidence) || evidence.status !== 'ready') return null;
  const frames = Array.isArray(evidence.timeframes) ? evidence.timeframes : [];
  const candles = frames.map(completeCandles).find(Boolean);
  if (!candles) return null;
  const entry = finite(execution.entry);
  const stop = finite(execution.initialSl) ?? finite(execution.finalSl);
  const opened = finite(execution.openedAt);
  const closed = finite(execution.closedAt);
  if (entry === null || stop === null || opened === null || closed === null) return null;
  const risk = Math.abs(entry - stop);
  if (!(risk > 0)) return null;
  const side = sideOf(execution.direction) || sideOf(trade.direction);
  if (!side) return null;
  const buy = side === 'Buy';
  let best = null;
  for (const c of candles) {
    if (!(c?.t >= opened && c.t <= closed)) continue;
    const price = finite(buy ? c.h : c.l);
    if (price === null) continue;
    if (best === null || (buy ? price > best : price < best)) best = price;
  }
  if (best === null) return null;
  return Math.max(0, (buy ? best - entry : entry - best) / risk);
}

/** The trade's entry instant in Unix seconds: the simulation's opening, else its New York entry wall clock. */
function entryTimeOf(trade, execution) {
  const opened = finite(execution?.openedAt);
  if (opened !== null) return opened;
  const wallClock = text(trade.replay?.entryAt);
  if (!wallClock) return null;
  const ms = zonedTimeToUtc(wallClock, NEW_YORK);
  return Number.isFinite(ms) ? ms / 1000 : null;
}

/** The analytics record of an executed trade, or null for "Review", an empty result or no trade. */
export function analyticsRecord(trade) {
  if (!isPlainObject(trade)) return null;
  const sim = isPlainObject(trade.simulation) ? trade.simulation : {};
  const result = text(trade.result) || text(sim.result);
  if (!isExecuted(result)) return null;
  const execution = executionOf(trade);
  const ownDate = text(trade.date);
  const date = /^\d{4}-\d{2}-\d{2}$/.test(ownDate) && !Number.isNaN(dayNumber(ownDate)) ? ownDate : text(sim.nyDate);
  const entryTime = entryTimeOf(trade, execution);
  const exitTime = finite(sim.closedAt) ?? finite(trade.backtestEvidence?.exitTime);
  return {
    trade,
    date,
    asset: (text(trade.pair) || text(sim.symbol) || 'Unknown').toUpperCase(),
    side: sideOf(trade.direction) || sideOf(sim.direction) || 'Unknown',
    session: text(trade.session) || text(sim.session) || 'Unspecified',
    day: text(trade.day) || text(sim.day),
    result,
    r: finite(sim.rMultiple) ?? parseRValue(trade.rMultiple),
    percent: finite(sim.percentGain) ?? parseRValue(trade.percentGain),
    pnl: finite(sim.netPnl),
    entryTime,
    exitTime,
    duration: entryTime !== null && exitTime !== null && exitTime >= entryTime ? exitTime - entryTime : null,
    idealR: analyticsIdealR(trade),
  };
}

/** Whether a record passes the filters: exact asset, side, session and day; dates from and to, inclusive. */
export function matchesAnalyticsFilters(record, filters = {}) {
  const f = filters || {};
  if (f.asset && record.asset !== f.asset) return false;
  if (f.side && record.side !== f.side) return false;
  if (f.session && record.session !== f.session) return false;
  if (f.day && record.day !== f.day) return false;
  if (f.from && !(record.date >= f.from)) return false;
  if (f.to && !(record.date <= f.to)) return false;
  return true;
}

/** A record's place in time in milliseconds: its exit, else its date, else 0. */
export function analyticsRecordTime(record) {
  if (record.exitTime !== null) return record.exitTime * 1000;
  const day = dayNumber(record.date);
  return Number.isNaN(day) ? 0 : day;
}

/**
 * The filtered records of the trades in time order (ties keep the stored order). `recordOf` builds one record
 * per trade; a what-if scenario passes its own builder.
 */
export function analyticsRecords(trades, filters = {}, recordOf = analyticsRecord) {
  const records = [];
  for (const trade of trades || []) {
    const record = recordOf(trade);
    if (record && matchesAnalyticsFilters(record, filters)) records.push(record);
  }
  const keyed = records.map((record, index) => ({ record, index, time: analyticsRecordTime(record) }));
  keyed.sort((a, b) => a.time - b.time || a.index - b.index);
  return keyed.map((k) => k.record);
}

const sortedDistinct = (values) => [...new Set(values)].sort();

/** The choices of the filter bar: every asset and every session seen in the unfiltered records, sorted. */
export function analyticsFilterOptions(records) {
  return {
    assets: sortedDistinct(records.map((r) => r.asset)),
    sessions: sortedDistinct(records.map((r) => r.session)),
  };
}

/**
 * Records grouped by key (a missing key becomes "Unspecified"), in first-seen order: trades, wins, money sum
 * and count, R sum and count, compounded percent and count.
 */
export function analyticsGroup(records, keyOf) {
  const groups = new Map();
  for (const record of records) {
    const key = keyOf(record) || 'Unspecified';
    let g = groups.get(key);
    if (!g) {
      g = { key, trades: 0, wins: 0, pnl: 0, pnlCount: 0, rSum: 0, rCount: 0, factor: 1, percentCount: 0 };
      groups.set(key, g);
    }
    g.trades += 1;
    if (record.result === 'Win') g.wins += 1;
    if (record.pnl !== null) {
      g.pnl += record.pnl;
      g.pnlCount += 1;
    }
    if (record.r !== null) {
      g.rSum += record.r;
      g.rCount += 1;
    }
    if (record.percent !== null) {
      g.factor *= 1 + record.percent / 100;
      g.percentCount += 1;
    }
  }
  return [...groups.values()].map((g) => ({
    key: g.key, trades: g.trades, wins: g.wins, pnl: g.pnl, pnlCount: g.pnlCount, rSum: g.rSum, rCount: g.rCount,
    percent: (g.factor - 1) * 100, percentCount: g.percentCount,
  }));
}

/** A group's shown value: its money sum when any record has money, else its compounded percent, else null. */
export function groupValue(group) {
  if (group.pnlCount > 0) return { kind: 'money', value: group.pnl };
  if (group.percentCount > 0) return { kind: 'percent', value: group.percent };
  return { kind: 'none', value: null };
}

/** Runs of one result in time order: the longest run and the mean run length (0 without a run). */
export function analyticsStreak(records, result) {
  const runs = [];
  let run = 0;
  for (const record of records) {
    if (record.result === result) {
      run += 1;
    } else if (run) {
      runs.push(run);
      run = 0;
    }
  }
  if (run) runs.push(run);
  if (!runs.length) return { max: 0, avg: 0 };
  return { max: Math.max(...runs), avg: runs.reduce((a, b) => a + b, 0) / runs.length };
}

const BREAK_EVEN_DEFAULT = 1;
const thresholdScope = (profileId) => (profileId ? String(profileId) : 'default');

function clampThreshold(value) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  if (!Number.isFinite(n)) return null;
  return Math.min(100, Math.max(0, n));
}

/** The profile's break-even threshold in R from the shared UI settings: default 1, clamped to 0..100. */
export function getAnalyticsBreakEvenThreshold(settings, profileId) {
  const stored = settings?.analyticsBreakEvenThresholdByProfile?.[thresholdScope(profileId)];
  return clampThreshold(stored) ?? BREAK_EVEN_DEFAULT;
}

/** The shared UI settings with the profile's threshold set (clamped, written as text); an unreadable value keeps them. */
export function setAnalyticsBreakEvenThreshold(settings, profileId, value) {
  const threshold = clampThreshold(value);
  if (threshold === null) return settings;
  const byProfile = isPlainObject(settings?.analyticsBreakEvenThresholdByProfile)
    ? settings.analyticsBreakEvenThresholdByProfile
    : {};
  return {
    ...settings,
    analyticsBreakEvenThresholdByProfile: { ...byProfile, [thresholdScope(profileId)]: String(threshold) },
  };
}
