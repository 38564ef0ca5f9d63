// The what-if target scenario: each simulated trade replayed over one-minute candles with its entry,
// original stop and full size but a take-profit at a chosen multiple of its risk, up to a cutoff; the
// resolved outcomes priced and given percentages of a running balance.
import { backtestJournalFacts } from './ny-facts.js';
import { backtestProfileCommission, marketCosts } from '../backtest/index.js';
import { isSimulatedBacktestTrade, simulatedResult } from './journal-trade.js';

const GAP_SECONDS = 72 * 3600;
export const TARGET_RANGE_MESSAGE = 'Choose a target greater than 0R and no higher than 100R.';
export const SIZE_UNAVAILABLE = 'Position size, risk, or currency conversion is unavailable';

const num = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);
const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;
const unavailable = (reason) => ({ status: 'unavailable', reason });

/** The target R of the input text, or null when it is not above 0 and at most 100. */
export function readTargetR(text) {
  const value = num(String(text ?? '').trim());
  return Number.isFinite(value) && value > 0 && value <= 100 ? value : null;
}

// The index of the first bar strictly after `time`.
function firstAfter(bars, time) {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bars[mid].timestamp > time) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * One trade replayed with a new target: `simulation` ({direction, entry, initialSl, openedAt}), `bars` one-minute
 * candles {timestamp (s), open, high, low, close} in time order, `targetR`, `cutoff` (s), `fees` ({spread,
 * slippage}), `ambiguityRule`. Answers an outcome: resolved {exit, exitTime, reason, target, idealR, ambiguous},
 * unresolved or unavailable, each with its reason.
 */
export function simulateAnalyticsRrTrade(simulation, bars, targetR, cutoff, fees = {}, ambiguityRule = 'stop-first') {
  const buy = ['long', 'buy'].includes(String(simulation?.direction ?? '').toLowerCase());
  const entry = num(simulation?.entry);
  const stop = num(simulation?.initialSl);
  const opened = num(simulation?.openedAt);
  const risk = Math.abs(entry - stop);
  if (![entry, stop, opened].every(Number.isFinite) || !(risk > 0) || !(cutoff > opened) || !bars?.length) {
    return unavailable('Missing entry, original stop, or replay range');
  }
  if (buy ? stop >= entry : stop <= entry) return unavailable('Original stop is on the wrong side of entry');
  const target = buy ? entry + risk * targetR : entry - risk * targetR;
  const spread = Math.max(0, Number(fees?.spread) || 0);
  const slippage = Math.max(0, Number(fees?.slippage) || 0);
  const shift = buy ? -spread / 2 : spread / 2;
  const worse = buy ? -slippage : slippage;
  const targetFirst = ambiguityRule === 'target-first' || ambiguityRule === 'best-case';
  let best = entry;
  let lastTime = null;
  const resolved = (exit, time, reason, ambiguous, bestPrice) => ({
    status: 'resolved', reason, exit, exitTime: time, target, ambiguous,
    idealR: Math.max(0, (buy ? bestPrice - entry : entry - bestPrice) / risk),
  });
  for (let i = firstAfter(bars, opened); i < bars.length; i += 1) {
    const bar = bars[i];
    if (bar.timestamp > cutoff) break;
    if (![bar.open, bar.high, bar.low, bar.close].every(positive)) continue;
    if (lastTime === null && bar.timestamp - opened > GAP_SECONDS) return unavailable('Candles are missing near entry');
    if (lastTime !== null && bar.timestamp - lastTime > GAP_SECONDS) return unavailable('Candle history has a gap');
    lastTime = bar.timestamp;
    const open = bar.open + shift;
    const high = bar.high + shift;
    const low = bar.low + shift;
    if (buy ? open <= stop : open >= stop) return resolved(open + worse, bar.timestamp, 'stop-loss', false, best);
    if (buy ? open >= target : open <= target) return resolved(open, bar.timestamp, 'take-profit', false, best);
    best = buy ? Math.max(best, high) : Math.min(best, low);
    const stopHit = buy ? low <= stop : high >= stop;
    const targetHit = buy ? high >= target : low <= target;
    if (stopHit && targetHit) {
      return targetFirst
        ? resolved(target, bar.timestamp, 'take-profit', true, best)
        : resolved(stop + worse, bar.timestamp, 'stop-loss', true, best);
    }
    if (stopHit) return resolved(stop + worse, bar.timestamp, 'stop-loss', false, best);
    if (targetHit) return resolved(target, bar.timestamp, 'take-profit', false, best);
  }
  if (lastTime === null) return unavailable('No complete candles after entry through the replay position');
  if (cutoff - lastTime > GAP_SECONDS) return unavailable('Candles do not cover the replay position');
  return { status: 'unresolved', reason: 'Neither target nor original stop was reached by the replay position' };
}

/**
 * A resolved outcome priced: `grossAt(exit, exitTime)` is the position's gross P/L in account currency at that
 * exit (NaN when it cannot be converted); `commissions` the opening and closing commissions together. Answers
 * the outcome with pnl, r, result, date, day and session, or an unavailable outcome.
 */
export function priceRrOutcome(outcome, simulation, { grossAt, commissions = 0 }) {
  if (outcome?.status !== 'resolved') return outcome;
  const quantity = num(simulation?.quantity);
  const risk = num(simulation?.initialRisk);
  const gross = grossAt(outcome.exit, outcome.exitTime);
  if (!(quantity > 0) || !(risk > 0) || !Number.isFinite(gross)) return unavailable(SIZE_UNAVAILABLE);
  const pnl = gross - Math.max(0, Number(commissions) || 0);
  const facts = backtestJournalFacts(outcome.exitTime, outcome.exitTime);
  return { ...outcome, pnl, r: pnl / risk, result: simulatedResult(pnl), date: facts.date, day: facts.day, session: facts.session };
}

