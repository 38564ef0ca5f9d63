// The journal trade of a fully closed simulated position: its execution record (`simulation`), its
// labels, its empty chart slots and first evidence record; and the reconciliation that keeps closed
// positions and journal trades matched when a profile loads.
import { emptySlot, signedPercentLabel, tradeIdText } from '../journal/index.js';
import { backtestJournalFacts, backtestNyFacts } from './ny-facts.js';

export const SIMULATED_SOURCE = 'simulated-backtest';
export const EXECUTED_SECTION = 'executed';
export const AUTO_CAPTURE_SOURCE = 'auto-backtest-capture';
export const AUTO_CAPTURE_NOTE = 'Automatically captured simulated execution chart with entry and exit markers.';

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const list = (v) => (Array.isArray(v) ? v : []);

/** "Break even" when |net| < 1e-9, else "Win" or "Loss". */
export const simulatedResult = (net) => (Math.abs(Number(net) || 0) < 1e-9 ? 'Break even' : net > 0 ? 'Win' : 'Loss');

/** An R multiple with two decimals and its sign always shown ("+1.25R", "-1.00R"). */
export const signedRLabel = (r) => `${(Number(r) || 0) >= 0 ? '+' : '-'}${Math.abs(Number(r) || 0).toFixed(2)}R`;

/** The balance a position's percentage is taken of: its balance before entry, else the starting balance, else 10000. */
export const balanceBeforeEntryOf = (closed, startingBalance) =>
  (finite(closed?.balanceBeforeEntry) && closed.balanceBeforeEntry ? closed.balanceBeforeEntry : finite(startingBalance) && startingBalance ? startingBalance : 10000);

/** Whether a trade was made from a simulated execution. */
export const isSimulatedBacktestTrade = (trade) => trade?.simulation?.source === SIMULATED_SOURCE && Boolean(trade.simulation.executionId);

/** The journal trade id of a closed position: its link, else "btj_" and the position id. */
export const journalTradeIdOf = (closed) =>
  (closed?.journalTradeId !== null && closed?.journalTradeId !== undefined && closed.journalTradeId !== '' ? tradeIdText(closed.journalTradeId) : `btj_${closed.id}`);

/** The default evidence timeframes of an execution timeframe. */
export function backtestEvidenceDefaults(timeframe) {
  const fixed = { '1m': ['1m', '5m', '15m', '1h'], '3m': ['3m', '15m', '1h', '4h'], '5m': ['5m', '15m', '1h', '4h'], '15m': ['15m', '1h', '4h', '1D'] };
  return fixed[timeframe] ?? [...new Set([timeframe || '1m', '1h', '4h', '1D'])];
}

/** The `SimulationRecord` of a closed position. */
export function simulationRecord(closed, { profileId, startingBalance, nowIso }) {
  const facts = backtestJournalFacts(closed.openedAt, closed.closedAt);
  const before = balanceBeforeEntryOf(closed, startingBalance);
  const net = Number(closed.netPnl) || 0;
  const percentGain = (net / before) * 100;
  return {
    source: SIMULATED_SOURCE,
    executionId: closed.id,
    profileId,
    symbol: closed.symbol,
    direction: closed.side === 'buy' ? 'Long' : 'Short',
    result: simulatedResult(net),
    nyDate: facts.date,
    day: facts.day,
    session: facts.session,
    rMultipleLabel: signedRLabel(closed.rMultiple),
    percentGainLabel: signedPercentLabel(percentGain),
    openedAt: closed.openedAt,
    closedAt: closed.closedAt,
    entry: closed.entry,
    exit: closed.exit,
    initialSl: closed.initialSl ?? closed.sl ?? null,
    finalSl: closed.sl ?? null,
    tp: closed.tp ?? null,
    quantity: closed.quantity,
    grossPnl: closed.grossPnl,
    totalFees: closed.totalFees,
    netPnl: net,
    initialRisk: closed.initialRisk ?? null,
    rMultiple: closed.rMultiple,
    percentGain,
    closeReason: closed.closeReason ?? '',
    timeframe: closed.timeframe || '1m',
    partialCloses: list(closed.partialCloses).map((c) => ({ ...c })),
    executionCosts: closed.executionCosts ?? null,
    orderId: closed.orderId ?? null,
    balanceBeforeEntry: before,
    balanceAfter: closed.balanceAfter ?? null,
    ambiguous: !!closed.ambiguous,
    ambiguityRule: closed.ambiguityRule ?? '',
    createdAt: nowIso,
  };
}

