// The trade editor's "AI Analysis" panel as markup: the request, the saved review with its follow-up
// thread, earlier reviews, and the chart facts with the extracted trade levels. Model text is shown only
// through the escaping formatter or as escaped text.
import { AI_CREDIT_MULTIPLIER, AI_EFFORTS, aiCompletionNotice, aiCreditsUsedLine } from '../ai/index.js';
import { fmt, html, trustedHtml } from '../lib/index.js';

const PLACEHOLDER = 'e.g. analyze the trade, I use ICT 2022 mentorship concepts — or try: SMC support and resistance, RSI, order blocks, risk management';
const effortName = (e) => e.charAt(0).toUpperCase() + e.slice(1);
const dash = (v) => (v === null || v === undefined || v === '' ? '—' : String(v));
// Prices as read, without the float noise of arithmetic (at most 6 decimals).
const price = (v) => (Number.isFinite(v) ? String(Number(v.toFixed(6))) : '—');

const effortSelect = (effort) => html`<label class="ai-panel-row">Reasoning effort <select data-ai-effort-select data-change-action="changeAiEffort">${AI_EFFORTS.map((e) => html`<option value="${e}" ${e === effort ? trustedHtml('selected') : ''}>${effortName(e)} · ${AI_CREDIT_MULTIPLIER[e]}× credits</option>`)}</select></label>`;

function usage(record) {
  const notes = [aiCreditsUsedLine(Number(record.credits)), aiCompletionNotice(record)].filter(Boolean);
  return notes.map((n) => html`<div class="coach-note">${n}</div>`);
}

function thread(analysis, followUp) {
  const follow = (analysis.followUps ?? []).map((f) => html`<div class="ai-thread-q">${f.q}</div><div class="ai-thread-a" data-follow-answer>${trustedHtml(fmt(f.a))}</div>${usage(f)}`);
  const pending = followUp ? html`<div class="ai-thread-q">${followUp.question}</div><div class="ai-thread-a">${followUp.answer ?? 'Thinking…'}</div>` : '';
  return html`<div class="ai-thread" id="followup-thread"><div class="ai-thread-label">Quillmark AI · Initial analysis</div>
<div class="ai-thread-a" data-analysis-current>${trustedHtml(fmt(analysis.content))}</div>${usage(analysis)}${follow}${pending}</div>`;
}

function earlier(analysis) {
  const list = [...(analysis.previousAnalyses ?? [])].reverse();
  if (!list.length) return '';
  return html`<details class="ai-earlier"><summary>Earlier AI reviews (${list.length})</summary>${list.map((p) => html`<div class="coach-time">${p.timestamp ?? ''}</div><div class="ai-thread-a">${trustedHtml(fmt(p.content))}</div>`)}</details>`;
}

function levelsMarkup(levels) {
  if (!levels?.detected) return '';
  const rr = Number.isFinite(levels.riskReward) ? html` · R:R ${levels.riskReward.toFixed(2)}` : '';
  return html`<div class="vm-title">Extracted Long/Short Levels</div>
<div id="vm-levels">${dash(levels.direction)} · Entry ${price(levels.entry)} · SL ${price(levels.stopLoss)} · TP ${price(levels.takeProfit)}${rr}</div>
<div class="coach-note">Read from the Long/Short tool · confidence ${Math.round((levels.confidence ?? 0) * 100)}%</div>
${(levels.uncertainties ?? []).map((u) => html`<div class="vm-warn">${u}</div>`)}
${levels.userConfirmed ? html`<span class="chip active">Levels confirmed</span>` : html`<button class="btn btn-sm" data-action="confirmLiveTradeLevels">Confirm levels</button>`}
<button class="btn btn-sm" data-action="openCorrectLiveTradeLevels">Edit levels</button>`;
}

const levelField = (id, label, value) => html`<label class="settings-row">${label} <input type="number" step="any" id="${id}" value="${Number.isFinite(value) ? String(value) : ''}"></label>`;

/** The dialog that corrects the planned levels. */
export const correctLevelsMarkup = (levels) => html`<h3>Confirm Long/Short levels</h3>
<p class="settings-text">These are planned levels read from your execution-chart drawing, not broker-verified fills.</p>
<label class="settings-row">Direction <select id="lv-direction">${['Long', 'Short'].map((d) => html`<option value="${d}" ${levels?.direction === d ? trustedHtml('selected') : ''}>${d}</option>`)}</select></label>
${levelField('lv-entry', 'Entry', levels?.entry)}${levelField('lv-stop', 'Stop loss', levels?.stopLoss)}${levelField('lv-target', 'Take profit', levels?.takeProfit)}
<div class="settings-row" style="justify-content:flex-end;gap:8px"><button class="btn btn-sm" data-action="closeModal">Cancel</button>
<button class="btn btn-sm btn-primary" id="lv-save" data-action="saveCorrectedLiveTradeLevels">Save</button></div>`;

