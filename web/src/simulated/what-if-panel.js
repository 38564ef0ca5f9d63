// The what-if target scenario on the analytics page of a backtest profile: its state (one at a time, of one
// profile), the signature that makes it stale when trades, fees or the replay position change, the records
// the page is computed from while it is ready, and the panel with its two actions.
import { analyticsMoney, analyticsRecord, registerAnalyticsScenario } from '../analytics/index.js';
import { store, toast } from '../app/index.js';
import {
  backtestCandleMemory, backtestInstrumentSpec, conversionRate, pairRatesFromMemory, readBacktestConversionMarkets,
} from '../backtest/index.js';
import { isUsableDukascopyReplayCandle, replayReadArgs } from '../markets/index.js';
import { html, newYorkDateTimeToUtc } from '../lib/index.js';
import { invoke } from '../platform/index.js';
import { activeProfile, profileState } from '../profiles/index.js';
import { isSimulatedBacktestTrade } from './journal-trade.js';
import { TARGET_RANGE_MESSAGE, calculateRrScenario, readTargetR } from './what-if.js';

export const NO_REPLAY_TEXT = 'Open the backtest chart to establish a replay position first.';
export const NO_TRADES_TEXT = 'This backtesting profile has no completed simulated trades yet.';
const NOTES = {
  none: 'Use saved minute candles to test a different target with the original stop and full entry size. Actual trades and balances stay unchanged.',
  loading: 'Calculating from local candles through the current replay position…',
  stale: 'Trades or the replay position changed. Recalculate to refresh this scenario.',
};

/** The JSON text that names what a scenario was computed from. */
export function rrScenarioSignature(profileId, state, trades) {
  const rows = trades.filter(isSimulatedBacktestTrade).map((t) => {
    const s = t.simulation;
    return [t.id, s.executionId, s.openedAt, s.entry, s.initialSl, s.quantity, s.initialRisk, s.netPnl, s.executionCosts ?? null, s.balanceBeforeEntry];
  });
  return JSON.stringify([profileId, state?.replayCursorTime ?? null, state?.endDate ?? null, state?.currency ?? null, state?.startingBalance ?? null,
    state?.fees ?? null, state?.profileSetup ?? null, state?.execution?.ambiguityRule ?? null, rows]);
}

/** The record function of a ready scenario: simulated trades take their resolved outcome's figures, the others drop out. */
export function scenarioRecordOf(outcomes) {
  return (trade) => {
    const actual = analyticsRecord(trade);
    if (!actual || !isSimulatedBacktestTrade(trade)) return actual;
    const o = outcomes[trade.id];
    if (o?.status !== 'resolved') return null;
    const duration = actual.entryTime !== null && o.exitTime >= actual.entryTime ? o.exitTime - actual.entryTime : null;
    return { ...actual, date: o.date, day: o.day, session: o.session, result: o.result, r: o.r, percent: o.percent, pnl: o.pnl, exitTime: o.exitTime, duration, idealR: o.idealR };
  };
}

/** The comparison of the comparable records (those of trades with a resolved outcome) against what was recorded. */
export function scenarioComparison(records, outcomes) {
  const comparable = records.filter((r) => outcomes[r.trade?.id]?.status === 'resolved');
  const count = (list, word) => list.filter((x) => x === word).length;
  const actualResults = comparable.map((r) => r.trade.simulation?.result);
  const whatIfResults = comparable.map((r) => outcomes[r.trade.id].result);
  const actual = comparable.reduce((sum, r) => sum + (Number(r.trade.simulation?.netPnl) || 0), 0);
  const whatIf = comparable.reduce((sum, r) => sum + outcomes[r.trade.id].pnl, 0);
  const all = Object.values(outcomes);
  return {
    evaluated: comparable.length, actual, whatIf, change: whatIf - actual,
    actualWins: count(actualResults, 'Win'), actualLosses: count(actualResults, 'Loss'),
    whatIfWins: count(whatIfResults, 'Win'), whatIfLosses: count(whatIfResults, 'Loss'),
    unresolved: all.filter((o) => o?.status === 'unresolved').length,
    missing: all.filter((o) => o?.status === 'unavailable').length,
    partial: comparable.filter((r) => (r.trade.simulation?.partialCloses?.length ?? 0) > 1).length,
  };
}