/** The first evidence record of a new simulated trade: preparing, on the default timeframes of its execution. */
export function preparingEvidence(closed, { snapshotAvailable }) {
  return {
    version: 1,
    status: 'preparing',
    source: 'shared-local-ohlc',
    timezone: 'America/New_York',
    symbol: closed.symbol,
    entryTime: closed.openedAt,
    exitTime: closed.closedAt,
    requestedTimeframes: backtestEvidenceDefaults(closed.timeframe || '1m'),
    timeframes: [],
    snapshotAvailable: !!snapshotAvailable,
    uncertainties: [],
    generatedAt: null,
    error: '',
  };
}

/**
 * The journal trade of a closed position. `sections` are the profile's chart sections; `capture` the
 * JPEG data address of the chart at the close, or null.
 */
export function backtestClosedToJournalTrade(closed, { sections = [], profileId, startingBalance, capture = null, now = Date.now() }) {
  const simulation = simulationRecord(closed, { profileId, startingBalance, nowIso: new Date(now).toISOString() });
  const charts = {};
  for (const section of list(sections)) if (section?.id) charts[section.id] = emptySlot(section);
  if (capture) {
    charts[EXECUTED_SECTION] = { ...(charts[EXECUTED_SECTION] ?? {}), img: capture, source: AUTO_CAPTURE_SOURCE, aiInclude: true, note: AUTO_CAPTURE_NOTE };
  }
  return {
    id: journalTradeIdOf(closed),
    pair: closed.symbol,
    result: simulation.result,
    day: simulation.day,
    date: simulation.nyDate,
    session: simulation.session,
    rMultiple: simulation.rMultipleLabel,
    percentGain: simulation.percentGainLabel,
    direction: simulation.direction,
    charts,
    replay: { datasetId: '', entryAt: backtestNyFacts(closed.openedAt)?.dateTime ?? '', timeZone: 'America/New_York' },
    simulation,
    backtestEvidence: preparingEvidence(closed, { snapshotAvailable: !!capture }),
    mainConf: '', niceConf: '', emotion: '', lessons: '', topPrompt: '', setupGradeId: '',
    entryEvidence: null, visualMemory: null, aiAnalysis: null, ruleAssessment: null,
    linkedIds: [],
    starred: false,
  };
}

/**
 * Each simulated trade's session from its execution's entry (its closed position's, else its own
 * `openedAt`). Answers {trades, changed}; unchanged trades keep their objects.
 */
export function repairBacktestEntrySessions(trades, closedPositions) {
  const byId = new Map(list(closedPositions).map((p) => [p?.id, p]));
  let changed = false;
  const next = list(trades).map((trade) => {
    if (!isSimulatedBacktestTrade(trade)) return trade;
    const opened = byId.get(trade.simulation.executionId)?.openedAt ?? trade.simulation.openedAt;
    const session = backtestNyFacts(opened)?.session;
    if (!session || (trade.session === session && trade.simulation.session === session)) return trade;
    changed = true;
    return { ...trade, session, simulation: { ...trade.simulation, session } };
  });
  return { trades: next, changed };
}

/**
 * Matches closed positions and journal trades: sessions repaired; a closed position not detached keeps the
 * link to the trade made from it (the trade's id is written back to `journalTradeId`, on `state`, which is
 * changed), and one without a trade gets a new trade appended. Answers {trades, changed, created}.
 */
export function reconcileBacktestJournalTrades(trades, state, { sections, profileId, now = Date.now() }) {
  const repaired = repairBacktestEntrySessions(trades, state?.closedPositions);
  let changed = repaired.changed;
  const next = [...repaired.trades];
  const created = [];
  const byExecution = new Map();
  for (const trade of next) if (isSimulatedBacktestTrade(trade)) byExecution.set(trade.simulation.executionId, trade);
  for (const closed of list(state?.closedPositions)) {
    if (!closed?.id || closed.journalDetached) continue;
    const linked = byExecution.get(closed.id);
    if (linked) {
      // An older position linked to its trade gets both link fields.
      if (tradeIdText(closed.journalTradeId) !== tradeIdText(linked.id) || closed.journalDetached !== false) {
        closed.journalTradeId = tradeIdText(linked.id);
        closed.journalDetached = false;
        changed = true;
      }
      continue;
    }
    const trade = backtestClosedToJournalTrade(closed, { sections, profileId, startingBalance: state.startingBalance, now });
    closed.journalTradeId = trade.id;
    closed.journalDetached = false;
    next.push(trade);
    created.push(trade);
    byExecution.set(closed.id, trade);
    changed = true;
  }
  return { trades: next, changed, created };
}
