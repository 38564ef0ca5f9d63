// Safe deletion of journal trades, as a plan: the trade list and backtest state after the deletion (simulated
// executions reversed, links to the removed trades taken out) and the image folders to remove. Nothing is
// changed in place; the caller saves the plan's state first and removes image folders only after that save
// succeeded, so a deletion whose save fails deletes nothing.
import { analyticsMoney } from '../analytics/index.js';
import { engineId, ledgerEntry } from '../markets/index.js';
import { tradesWithoutLinksTo } from './links.js';
import { tradeIdText } from '../trades/index.js';

export const SIMULATED_SOURCE = 'simulated-backtest';
export const INVALID_PNL_MESSAGE = 'This trade has invalid P&L and cannot be removed safely.';
export const DELETION_NOT_SAVED_MESSAGE = 'Trade deletion was not saved. Your trades, balance, and screenshots were kept.';

const list = (v) => (Array.isArray(v) ? v : []);
const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const simulationOf = (trade) => (trade?.simulation?.source === SIMULATED_SOURCE ? trade.simulation : null);

/** A percent with its sign always shown and two decimals ("+1.25%", "-0.50%", "+0.00%"). */
export const signedPercentLabel = (value) => `${value >= 0 ? '+' : '-'}${Math.abs(value).toFixed(2)}%`;

/** The ledger detail of a voided execution. */
export const tradeVoidedDetail = (closed, currency, locale) =>
  `Removed ${closed.side === 'buy' ? 'Long' : 'Short'} execution and linked journal entry; reversed ${analyticsMoney(closed.netPnl, currency, locale)} net P&L.`;

/** Simulated trades whose execution is still closed get their balance and percent figures from it again. */
function refreshSimulatedTrades(trades, closedPositions) {
  const byId = new Map(closedPositions.map((p) => [p.id, p]));
  return trades.map((trade) => {
    const sim = simulationOf(trade);
    const position = sim ? byId.get(sim.executionId) : null;
    if (!position) return trade;
    const before = position.balanceBeforeEntry;
    const percentGain = before ? (position.netPnl / before) * 100 : 0;
    const label = signedPercentLabel(percentGain);
    return {
      ...trade,
      percentGain: label,
      simulation: { ...sim, balanceBeforeEntry: before, percentGain, percentGainLabel: label, balanceAfter: position.balanceAfter },
    };
  });
}

/**
 * Reverses one closed execution on `state` (a backtest state the caller owns; it is changed) and answers
 * {trades, removedTradeIds}: the trades without the journal trades made from it, the other simulated trades
 * refreshed. An unknown execution changes nothing; a closed position without a numeric net P&L throws.
 * Options: `now` (ms), `random`, `locale` (of the money in the ledger detail).
 */
export function removeClosedBacktestExecution(state, trades, executionId, { now = Date.now(), random = Math.random, locale } = {}) {
  const closed = list(state.closedPositions).find((p) => p?.id === executionId);
  if (!closed) return { trades, removedTradeIds: [] };
  const net = closed.netPnl;
  if (!isFiniteNumber(net)) throw new Error(INVALID_PNL_MESSAGE);
  const removed = new Set(trades.filter((t) => simulationOf(t)?.executionId === executionId).map((t) => tradeIdText(t.id)));
  if (closed.journalTradeId !== null && closed.journalTradeId !== undefined) removed.add(tradeIdText(closed.journalTradeId));

  const orderId = closed.orderId ?? null;
  state.closedPositions = list(state.closedPositions).filter((p) => p !== closed);
  if (orderId !== null) state.orders = list(state.orders).filter((o) => o?.id !== orderId);
  state.ledger = list(state.ledger).filter((e) => e?.positionId !== executionId && !(orderId !== null && e?.orderId === orderId));
  state.balance -= net;

  // Everything that happened after the close was computed on a balance that included this P&L.
  const from = closed.closedAt;
  for (const p of state.closedPositions) {
    if (p.openedAt >= from && isFiniteNumber(p.balanceBeforeEntry)) p.balanceBeforeEntry -= net;
    if (p.closedAt >= from && isFiniteNumber(p.balanceAfter)) p.balanceAfter -= net;
  }
  for (const p of list(state.positions)) {
    if (p.openedAt >= from && isFiniteNumber(p.balanceBeforeEntry)) p.balanceBeforeEntry -= net;
  }

  const remaining = refreshSimulatedTrades(trades.filter((t) => !removed.has(tradeIdText(t?.id))), state.closedPositions);
  if (!Array.isArray(state.ledger)) state.ledger = [];
  state.ledger.push(ledgerEntry('trade-voided', { symbol: closed.symbol, detail: tradeVoidedDetail(closed, state.currency, locale) }, {
    id: engineId('evt', now, random), recordedAt: new Date(now).toISOString(), replayTime: state.replayCursorTime ?? null,
  }));
  return { trades: remaining, removedTradeIds: [...removed] };
}