let scenario = null;
let lastTarget = 3;

const backtest = () => (activeProfile()?.type === 'backtest' ? profileState.backtestState : null);
const signatureNow = () => rrScenarioSignature(profileState.activeProfileId, backtest(), profileState.trades);
const redraw = () => store.update('analytics');

/** The scenario when it belongs to the active backtest profile (marked stale when what it was made from changed), else null. */
export function currentAnalyticsRrScenario() {
  if (!scenario || !backtest() || scenario.profileId !== profileState.activeProfileId) return null;
  if (scenario.status === 'ready' && scenario.signature !== signatureNow()) scenario = { ...scenario, status: 'stale', outcomes: {} };
  return scenario;
}

// The earlier of the replay position and the profile's end date at 23:59 New York, or null without a replay position.
function scenarioCutoff(state) {
  const cursor = Number(state.replayCursorTime);
  if (!Number.isFinite(cursor) || state.replayCursorTime === null) return null;
  const end = newYorkDateTimeToUtc(state.endDate ?? '', 23, 59) / 1000;
  return Number.isFinite(end) ? Math.min(cursor, end) : cursor;
}

function grossAt(state, profileId) {
  return (simulation, exit, time) => {
    const position = (state.closedPositions ?? []).find((p) => p?.id === simulation.executionId);
    const contractSize = Number(position?.contractSize) || backtestInstrumentSpec(simulation.symbol).contractSize;
    const rate = conversionRate(simulation.symbol, exit, state.currency || 'USD', pairRatesFromMemory(backtestCandleMemory, profileId, time));
    const direction = String(simulation.direction).toLowerCase() === 'short' ? -1 : 1;
    return direction * (exit - simulation.entry) * simulation.quantity * contractSize * rate;
  };
}

/**
 * The scenario of `targetR` over the profile's trades, its P&L converted at the conversion markets'
 * rates: those are read from the cache first, as the chart reads them, so a scenario asked for
 * before the chart was ever opened prices cross and index trades too.
 */
async function computeScenario(profileId, state, targetR, cutoff, isCurrent) {
  await readBacktestConversionMarkets(profileId, state);
  return calculateRrScenario({ trades: profileState.trades, state, targetR, cutoff, read: usableReader(profileId), grossAt: grossAt(state, profileId), isCurrent });
}

// Usable one-minute mid candles of the profile's cache, read per bounded range.
const usableReader = (profileId) => async (symbol, fromMs, toMs) => {
  const candles = await invoke('read_dukascopy_m1', replayReadArgs(symbol, fromMs, toMs, profileId));
  return (Array.isArray(candles) ? candles : []).filter((c) => isUsableDukascopyReplayCandle(symbol, c));
};

/**
 * The what-if outcomes of the active backtest profile for `targetR` through the current replay position, read in
 * bounded pieces (for other features asking the same question): {status: "ready", outcomes} or {status: "stale",
 * error} when the profile, its backtest state or its trades changed meanwhile. Fails with the no-replay text.
 */
export async function backtestRrOutcomes(targetR) {
  const state = backtest();
  const profileId = profileState.activeProfileId;
  if (!state) throw new Error(NO_REPLAY_TEXT);
  const cutoff = scenarioCutoff(state);
  if (cutoff === null) throw new Error(NO_REPLAY_TEXT);
  const signature = signatureNow();
  const isCurrent = () => profileState.activeProfileId === profileId && backtest() === state && signatureNow() === signature;
  return computeScenario(profileId, state, targetR, cutoff, isCurrent);
}

// Every change draws the analytics page anew: a keyboard that pressed one of the panel's buttons is
// given the panel's Calculate button again rather than left on the page's body.
const panelHasFocus = () => Boolean(document.activeElement?.closest?.('.an-rr-scenario'));
function focusCalculate() {
  if (document.activeElement && document.activeElement !== document.body) return;
  document.querySelector('.an-rr-scenario [data-action="calculateAnalyticsRrScenario"]')?.focus();
}

