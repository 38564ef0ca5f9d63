// The settings page's AI card: the credit balance and prices, the credit-confirmation preference,
// the reasoning effort, and the way into the journal documents.
import { html, trustedHtml } from '../lib/index.js';
import { AI_CREDIT_MULTIPLIER, AI_EFFORTS, quillmarkCreditBalanceLabel } from './rules.js';

export const AI_PRICE_TEXT = 'New analysis: 1 credit plus 1 per chart image or included backtest OHLC timeframe. A generated '
  + 'chart and its matching timeframe count once. Verified trade follow-ups cost 1 base credit, including selected charts. '
  + 'Deep Coach and Analyze all cost 5 base credits. Trader Summary costs a fixed 5 credits at standard reasoning. Low uses '
  + '1×, High 2×, and Max 3× the total.';
const BALANCE_UNKNOWN_TEXT = 'Connect to check your available credits.';
const EFFORT_NAMES = { low: 'Low', high: 'High', max: 'Max' };

/** Whether the account's preference hides the credit confirmation. */
export const confirmationHidden = (preference) => Boolean(preference?.firstSuccessful && preference?.dontShowAgain);

/** The card (`renderUnifiedProviderSettings`): {balance, preference, effort}. */
export function renderUnifiedProviderSettings({ balance, preference, effort }) {
  const confirmation = confirmationHidden(preference)
    ? html`<p class="settings-muted" id="ai-confirm-line">Credit confirmation is hidden after your first approved request. <button class="btn btn-sm" data-action="restoreAiCreditConfirmation">Show confirmations again</button></p>`
    : html`<p class="settings-muted" id="ai-confirm-line">Credit confirmation is on. Your first approved AI request explains the charge; you can choose not to see it again.</p>`;
  const options = AI_EFFORTS.map((e) => html`<option value="${e}" ${e === effort ? trustedHtml('selected') : ''}>${EFFORT_NAMES[e]} · ${AI_CREDIT_MULTIPLIER[e]}× credits</option>`);
  return html`<div class="settings-sc" id="ai-settings-card"><div class="settings-sc-h"><i class="ti ti-sparkles"></i> Quillmark AI</div>
<div class="settings-sc-body">
  <div class="ai-credits-box" id="ai-credits-box">
    <h4>Quillmark Credits</h4>
    <p class="settings-text" data-ai-credit-balance>${balance ? quillmarkCreditBalanceLabel(balance) : BALANCE_UNKNOWN_TEXT}</p>
    <p class="settings-muted">${AI_PRICE_TEXT}</p>
    <button class="btn btn-sm" data-action="refreshSettingsCredits">Refresh balance</button>
  </div>
  ${confirmation}
  <label class="settings-label" for="ai-effort-select">Reasoning effort</label>
  <select class="fi" id="ai-effort-select" data-ai-effort-select data-change-action="changeAiEffort">${options}</select>
  <p class="settings-muted">Supports chart screenshot analysis. Higher reasoning may take longer.</p>
  <p class="settings-muted">AI Coach selects journal evidence automatically and sends up to five recent prior chat messages for continuity. Older chat summaries are not sent. Your complete conversation remains saved.</p>
  <div class="settings-row"><button class="btn btn-sm" id="ai-open-documents" data-action="openJournalMarkdown">View journal Markdown</button>
  <span class="settings-muted">Read-only local journal record. No AI request or credits used.</span></div>
</div></div>`;
}