/**
 * The plan of a deletion of `ids` (and of `executionIds`, closed executions named directly). Answers
 * {ok: true, trades, backtest, removedIds, removedExecutionIds, imageFolders, evidenceKeys} or {ok: false, error}.
 * `trades` and `backtest` are what the profile must hold after the deletion (new objects; the inputs are not
 * changed); `imageFolders` ({profileId, tradeId}) are for `delete_trade_images`, only after the save succeeded;
 * `evidenceKeys` ("profile|execution") name the evidence work to forget.
 */
export function planTradeDeletion({ trades, backtest = null, ids, executionIds = [], profileId, now = Date.now(), random = Math.random, locale }) {
  const removal = new Set([...ids].map(tradeIdText));
  const executions = new Set(executionIds);
  for (const trade of trades) {
    const sim = simulationOf(trade);
    if (sim?.executionId && removal.has(tradeIdText(trade.id))) executions.add(sim.executionId);
  }
  const state = backtest ? structuredClone(backtest) : null;
  for (const p of list(state?.closedPositions)) {
    if (p?.journalTradeId !== null && p?.journalTradeId !== undefined && removal.has(tradeIdText(p.journalTradeId))) executions.add(p.id);
  }
  let next = trades;
  const reversed = [];
  try {
    for (const executionId of executions) {
      if (!state) break;
      const result = removeClosedBacktestExecution(state, next, executionId, { now, random, locale });
      next = result.trades;
      for (const id of result.removedTradeIds) removal.add(id);
      reversed.push(executionId);
    }
  } catch (error) {
    return { ok: false, error: error.message };
  }
  const kept = tradesWithoutLinksTo(next.filter((t) => !removal.has(tradeIdText(t?.id))), removal);
  const removedIds = [...removal];
  return {
    ok: true,
    trades: kept,
    backtest: state,
    removedIds,
    removedExecutionIds: reversed,
    imageFolders: removedIds.map((tradeId) => ({ profileId, tradeId })),
    evidenceKeys: [...executions].map((executionId) => `${profileId}|${executionId}`),
  };
}

/** The token of a trades-deleted announcement: epoch milliseconds, "-" and a random fraction. */
export const tradeDeletionToken = (now = Date.now(), random = Math.random()) => `${now}-${random}`;

/**
 * What a deletion planned over `trades` changes in the stored profile, for a save of those parts
 * alone: {changed} (kept trades the plan made anew: links dropped, simulated results refreshed),
 * {removedIds} (the removed trades' ids as stored) and {backtestChanged} (closed executions were
 * reversed).
 */
export function deletionChanges(trades, plan) {
  const before = new Set(trades);
  const removal = new Set(plan.removedIds);
  return {
    changed: plan.trades.filter((trade) => !before.has(trade)),
    removedIds: trades.filter((trade) => removal.has(tradeIdText(trade?.id))).map((trade) => trade.id),
    backtestChanged: plan.removedExecutionIds.length > 0,
  };
}