/** Percentages of the resolved outcomes (per trade id) of a running balance walked in exit order; answers new outcomes. */
export function withScenarioPercents(outcomes, startingBalance) {
  let balance = Number(startingBalance) || 10000;
  const next = { ...outcomes };
  const resolved = Object.entries(outcomes).filter(([, o]) => o?.status === 'resolved').sort((a, b) => a[1].exitTime - b[1].exitTime);
  for (const [id, outcome] of resolved) {
    next[id] = { ...outcome, percent: balance === 0 ? 0 : (outcome.pnl / balance) * 100 };
    balance += outcome.pnl;
  }
  return next;
}

export const READ_CHUNK_DAYS = 7;
const COVERAGE_REASONS = new Set(['No complete candles after entry through the replay position', 'Candles do not cover the replay position']);

/**
 * One trade replayed over candles read in bounded pieces: `read(fromMs, toMs)` answers the usable one-minute
 * candles of the trade's market in a range of at most seven days; reading goes on from the opening until the
 * trade resolves, fails for good or reaches the cutoff. `isCurrent()` is asked after every read; when it turns
 * false the answer is null (the caller reports that the calculation stopped).
 */
export async function replayTradeInPieces(simulation, { read, targetR, cutoff, fees, ambiguityRule, isCurrent = () => true }) {
  const opened = num(simulation?.openedAt);
  if (!Number.isFinite(opened) || !(cutoff > opened)) return simulateAnalyticsRrTrade(simulation, [], targetR, cutoff, fees, ambiguityRule);
  const bars = [];
  for (let from = opened; ;) {
    const to = Math.min(cutoff, from + READ_CHUNK_DAYS * 86_400);
    const piece = await read(from * 1000, to * 1000 + 59_999);
    if (!isCurrent()) return null;
    for (const bar of piece) if (!bars.length || bar.timestamp > bars[bars.length - 1].timestamp) bars.push(bar);
    const outcome = simulateAnalyticsRrTrade(simulation, bars, targetR, to, fees, ambiguityRule);
    const needsMore = outcome.status === 'unresolved' || (outcome.status === 'unavailable' && COVERAGE_REASONS.has(outcome.reason));
    if (to >= cutoff || !needsMore) return outcome;
    from = to + 60;
  }
}

export const SCENARIO_STOPPED_TEXT = 'Trades or the replay position changed. Recalculate to refresh this scenario.';

/**
 * The spread and slippage (price units) a simulated trade was filled with: its own execution costs;
 * an older trade that kept none takes the market's or the profile's costs now.
 */
export const tradeFillCosts = (state, symbol, simulation) => simulation.executionCosts ?? marketCosts(state, symbol) ?? state?.fees ?? {};

/**
 * The opening and closing commissions of a simulated position of `symbol`: as it was filled (its
 * execution costs: per fill, or a set-up market's per lot or flat, a round trip charged once), else as
 * the engine charges them now.
 */
export function engineCommissions(state, symbol, simulation) {
  const costs = simulation.executionCosts;
  if (costs && Number.isFinite(Number(costs.commission))) {
    const commission = Math.max(0, Number(costs.commission));
    if (!costs.commissionMode) return 2 * commission;
    const perFill = costs.commissionPerUnit ? commission * Math.abs(Number(simulation.quantity) || 0) : commission;
    return costs.commissionMode === 'roundtrip' ? perFill : 2 * perFill;
  }
  const entry = backtestProfileCommission(state, symbol, simulation.quantity, false);
  if (entry === undefined) return 2 * Math.max(0, Number((simulation.executionCosts ?? state?.fees)?.commission) || 0);
  return entry + (backtestProfileCommission(state, symbol, simulation.quantity, true) ?? 0);
}

/**
 * The what-if outcomes of every simulated trade of `trades` under backtest state `state`, per trade id, with
 * percentages: {status: "ready", outcomes} or, when `isCurrent()` turned false during a read, {status: "stale",
 * error}. `read(symbol, fromMs, toMs)` answers usable one-minute candles; `grossAt(simulation, exit, exitTime)` the
 * position's gross P/L in account currency. Each trade pays the costs it was filled with.
 */
export async function calculateRrScenario({ trades, state, targetR, cutoff, read, grossAt, isCurrent = () => true }) {
  const outcomes = {};
  for (const trade of trades.filter(isSimulatedBacktestTrade)) {
    const simulation = trade.simulation;
    const symbol = String(simulation.symbol || trade.pair || '').toUpperCase();
    const outcome = await replayTradeInPieces(simulation, {
      read: (fromMs, toMs) => read(symbol, fromMs, toMs), targetR, cutoff, isCurrent,
      fees: tradeFillCosts(state, symbol, simulation), ambiguityRule: state?.execution?.ambiguityRule ?? 'stop-first',
    });
    if (outcome === null) return { status: 'stale', outcomes: {}, error: SCENARIO_STOPPED_TEXT };
    outcomes[trade.id] = priceRrOutcome(outcome, simulation, {
      grossAt: (exit, time) => grossAt(simulation, exit, time), commissions: engineCommissions(state, symbol, simulation),
    });
  }
  return { status: 'ready', outcomes: withScenarioPercents(outcomes, state?.startingBalance) };
}
