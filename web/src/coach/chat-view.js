// The coach chat as markup. Model text appears only through the escaping formatter (`fmt`); titles,
// labels and questions are escaped by the `html` tag.
import { pillH } from '../app/index.js';
import { AI_CREDIT_MULTIPLIER, AI_EFFORTS, aiCompletionNotice, aiCreditsUsedLine, quillmarkCreditBalanceLabel } from '../ai/index.js';
import { fmt, html, trustedHtml } from '../lib/index.js';

export const SUGGESTIONS = [
  'What is my biggest weakness?', 'Which day do I trade best?', 'Am I trading emotionally?',
  'Summarize this week\'s performance', 'What patterns repeat in my losses?', 'Give me a rule based on my lessons',
];
const IMAGE_URL = /^data:image\/(?:png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/;
const effortName = (effort) => effort.charAt(0).toUpperCase() + effort.slice(1);
const selected = (flag) => (flag ? trustedHtml('selected') : '');
const checked = (flag) => (flag ? trustedHtml('checked') : '');

/** The label of a trade card: the reference's label up to " — Trade #". */
const cardLabel = (label) => String(label ?? '').split(' — Trade #')[0];

function tradeCards(message, findTrade) {
  const refs = Array.isArray(message.tradeReferences) ? message.tradeReferences : [];
  if (!refs.length) return '';
  return html`<div class="coach-cards">${refs.map((ref, i) => {
    const trade = findTrade(ref);
    if (!trade) return html`<button class="coach-card" disabled>${cardLabel(ref.label)} · Trade unavailable</button>`;
    return html`<button class="coach-card" data-action="openCoachTrade" data-msg-id="${message._msgId}" data-ref-index="${i}">${pillH(trade.result)} <span>${cardLabel(ref.label)}</span> <span class="coach-card-sub">${[trade.pair, trade.direction].filter(Boolean).join(' · ')}</span></button>`;
  })}</div>`;
}

function messageMarkup(message, { findTrade }) {
  if (message.role === 'user') {
    const image = typeof message.image === 'string' && IMAGE_URL.test(message.image)
      ? html`<img class="coach-msg-img" src="${message.image}" alt="Attached chart">` : '';
    return html`<div class="coach-msg coach-user">${image}<div class="coach-text">${message.content}</div><div class="coach-time">${message.time ?? ''}</div></div>`;
  }
  const typed = message._typed !== false;
  const notes = [aiCreditsUsedLine(Number(message.credits)), aiCompletionNotice(message)].filter(Boolean);
  return html`<div class="coach-msg coach-assistant${message._error || String(message.content).startsWith('Error: ') ? ' coach-error' : ''}" data-msg-id="${message._msgId}">
<div class="coach-text" ${typed ? '' : trustedHtml('data-typewrite')}>${typed ? trustedHtml(fmt(message.content)) : ''}</div>
${tradeCards(message, findTrade)}${notes.map((n) => html`<div class="coach-note">${n}</div>`)}<div class="coach-time">${message.time ?? ''}</div></div>`;
}

const emptyMarkup = () => html`<div class="coach-empty"><p class="coach-empty-title">Ask Quillmark AI anything about your trades.</p>
<p class="coach-empty-sub">It sees whole-journal statistics, selected trade details, and charts you attach.</p>
<div class="coach-suggestions">${SUGGESTIONS.map((s) => html`<button class="btn btn-sm coach-suggestion" data-action="useSuggestion" data-text="${s}">${s}</button>`)}</div></div>`;

/**
 * The chat view. `view`: {conversations, activeId, messages, loading, pendingImage, deepMode, effort, credits,
 * photoQuestion, findTrade(ref), summary, tokens (the all-time token badge's text)}.
 */
export function chatMarkup(view) {
  const convos = [...view.conversations].reverse();
  const m = AI_CREDIT_MULTIPLIER[view.effort] ?? 1;
  return html`<div class="coach" id="coach-chat">
<div class="coach-bar">
  <select id="coach-convo" class="coach-convo" aria-label="Conversation" data-change-action="switchConversation">${convos.map((c) => html`<option value="${c.id}" ${selected(c.id === view.activeId)}>${c.title} (${c.messages.length})</option>`)}</select>
  <button class="btn btn-sm" data-action="startNewChat"><i class="ti ti-plus"></i> New chat</button>
  <button class="btn btn-sm" data-action="openComparePicker"><i class="ti ti-arrows-diff"></i> Compare trades</button>
  <button class="btn btn-sm" data-action="explainIllustrationLimits"><i class="ti ti-photo"></i> Generate image</button>
  <button class="btn btn-sm" data-action="deleteConversation" data-id="${view.activeId}"><i class="ti ti-trash"></i> Delete this chat</button>
</div>
${view.summary?.text ? html`<div class="coach-note coach-summary">Older chat summary saved but no longer sent to AI Coach. <button class="btn btn-sm" data-action="showCoachContextSummary">View summary</button></div>` : ''}
<div class="coach-usage"><span class="coach-credits" data-ai-credit-balance>${quillmarkCreditBalanceLabel(view.credits)}</span>
<span class="badge coach-tokens" id="token-usage-badge" data-token-usage>${view.tokens}</span></div>
<div class="coach-config">
  <label>Reasoning <select id="chat-model-sel" data-ai-effort-select data-change-action="changeAiEffort">${AI_EFFORTS.map((e) => html`<option value="${e}" ${selected(e === view.effort)}>${effortName(e)} · ${AI_CREDIT_MULTIPLIER[e]}× credits</option>`)}</select></label>
  <label class="coach-deep"><input type="checkbox" id="coach-deep" data-change-action="toggleCoachDeep" ${checked(view.deepMode)}> Deep mode</label>
  <span class="coach-hint">${view.deepMode ? `Deep mode: ${5 * m} credits per request. Includes fuller journal records.` : 'Normal mode. Deep mode provides a larger journal context.'}</span>
</div>
<div class="coach-messages" id="coach-messages">
${view.messages.length ? view.messages.map((msg) => messageMarkup(msg, view)) : emptyMarkup()}
${view.loading ? html`<div class="coach-msg coach-assistant coach-typing" id="coach-typing"><span></span><span></span><span></span></div>` : ''}
${view.photoQuestion ? photoQuestionMarkup(view.photoQuestion) : ''}
</div>
${view.pendingImage ? html`<div class="coach-attach"><img src="${view.pendingImage}" alt="Attached chart"><span>Chart attached — will be sent with your next message</span><button class="btn btn-sm" data-action="removeChatAttach" aria-label="Remove attached chart">×</button></div>` : ''}
<div class="coach-input-row">
  <textarea id="chat-input" class="coach-input" rows="2" aria-label="Question for Quillmark AI" placeholder="Ask about your trades, patterns or a specific setup…" data-enter-action="chatInputEnter"></textarea>
  <button class="btn btn-primary" id="coach-send" data-action="sendChat" ${view.loading ? trustedHtml('disabled') : ''}><i class="ti ti-send"></i></button>
</div>
<div class="coach-info" id="chat-info">Using: Quillmark AI · ${view.effort} reasoning</div>
</div>`;
}

/** The panel under the messages after a question that asks to look at a chart. */
function photoQuestionMarkup(photo) {
  if (photo.step === 'ask') {
    return html`<div class="coach-photo" id="coach-photo"><p>Do you want me to look at a specific trade's screenshot?</p>
<button class="btn btn-sm btn-primary" data-action="confirmPhotoIntentYes">Yes, show me trades to pick from</button>
<button class="btn btn-sm" data-action="confirmPhotoIntentNo">No, just answer my question</button></div>`;
  }
  return html`<div class="coach-photo" id="coach-photo"><p><b>It looks like you want me to look at a chart image</b></p>
<p class="coach-warn">Including images uses significantly more tokens/cost than text alone.</p>
<label>Which trade? <select id="coach-prp-trade" data-change-action="onPrpTradeChange"><option value="">Choose a trade</option>${photo.trades.map((t) => html`<option value="${t.id}" ${selected(t.id === photo.tradeId)}>${t.pair || 'Unnamed'} — ${t.date || ''}</option>`)}</select></label>
<div class="coach-chips">${photo.tradeId && !photo.sections.length ? html`<span>No screenshots saved on this trade.</span>` : ''}
${photo.sections.length ? html`<button class="chip${photo.picked.length === photo.sections.length ? ' active' : ''}" data-action="selectAllPrpImgs">All charts</button>` : ''}
${photo.sections.map((s) => html`<button class="chip${photo.picked.includes(s.id) ? ' active' : ''}" data-action="togglePrpImg" data-section="${s.id}">${s.label}</button>`)}</div>
<button class="btn btn-sm btn-primary" data-action="confirmPhotoAnalysis">Analyze selected</button>
<button class="btn btn-sm" data-action="cancelPhotoRequest">Cancel</button></div>`;
}

/** The large-message warning. */
export const largeMessageMarkup = () => html`<h3>Large message</h3>
<p class="settings-text">This message includes a large amount of journal context and recent conversation. Consider starting a new conversation or narrowing the question before proceeding. Quillmark Credits are charged according to your reasoning and chart-evidence settings.</p>
<div class="settings-row" style="justify-content:flex-end;gap:8px"><button class="btn btn-sm" data-action="cancelTokenWarning">Cancel</button>
<button class="btn btn-sm btn-primary" id="coach-proceed" data-action="proceedFromTokenWarning">Proceed anyway</button></div>`;

/** The delete question of a conversation. */
export const deleteConversationMarkup = (id) => html`<h3>Delete this conversation?</h3>
<p class="settings-text">This chat history will be permanently removed.</p>
<div class="settings-row" style="justify-content:flex-end;gap:8px"><button class="btn btn-sm" data-action="closeModal">Cancel</button>
<button class="btn btn-sm btn-danger" data-action="confirmDeleteConvo" data-id="${id}">Delete</button></div>`;

/** The saved summary of early messages (model text, through the escaping formatter). */
export const contextSummaryMarkup = (summary) => html`<h3>AI Coach conversation summary</h3>
<p class="settings-text">This saved summary covers ${summary.coveredCount ?? 0} older messages. It is no longer sent to AI Coach; only the five most recent prior messages are sent as conversation context. Your original messages remain in this chat.</p>
<div class="coach-summary-text">${trustedHtml(fmt(summary.text))}</div>
<div class="settings-row" style="justify-content:flex-end;gap:8px"><button class="btn btn-sm" data-action="closeModal">Close</button>
<button class="btn btn-sm btn-danger" data-action="removeCoachContextSummary">Remove summary</button></div>`;

const pickRow = (row) => html`<label class="compare-row"><input type="checkbox" data-change-action="toggleComparePick" data-id="${row.id}" ${checked(row.picked)}>
<span>${row.pair || 'Unnamed'} — ${row.date || 'no date'}</span> ${pillH(row.result)}${row.linked ? html` <span class="badge">linked</span>` : ''}</label>`;

/** The box that offers the picked trades' charts (once two or more are picked). */
export const compareImagesBox = (count, on = false) => (count >= 2
  ? html`<label class="compare-images"><input type="checkbox" id="compare-images" ${checked(on)}> Include each trade's annotated chart screenshot (uses more tokens/cost)</label>`
  : html``);

/** The trade picker of a comparison. `rows`: [{id, pair, date, result, linked, picked}], last trade first. */
export const comparePickerMarkup = (rows) => html`<h3>Compare trades</h3>
<p class="settings-text">Select 2 or more trades to compare side by side.</p>
<div class="compare-list" id="compare-list">${rows.map(pickRow)}</div>
<div id="compare-images-slot">${compareImagesBox(rows.filter((r) => r.picked).length)}</div>
<div class="settings-row" style="justify-content:flex-end;gap:8px"><button class="btn btn-sm" data-action="closeModal">Cancel</button>
<button class="btn btn-sm btn-primary" id="compare-run" data-action="runCompareAnalysis">Compare</button></div>`;

/** Why the chat cannot draw images. */
export const illustrationLimitsMarkup = () => html`<h3>Image generation — experimental</h3>
<p class="settings-text">The chat models can read chart images you attach, but they cannot generate images.</p>
<p class="settings-text">Ask the coach to describe a concept instead — for example how a setup, a level or an entry should look — and it will explain it in words.</p>
<p class="settings-text">Image generation may come in a later version.</p>
<div class="settings-row" style="justify-content:flex-end"><button class="btn btn-sm btn-primary" data-action="closeModal">Got it</button></div>`;
