// Markup of simulated trades: the locked summary card of the editor, the "AI Evidence" panel, the
// closed-trades list of the backtest workspace and the deletion question.
import { analyticsMoney } from '../analytics/index.js';
import { formatPrice } from '../markets/index.js';
import { html } from '../lib/index.js';
import { backtestNyFacts } from './ny-facts.js';
import { isSimulatedBacktestTrade } from './journal-trade.js';
import { MAX_EVIDENCE_TIMEFRAMES } from './evidence.js';

export const CLOSED_LIST_LIMIT = 20;
export const EXECUTION_GONE_TEXT = 'The original execution is unavailable. Saved frames can still be selected for AI, but stored evidence cannot be changed until the execution is restored.';

const rText = (r) => `${(Number(r) || 0).toFixed(2)}R`;

/** The editor's card of a simulated trade: execution fields locked, entry → exit, net P&L, R and the close. */
export function simulatedSummaryMarkup(trade, { currency } = {}) {
  if (!isSimulatedBacktestTrade(trade)) return '';
  const sim = trade.simulation;
  const close = [sim.closeReason, backtestNyFacts(sim.closedAt)?.label].filter(Boolean).join(' · ');
  return html`<section class="ed-sec sim-summary"><h3>Simulated backtest <span class="sim-lock">Execution fields are locked</span></h3>
    <dl class="sim-facts">
      <div><dt>Entry → Exit</dt><dd>${formatPrice(sim.entry, sim.symbol)} → ${formatPrice(sim.exit, sim.symbol)}</dd></div>
      <div><dt>Net P&amp;L</dt><dd class="${Number(sim.netPnl) >= 0 ? 'win' : 'loss'}">${analyticsMoney(Number(sim.netPnl), currency)}</dd></div>
      <div><dt>R multiple</dt><dd>${sim.rMultipleLabel}</dd></div>
      <div><dt>Close</dt><dd>${close}</dd></div>
    </dl></section>`;
}

/** Timeframes AI may read: the stored ones the trader kept selected (all stored ones when none were chosen). */
export function backtestAiFrames(evidence) {
  const stored = (evidence?.timeframes ?? []).map((p) => p.timeframe);
  const chosen = evidence?.aiIncludedTimeframes;
  return Array.isArray(chosen) ? stored.filter((t) => chosen.includes(t)) : stored;
}

/**
 * The "AI Evidence" panel of a simulated trade. `draft` is the list of timeframes being edited, `canChange`
 * whether the execution still exists, `addable` the timeframes the add list offers.
 */