/** The chart facts of a trade's visual memory. */
export function visualMemoryPanelMarkup(memory) {
  if (!memory) return '';
  const e = memory.entryEvidence;
  const ohlc = e ? ['open', 'high', 'low', 'close'].map((k) => `${k[0].toUpperCase()} ${dash(e.ohlc?.[k])}`).join(' · ') : '';
  const summary = memory.crossTimeframeSummary?.summary;
  return html`<div class="vm-panel" id="vm-panel"><div class="vm-title">Chart facts and extracted levels</div>
<div class="coach-note">Status: ${memory.status}${memory.status === 'stale' ? ' · the trade’s charts changed since extraction' : ''}</div>
${e?.detected ? html`<div>${[e.symbol, e.timeframe, e.chartDateTime, e.displayedTimezone].map(dash).join(' · ')}</div><div>${ohlc}</div>` : ''}
${(e?.uncertainties ?? []).map((u) => html`<div class="vm-warn">${u}</div>`)}
${summary ? html`<div>${summary}</div>` : ''}
${(memory.timeframes ?? []).slice(0, 12).map((tf) => html`<div><b>${tf.label || tf.timeframe}</b>: ${[tf.structure, tf.momentum].filter(Boolean).join(' · ')}</div>`)}
${(memory.uncertainties ?? []).map((u) => html`<div class="vm-warn">${u}</div>`)}
${levelsMarkup(memory.tradeLevels)}</div>`;
}

/** The panel of a trade. `state`: {panel (loading/error of this trade or null), followUp, effort, followUpCharts (the switch)}. */
export function aiAnalysisPanelMarkup(trade, { panel, followUp, effort, followUpCharts = false }) {
  const analysis = trade.aiAnalysis;
  const status = panel ? html`<div class="ai-panel-status" id="ai-status"><div class="vm-title">${panel.title}</div><div>${panel.content}</div>${panel.state === 'error' ? html`<button class="btn btn-sm" data-action="clearAnalysisPanel" aria-label="Clear">✕</button>` : ''}</div>` : '';
  return html`<section class="ed-sec ai-panel" id="ai-analysis-panel"><h3>AI Analysis</h3>
<textarea id="req-prompt-input" class="coach-input" rows="3" data-keep-typed aria-label="Request for the AI analysis" placeholder="${PLACEHOLDER}">${trade.topPrompt ?? ''}</textarea>
<div class="ai-panel-row"><button class="btn btn-primary btn-sm btn-ai" id="ai-analyze" data-action="runTradeAnalysis" ${panel?.state === 'loading' ? trustedHtml('disabled') : ''}>Analyze</button>
${analysis ? html`<button class="btn btn-sm" data-action="deleteSavedAnalysis">Delete analysis</button>` : effortSelect(effort)}</div>
<div id="ai-single">${status}${analysis ? thread(analysis, followUp) : ''}</div>
${analysis ? html`<p class="coach-note">This AI analysis does not use your other past trades. Only trades explicitly linked to this entry are included.</p>
${effortSelect(effort)}<label class="ai-panel-row ai-followup-charts"><input type="checkbox" id="followup-charts" data-change-action="toggleFollowUpCharts" ${followUpCharts ? trustedHtml('checked') : ''}> Charts ${followUpCharts ? 'on' : 'off'} · resend selected charts</label>
<div class="coach-input-row"><textarea id="followup-input" class="coach-input" rows="2" data-keep-typed aria-label="Follow-up question" placeholder="Ask a follow-up about this analysis…" data-enter-action="followUpEnter"></textarea>
<button class="btn btn-primary" data-action="sendFollowUp" aria-label="Send follow-up" ${followUp && !followUp.answer ? trustedHtml('disabled') : ''}><i class="ti ti-send"></i></button></div>${earlier(analysis)}` : ''}
${visualMemoryPanelMarkup(trade.visualMemory)}</section>`;
}

export const deleteAnalysisMarkup = () => html`<h3>Delete this analysis?</h3>
<p class="settings-text">The saved AI analysis and follow-up thread for this trade will be removed.</p>
<div class="settings-row" style="justify-content:flex-end;gap:8px"><button class="btn btn-sm" data-action="closeModal">Cancel</button>
<button class="btn btn-sm btn-danger" data-action="confirmDeleteAnalysis">Delete</button></div>`;
