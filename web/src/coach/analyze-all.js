// "Analyze all": the whole journal reviewed by the AI into a panel of the journal view. The result of
// each profile lives in memory only, until dismissed, replaced or the page closes.
import { mountedView, navigate, toast } from '../app/index.js';
import { acknowledgeAiAnswer, aiCompletionNotice, aiCreditsUsedLine, aiErrorMessage, callAI } from '../ai/index.js';
import { aiTradeLabels, fmt, html, setMarkup, trustedHtml } from '../lib/index.js';
import { profileState } from '../profiles/index.js';
import { activeStrategyText } from './analysis.js';
import { buildAllPrompt } from './analyze-all-prompt.js';

const TITLE = 'Quillmark AI — Full Journal Analysis';

/** Per profile id: {state: "loading" | "result" | "error", result, text}. */
const analyzeAllSessions = new Map();

const dismissButton = () => html`<button class="btn btn-sm ai-all-close" data-action="dismissAnalyzeAll" aria-label="Dismiss the journal analysis">✕</button>`;

function sessionMarkup(session) {
  if (session.state === 'loading') {
    return html`<div class="ai-panel-status"><div class="vm-title">${TITLE}</div><div>Reading your trades and preparing your analysis…</div>
<div class="coach-note">This may take a while as Quillmark AI reviews your trade records. Max can take up to 7 minutes. You can change pages and return here without losing the analysis.</div></div>`;
  }
  if (session.state === 'error') return html`<div class="ai-panel-status">${dismissButton()}<div class="vm-title">${TITLE}</div><div>${session.text}</div></div>`;
  const notes = [aiCompletionNotice(session.result), aiCreditsUsedLine(Number(session.result.credits))].filter(Boolean);
  return html`<div class="ai-panel-status">${dismissButton()}<div class="vm-title">${TITLE}</div>
<div class="ai-all-text">${trustedHtml(fmt(session.result.text))}</div>${notes.map((n) => html`<div class="coach-note">${n}</div>`)}</div>`;
}

/** The panel of a profile's journal analysis (empty without one). */
export function analyzeAllPanelHtml(profileId = profileState.activeProfileId) {
  const session = analyzeAllSessions.get(profileId);
  return session ? sessionMarkup(session) : html``;
}

/** The journal view's slot: the panel `ai-all`, redrawn in place when the analysis changes. */
export const analyzeAllSlot = () => html`<div id="ai-all" class="ai-all">${analyzeAllPanelHtml()}</div>`;

/** The journal toolbar's "Analyze all" (with at least one trade). */
export const analyzeAllButton = () => (profileState.trades.length
  ? html`<button type="button" class="btn btn-sm btn-ai" id="tour-analyze-all-btn" data-action="analyzeAll"><i class="ti ti-sparkles"></i> Analyze all</button>`
  : '');

/** Redraws the panel when it shows that profile's analysis. */
export function refreshAnalyzeAllPanel(profileId) {
  const panel = document.getElementById('ai-all');
  if (panel && profileId === profileState.activeProfileId) setMarkup(panel, analyzeAllPanelHtml(profileId));
}

function settle(profileId, session, next) {
  if (analyzeAllSessions.get(profileId) !== session) return false;
  analyzeAllSessions.set(profileId, next);
  refreshAnalyzeAllPanel(profileId);
  return true;
}

export async function analyzeAll() {
  const profileId = profileState.activeProfileId;
  const trades = profileState.trades;
  if (!trades.length) {
    toast('No trades to analyze');
    return;
  }
  if (analyzeAllSessions.get(profileId)?.state === 'loading') {
    toast('Your journal analysis is still running.');
    return;
  }
  const session = { state: 'loading' };
  analyzeAllSessions.set(profileId, session);
  refreshAnalyzeAllPanel(profileId);
  const prompt = buildAllPrompt(trades, { labels: aiTradeLabels(trades), extraFields: profileState.extraFields ?? {}, strategy: activeStrategyText() });
  try {
    const result = await callAI([{ role: 'user', content: prompt }], { analyzeAll: true, profileId, destination: { kind: 'journal' } });
    if (settle(profileId, session, { state: 'result', result })) await acknowledgeAiAnswer(result);
  } catch (error) {
    settle(profileId, session, { state: 'error', text: `Failed: ${aiErrorMessage(error)}` });
  }
}

export function dismissAnalyzeAll() {
  const profileId = profileState.activeProfileId;
  if (analyzeAllSessions.get(profileId)?.state === 'loading') return;
  analyzeAllSessions.delete(profileId);
  refreshAnalyzeAllPanel(profileId);
}

/**
 * Whether this window shows the answer as its profile's analysis already. The analysis lives in
 * memory only, so after a restart the recovered copy is the one left, and it is offered.
 */
export const journalAnswerShown = (answer) => analyzeAllSessions.get(answer.profileId)?.result?.requestId === answer.requestId;

/** The filer of recovered journal analyses: the answer becomes that profile's analysis. */
export function fileJournalAnswer(answer) {
  const result = { ...answer.result, text: answer.text, requestId: answer.requestId };
  analyzeAllSessions.set(answer.profileId, { state: 'result', result });
  refreshAnalyzeAllPanel(answer.profileId);
  return {
    saved: true, text: 'Journal analysis is ready.',
    open: () => {
      if (mountedView() !== 'journal') navigate('journal');
    },
  };
}
