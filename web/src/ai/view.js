// The AI job bar, the stop confirmation, the credit quote and the "Analysis ready" list, as
// markup. Answer text comes from a model: it is shown only through the escaping formatter.
import { html, trustedHtml } from '../lib/index.js';
import { fmt } from '../lib/index.js';
import { AI_ANSWER_RETENTION_MS } from './recovered-answers.js';
import { aiFeatureLabel } from './rules.js';

/**
 * The bar's content as two parts, its text and its buttons (drawn with drawParts, so the clock's
 * tick redraws the text alone and a focused button keeps the focus), or null when it is hidden (no
 * job and no recovered answer).
 */
export function jobBarParts({ job, answers, now }) {
  if (job) {
    const seconds = Math.max(0, Math.floor((now - Number(job.createdAt)) / 1000));
    return [
      html`<span class="ai-job-text">Quillmark AI · ${aiFeatureLabel(job.feature)} · ${seconds}s</span>`,
      html`<button class="btn btn-sm" id="ai-job-stop" data-action="confirmStopAiJob" ${job.stopping ? trustedHtml('disabled') : ''}>${job.stopping ? 'Stopping…' : 'Stop analysis'}</button>`,
    ];
  }
  const n = answers.length;
  if (!n) return null;
  return [
    html`<span class="ai-job-text">Analysis ready${n > 1 ? ` · ${n} answers` : ''}</span>`,
    html`<button class="btn btn-sm btn-primary" id="ai-job-view" data-action="openRecoveredAiAnswers">View answer${n > 1 ? 's' : ''}</button>
<button class="btn btn-sm" id="ai-job-dismiss" data-action="dismissAiAnswers">Dismiss</button>`,
  ];
}

export const stopConfirmMarkup = () => html`<h3>Stop this analysis?</h3>
<p class="settings-text">Stopping does not avoid the Quillmark Credit charge for an analysis already started. You cannot resume a stopped analysis. Previously saved answers remain unchanged.</p>
<div class="settings-row" style="justify-content:flex-end;gap:8px">
  <button class="btn btn-sm" data-action="closeModal">Keep analyzing</button>
  <button class="btn btn-sm btn-danger" id="ai-stop-confirm" data-action="stopAiJob">Stop analysis</button>
</div>`;

/** The credit quote (texts from aiCreditQuoteTexts). */
export const creditQuoteMarkup = (texts) => html`<h3>${texts.title}</h3>
<p class="settings-text" id="ai-credit-body">${texts.body}</p>
<p class="settings-text" style="font-size:12px;opacity:.8">${texts.detail}</p>
<label class="settings-text"><input type="checkbox" id="ai-credit-dont-show"> Don't show this confirmation again</label>
<div class="settings-row" style="justify-content:flex-end;gap:8px">
  <button class="btn btn-sm" data-action="declineAiCredits">Cancel</button>
  <button class="btn btn-sm btn-primary" id="ai-credit-accept" data-action="acceptAiCredits">${texts.accept}</button>
</div>`;

const timeText = (ms) => new Date(ms).toLocaleString();

function answerEntry(answer, open) {
  const title = `${aiFeatureLabel(answer.feature)} · ${answer.profileName || 'Journal'} · ${timeText(answer.savedAt)}`;
  return html`<details class="ai-answer" data-request-id="${answer.requestId}" ${open ? trustedHtml('open') : ''}>
  <summary>${title}</summary>
  <p class="settings-text" style="font-size:12px;opacity:.8">Temporary copy · expires ${timeText(answer.savedAt + AI_ANSWER_RETENTION_MS)}</p>
  <div class="ai-answer-text">${trustedHtml(fmt(answer.text))}</div>
  <div class="settings-row" style="gap:8px">
    ${answer.destination ? html`<button class="btn btn-sm btn-primary" data-action="openAiAnswerOriginal" data-request-id="${answer.requestId}">Open original</button>` : ''}
    <button class="btn btn-sm" data-action="copyAiAnswer" data-request-id="${answer.requestId}">Copy answer</button>
    <button class="btn btn-sm" data-action="dismissAiAnswer" data-request-id="${answer.requestId}">Dismiss</button>
  </div>
</details>`;
}

/** The "Analysis ready" list. */
export const recoveredListMarkup = (answers) => html`<h3>Analysis ready</h3>
<p class="settings-text">Your completed answers are available below. Viewing them uses no extra credits.</p>
<div id="ai-recovered-list">${answers.map((answer) => answerEntry(answer, answers.length === 1))}</div>
<div class="settings-row" style="justify-content:flex-end;gap:8px">
  <button class="btn btn-sm" data-action="dismissAiAnswers">Dismiss all</button>
  <button class="btn btn-sm" data-action="closeModal">Close</button>
</div>`;