export function backtestEvidencePanelMarkup(trade, { draft, canChange, addable }) {
  if (!isSimulatedBacktestTrade(trade)) return '';
  const evidence = trade.backtestEvidence;
  const id = trade.id;
  if (!evidence) {
    return html`<section class="ed-sec sim-evidence" id="sim-evidence-panel"><h3>AI Evidence</h3>
      <p class="hint">No structured evidence has been generated for this simulated trade.</p>
      <button type="button" class="btn btn-sm" data-action="regenerateBacktestEvidence" data-trade-id="${id}"${canChange ? '' : ' disabled'}>Generate</button></section>`;
  }
  const stored = (evidence.timeframes ?? []);
  const storedNames = stored.map((p) => p.timeframe);
  const ai = backtestAiFrames(evidence);
  const candles = stored.reduce((n, p) => n + (p.candles?.length ?? 0), 0);
  const rows = draft.map((tf) => (storedNames.includes(tf)
    ? html`<li class="sim-frame"><label><input type="checkbox" data-change-action="toggleBacktestAiTimeframe" data-trade-id="${id}" data-timeframe="${tf}"${ai.includes(tf) ? ' checked' : ''}> ${tf}</label>
        ${canChange ? html`<button type="button" class="btn btn-sm" data-action="removeBacktestEvidenceFrame" data-trade-id="${id}" data-timeframe="${tf}" aria-label="Remove ${tf}">×</button>` : ''}</li>`
    : html`<li class="sim-frame pending">${tf} <span class="hint">pending</span>
        ${canChange ? html`<button type="button" class="btn btn-sm" data-action="removeBacktestEvidenceFrame" data-trade-id="${id}" data-timeframe="${tf}" aria-label="Remove ${tf}">×</button>` : ''}</li>`));
  const details = stored.map((p) => html`<li>${p.timeframe}: ${p.candles?.length ?? 0} candles stored · ${p.omittedCandles ?? 0} omitted · trend ${p.derived?.trend ?? '—'}</li>`);
  const editing = canChange
    ? html`<div class="sim-add"><select id="sim-add-frame" class="inp inp-sm" aria-label="Add timeframe"><option value="">Add timeframe…</option>${addable.map((tf) => html`<option value="${tf}">${tf}</option>`)}</select>
        <button type="button" class="btn btn-sm" data-action="addBacktestEvidenceFrame" data-trade-id="${id}">Add</button>
        <button type="button" class="btn btn-sm btn-primary" data-action="regenerateBacktestEvidence" data-trade-id="${id}">Update evidence</button></div>
        <div class="hint">${draft.length}/${MAX_EVIDENCE_TIMEFRAMES} selected timeframes · Update evidence to apply additions or removals.</div>`
    : html`<div class="hint">${EXECUTION_GONE_TEXT}</div>`;
  return html`<section class="ed-sec sim-evidence" id="sim-evidence-panel"><h3>AI Evidence <span class="pill ${evidence.status === 'ready' ? 'pill-ok' : 'pill-warn'}" id="sim-evidence-status">${evidence.status}</span></h3>
    <div class="hint">${candles} candles stored · Profile OHLC · Journal chart capture: ${evidence.snapshotAvailable ? 'available' : 'unavailable'}</div>
    ${evidence.error ? html`<div class="warn" id="sim-evidence-error">${evidence.error}</div>` : ''}
    <div class="fld"><label>Chart timeframes</label>
      <div class="hint">Select which saved OHLC charts AI can analyze. Each selected timeframe uses one chart evidence credit unit; removing stored evidence requires an update.</div>
      <ul class="sim-frames">${rows}</ul>${editing}</div>
    <details><summary>View evidence details</summary><ul>${details}</ul>
      ${stored.length ? html`<button type="button" class="btn btn-sm" data-action="openBacktestEvidenceSnapshot" data-trade-id="${id}">View snapshot</button>` : ''}</details></section>`;
}

/** The closed simulated trades of the backtest workspace, newest first, at most 20, in a section that may be closed. */
export function closedTradesMarkup(state, { open, linkedIds }) {
  const all = state.closedPositions ?? [];
  const rows = all.slice(-CLOSED_LIST_LIMIT).reverse().map((p) => {
    const linked = !p.journalDetached && linkedIds.has(p.id);
    return html`<tr class="bt-closed" data-position-id="${p.id}">
      <td>${p.symbol}</td><td>${p.side === 'buy' ? 'Long' : 'Short'} · ${p.closeReason ?? ''}</td><td>${p.initialQuantity ?? p.quantity}</td>
      <td>${formatPrice(p.entry, p.symbol)}</td><td>${formatPrice(p.exit, p.symbol)}</td>
      <td class="${Number(p.netPnl) >= 0 ? 'win' : 'loss'}">${analyticsMoney(Number(p.netPnl), state.currency)}</td><td>${rText(p.rMultiple)}</td>
      <td>${linked ? 'Journaled' : 'Detached'}</td>
      <td><button class="btn btn-sm" title="Delete this execution and its journal entry" data-action="askDeleteClosedBacktestTrade" data-position-id="${p.id}">Delete</button></td></tr>`;
  });
  const more = all.length > CLOSED_LIST_LIMIT ? html`<div class="hint">Showing the 20 most recent trades</div>` : '';
  return html`<details class="bt-closed-trades" id="bt-closed-trades"${open ? ' open' : ''}>
    <summary><b>Closed simulated trades</b> <span class="hint">Automatically journaled</span> <span class="tag" id="bt-closed-count">${all.length}</span></summary>
    <table class="bt-table">${rows.length ? rows : html`<tr><td>No closed simulated trades</td></tr>`}</table>${more}</details>`;
}

/** The question before a closed simulated trade is deleted. */
export function deleteClosedQuestionMarkup(closed, currency) {
  const side = closed.side === 'buy' ? 'Long' : 'Short';
  return html`<h3>Delete this simulated trade?</h3>
    <p><b>${closed.symbol}</b> · ${side} · ${backtestNyFacts(closed.closedAt)?.label ?? ''}</p>
    <p>The closed trade and its journal entry will be removed, and ${analyticsMoney(Number(closed.netPnl), currency)} in net P&amp;L will be reversed from the simulated balance. This cannot be undone.</p>
    <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-danger" data-action="confirmDeleteClosedBacktestTrade" data-position-id="${closed.id}">Delete</button></div>`;
}
