// Readers of a backtest state (version 4): the settings the engine runs with, the session range
// and the records of one market that still need evaluation.
import { newYorkDateTimeToUtc } from '../../lib/index.js';
import { AMBIGUITY_RULES } from './fills.js';

const nonNegative = (v) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Number(v) : 0);

/** The rule for a candle that reaches both stop and target; "stop-first" when unset or unknown. */
export const backtestAmbiguityRule = (state) =>
  AMBIGUITY_RULES.includes(state?.execution?.ambiguityRule) ? state.execution.ambiguityRule : 'stop-first';

/** Leverage 1:N, at least 1, 100 when unset. */
export const backtestLeverage = (state) => Math.max(1, Number(state?.execution?.leverage) || 100);

/** Commission per fill, slippage and spread (price units), each at least 0. */
export const backtestFees = (state) => ({
  commission: nonNegative(state?.fees?.commission),
  slippage: nonNegative(state?.fees?.slippage),
  spread: nonNegative(state?.fees?.spread),
});

/** The session range in Unix seconds: start date 00:00 to end date 23:59, New York time. */
export function backtestSessionRange(state) {
  return {
    start: newYorkDateTimeToUtc(state?.startDate, 0, 0) / 1000,
    end: newYorkDateTimeToUtc(state?.endDate, 23, 59) / 1000,
  };
}

/** The pending orders of a market, in list order. */
export const pendingOrdersOf = (state, symbol) => state.orders.filter((o) => o.status === 'pending' && o.symbol === symbol);

/** The open positions of a market, in list order. */
export const openPositionsOf = (state, symbol) => state.positions.filter((p) => p.symbol === symbol);

/** The earliest time from which a market's records still need candles, or null when it has none. */
export function earliestEvaluationTime(state, symbol) {
  let earliest = null;
  const consider = (t) => {
    if (Number.isFinite(t) && (earliest === null || t < earliest)) earliest = t;
  };
  for (const o of pendingOrdersOf(state, symbol)) consider(o.lastEvaluatedTime ?? o.createdAt);
  for (const p of openPositionsOf(state, symbol)) consider(p.lastEvaluatedTime ?? p.openedAt);
  return earliest;
}

/** The profile's markets other than `except` that have a pending order or an open position. */
export const marketsWithWork = (state, except) =>
  (state.symbols ?? []).filter((s) => s !== except && earliestEvaluationTime(state, s) !== null);