async function calculateAnalyticsRrScenario() {
  const keyboard = panelHasFocus();
  const state = backtest();
  const profileId = profileState.activeProfileId;
  if (!state) return;
  const targetR = readTargetR(document.getElementById('an-rr-target')?.value);
  if (targetR === null) {
    toast(TARGET_RANGE_MESSAGE);
    return;
  }
  const cutoff = scenarioCutoff(state);
  if (cutoff === null) {
    toast(NO_REPLAY_TEXT);
    return;
  }
  if (!profileState.trades.some(isSimulatedBacktestTrade)) {
    toast(NO_TRADES_TEXT);
    return;
  }
  lastTarget = targetR;
  const mine = { profileId, status: 'loading', targetR, signature: signatureNow(), outcomes: {}, error: '' };
  scenario = mine;
  redraw();
  const isCurrent = () => scenario === mine && profileState.activeProfileId === profileId && backtest() === state;
  try {
    const result = await computeScenario(profileId, state, targetR, cutoff, isCurrent);
    if (scenario !== mine) return;
    scenario = result.status === 'ready' && mine.signature === signatureNow()
      ? { ...mine, status: 'ready', outcomes: result.outcomes }
      : { ...mine, status: 'stale', outcomes: {} };
  } catch (error) {
    if (scenario !== mine) return;
    scenario = { ...mine, status: 'error', error: String(error?.message ?? error) };
  }
  redraw();
  if (keyboard) focusCalculate();
}

function resetAnalyticsRrScenario() {
  const keyboard = panelHasFocus();
  scenario = null;
  redraw();
  if (keyboard) focusCalculate();
}

function panelMarkup(d) {
  if (!backtest()) return '';
  const s = currentAnalyticsRrScenario();
  const status = s?.status ?? 'none';
  const note = status === 'error' ? `Could not calculate this scenario: ${s.error}` : NOTES[status] ?? '';
  let figures = '';
  if (status === 'ready') {
    const c = scenarioComparison(d.records ?? [], s.outcomes);
    const money = (v) => analyticsMoney(v, backtest().currency);
    figures = html`<div class="an-cards">
      <div class="an-card"><div class="an-card-label">Actual P/L · filtered comparable trades</div><div class="an-card-value">${money(c.actual)}</div></div>
      <div class="an-card"><div class="an-card-label">What-if P/L · ${s.targetR}R target</div><div class="an-card-value">${money(c.whatIf)}</div></div>
      <div class="an-card"><div class="an-card-label">Change</div><div class="an-card-value ${c.change >= 0 ? 'profit' : 'loss'}">${money(c.change)}</div></div>
      <div class="an-card"><div class="an-card-label">Actual: ${c.actualWins} wins · ${c.actualLosses} losses</div><div class="an-card-label">What-if: ${c.whatIfWins} wins · ${c.whatIfLosses} losses</div></div></div>
      <p class="hint" id="an-rr-summary">${c.evaluated} evaluated in current filters · ${c.unresolved} unresolved profile-wide · ${c.missing} missing or insufficient data profile-wide. ${c.partial} included trade(s) with partial exits calculated as full-size positions. All analytics above and below use only the evaluated hypothetical trades while this scenario is active. Replay stops at the current backtest position; original stops are never moved. Intraminute order is unknown, so evaluation starts with the first complete candle after entry.</p>`;
  }
  return html`<section class="an-section an-rr-scenario"><h3>What if I held for a different target?</h3>
    <div class="an-filters"><label>Target R <input type="number" id="an-rr-target" class="an-threshold" min="0.1" max="100" step="0.1" value="${String(s?.targetR ?? lastTarget)}"></label>
      <button class="btn btn-sm" data-action="calculateAnalyticsRrScenario"${status === 'loading' ? ' disabled' : ''}>Calculate</button>
      <button class="btn btn-sm" data-action="resetAnalyticsRrScenario"${s ? '' : ' disabled'}>Actual results</button></div>
    <p class="hint" id="an-rr-note">${note}</p>${figures}</section>`;
}

/** Puts the scenario on the analytics page and answers its actions. */
export function installWhatIf() {
  registerAnalyticsScenario({
    recordOf: () => {
      const s = currentAnalyticsRrScenario();
      return s?.status === 'ready' ? scenarioRecordOf(s.outcomes) : null;
    },
    panelMarkup,
    profitTitle: () => (currentAnalyticsRrScenario()?.status === 'ready' ? `Profit and loss · Hypothetical ${scenario.targetR}R target` : null),
  });
  return { calculateAnalyticsRrScenario, resetAnalyticsRrScenario };
}
