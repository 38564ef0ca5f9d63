// The AI rule maker: a background request for checklist rules drawn from the trader's own notes,
// a side panel to edit, accept or reject each checked suggestion, and the saved review (a flat
// document per profile, read from disk) that lets a half-finished acceptance finish without a
// second criterion. Every AI field is put in place as text.
import { aiTradeLabel, html, trustedHtml } from '../lib/index.js';
import { buildAiRuleMakerEvidence, parseAiRuleSuggestions, RULE_MAKER_EVIDENCE_TRADES, RULE_MAKER_INSTRUCTION } from './rule-suggestions.js';
import { primaryRecord } from './journal-documents.js';
import { aiCompletionNotice } from './rules.js';

export const aiRulesKey = (profileId) => `ai_rules_${profileId}`;
// The panel ends above the strip of the window's bottom notices (see dock.js).
const PANEL_STYLE = 'position:fixed;right:12px;top:12px;bottom:calc(var(--bottom-bar-room, 0px) + 12px);width:min(460px,calc(100vw - 24px));overflow:auto;'
  + 'z-index:900;background:var(--card);border:1px solid var(--border);border-radius:10px;padding:14px;color:var(--tp);'
  + 'box-shadow:0 6px 24px rgba(0,0,0,.3)';
const UNVERIFIED_TEXT = 'Evidence support has not been independently verified. Review before accepting.';
const SUGGESTIONS_PENDING_TEXT = 'Review your existing rule suggestions first. This answer remains available to copy.';

const pendingOf = (suggestions) => (suggestions ?? []).filter((s) => s.status === 'pending');
const reviewOf = (r) => ({
  profileId: r.profileId, requestId: r.requestId, finishReason: r.finishReason,
  // `accepting` marks a save in progress only; it is never stored.
  suggestions: r.suggestions.map(({ accepting, ...kept }) => kept),
});

function card(s) {
  const decided = s.status !== 'pending';
  const locked = decided || s.accepting;
  const lock = locked ? trustedHtml('readonly') : '';
  const badge = s.status === 'accepted' ? '✓ ACCEPTED' : s.status === 'rejected' ? 'REJECTED' : '';
  const quotes = (s.supportingQuotes ?? []).map((q) => html`<p class="settings-muted ai-rule-quote">${q.citation}: “${q.quote}”</p>`);
  return html`<div class="card ai-rule-card" data-suggestion-id="${s.id}" style="padding:10px;margin:8px 0;opacity:${decided ? '0.62' : '1'}">
  <div class="settings-row" style="gap:6px;flex-wrap:wrap">
    <span class="badge">${s.stage.toUpperCase()}</span><span class="badge">${s.confidence.toUpperCase()} CONFIDENCE</span>
    <span class="badge">${s.source}</span>${badge ? html`<span class="badge">${badge}</span>` : ''}
  </div>
  <textarea class="fi ai-rule-text" aria-label="Rule wording" data-suggestion-id="${s.id}" data-change-action="editAiRuleSuggestion" ${lock}>${s.rule}</textarea>
  <label class="settings-label">Checklist <select class="fi ai-rule-stage" data-suggestion-id="${s.id}" data-change-action="editAiRuleSuggestion" ${locked ? trustedHtml('disabled') : ''}>
    <option value="entry" ${s.stage === 'entry' ? trustedHtml('selected') : ''}>Entry</option>
    <option value="exit" ${s.stage === 'exit' ? trustedHtml('selected') : ''}>Exit</option>
  </select></label>
  <p class="settings-text"><b>Why:</b> ${s.reason}</p>
  <p class="settings-text ai-rule-evidence" style="white-space:pre-line"><b>Evidence:</b> ${s.evidence?.length ? `\n${s.evidence.join('\n')}` : 'No exact trade citation returned — review the reasoning carefully.'}</p>
  ${quotes}
  <p class="settings-muted">${s.evidenceWarning || UNVERIFIED_TEXT} Confidence is evidence strength, not win probability.</p>
  ${decided ? '' : html`<div class="settings-row" style="justify-content:flex-end;gap:8px">
    <button class="btn btn-sm" data-suggestion-id="${s.id}" data-action="rejectAiRuleSuggestion" ${s.accepting ? trustedHtml('disabled') : ''}>Reject</button>
    <button class="btn btn-sm btn-primary" data-suggestion-id="${s.id}" data-action="acceptAiRuleSuggestion" ${s.accepting ? trustedHtml('disabled') : ''}>Accept rule</button>
  </div>`}
</div>`;
}

/** The panel's content (`renderAiRuleSuggestionsModal`). */
export function aiRulePanelMarkup({ suggestions, finishReason }) {
  const pending = pendingOf(suggestions).length;
  const notice = aiCompletionNotice({ finishReason });
  return html`<h3><i class="ti ti-sparkles"></i> AI Rule Maker</h3>
<p class="settings-muted">These suggestions are based on your saved journal inputs. Edit any wording before accepting. Quillmark never changes your checklist without your approval.</p>
${notice ? html`<p class="settings-text">${notice}</p>` : ''}
<div id="ai-rule-cards" style="max-height:62vh;overflow:auto">${suggestions.length ? suggestions.map(card) : html`<p class="settings-muted">No evidence-based rule suggestions were generated yet.</p>`}</div>
<div class="settings-row" style="justify-content:flex-end"><button class="btn btn-sm" id="ai-rule-close" data-action="finishAiRuleMaker">${pending ? `Close — ${pending} undecided` : 'Done'}</button></div>`;
}

/**
 * The panel and the ready notice on the page, created on first use (see createRuleMaker's `dom`);
 * the notice sits in the strip along the window's bottom (`dock`: dockItem, dockChanged,
 * removeDockItem of dock.js), where the page leaves room for it.
 */
export function ruleMakerDom({ bindActions, setMarkup, dock }) {
  let panelActions = null;
  function mountPanel(markup) {
    let element = document.getElementById('ai-rule-panel');
    if (!element) {
      element = document.createElement('aside');
      element.id = 'ai-rule-panel';
      element.setAttribute('style', PANEL_STYLE);
      element.setAttribute('aria-label', 'AI Rule Maker');
      panelActions = new AbortController();
      bindActions(element, { signal: panelActions.signal });
      document.body.appendChild(element);
    }
    setMarkup(element, markup);
  }
  function removePanel() {
    panelActions?.abort();
    panelActions = null;
    document.getElementById('ai-rule-panel')?.remove();
  }
  const cardOf = (id) => [...document.querySelectorAll('.ai-rule-card')].find((c) => c.dataset.suggestionId === id);
  return {
    showPanel: mountPanel,
    panelOpen: () => Boolean(document.getElementById('ai-rule-panel')),
    removePanel,
    showReady(markup) {
      setMarkup(dock.dockItem('ai-rules-ready', { role: 'status' }), markup);
      dock.dockChanged();
    },
    removeReady: () => dock.removeDockItem('ai-rules-ready'),
    /** The card's current wording and stage, or null without the card. */
    cardValues(id) {
      const element = cardOf(id);
      if (!element) return null;
      return { rule: element.querySelector('.ai-rule-text')?.value, stage: element.querySelector('.ai-rule-stage')?.value };
    },
  };
}

/**
 * Ports: invoke, state() (the profiles slice), changeDocument(patch) (members of the active profile's document), review() (the review shown: {profileId, requestId, finishReason,
 * suggestions}), setReview(review), addTokens(n) (to the all-time total), saveMembers(names) (saves those members of the active profile alone), switchProfile(id), callAI,
 * acknowledgeAiAnswer, aiErrorMessage, toast(text), preamble() (evidence policy and facts), now(),
 * dom (see ruleMakerDom).
 */
export function createRuleMaker(ports) {
  const { state, invoke, dom } = ports;
  const jobs = new Set();
  let readyProfileId = null;

  const readReview = async (profileId) => {
    const stored = await invoke('read_json', { key: aiRulesKey(profileId) });
    return stored && typeof stored === 'object' && Array.isArray(stored.suggestions) ? stored : null;
  };
  const saveReview = (review = reviewOf(ports.review())) => invoke('write_json', { key: aiRulesKey(review.profileId), value: review });

  function restore(review) {
    ports.setReview({
      suggestions: review.suggestions.map((x) => ({ ...x })), profileId: review.profileId,
      requestId: review.requestId ?? null, finishReason: review.finishReason ?? null,
    });
  }

  /** Draws the panel (`showAiRulePanel`). */
  function showAiRulePanel() {
    const r = ports.review();
    dom.showPanel(aiRulePanelMarkup({ suggestions: r.suggestions, finishReason: r.finishReason }));
  }

  function notifyAiRulesReady() {
    dom.showReady(html`<span>Rule suggestions ready</span>
<button class="btn btn-sm btn-primary" id="ai-rules-review" data-action="reviewReadyAiRules">Review rules</button>`);
  }

  async function askAiToRefineTradingRules() {
    const s = state();
    const profileId = s.activeProfileId;
    if (!profileId) return;
    const saved = await readReview(profileId).catch(() => null);
    if (saved && pendingOf(saved.suggestions).length) {
      restore(saved);
      showAiRulePanel();
      return;
    }
    if (!s.trades.length) {
      ports.toast('Add some journal trades before generating personalized rules.');
      return;
    }
    const rows = s.trades.slice(-RULE_MAKER_EVIDENCE_TRADES).map((trade) => ({ label: aiTradeLabel(trade, s.trades), trade: primaryRecord(trade) }));
    const reflections = structuredClone(s.weeklyReflections ?? {});
    if (jobs.has(profileId)) {
      ports.toast('Rule Maker is already working for this profile.');
      return;
    }
    jobs.add(profileId);
    try {
      const evidence = buildAiRuleMakerEvidence({ preamble: ports.preamble(), rows, tradeCount: s.trades.length, rules: s.tradingRules, reflections });
      const result = await ports.callAI([{ role: 'user', content: `${RULE_MAKER_INSTRUCTION}\n\n${evidence}` }], {
        ruleMaker: true, profileId, destination: { kind: 'rules', evidenceRows: rows, reflections },
      });
      const suggestions = parseAiRuleSuggestions(result?.text, rows, reflections, ports.now());
      await saveReview({ profileId, suggestions, requestId: result.requestId ?? null, finishReason: result.finishReason ?? null });
      await ports.acknowledgeAiAnswer(result);
      ports.addTokens(Number(result.usage?.total_tokens) || 0);
      readyProfileId = profileId;
      notifyAiRulesReady();
    } catch (error) {
      ports.toast(`Rule suggestions unavailable: ${ports.aiErrorMessage(error) || 'Please try again.'}`);
    } finally {
      jobs.delete(profileId);
    }
  }

  /** Opens the review that is ready, in its profile (switching to it first). */
  async function reviewReadyAiRules() {
    const profileId = readyProfileId ?? state().activeProfileId;
    if (profileId !== state().activeProfileId) {
      await ports.switchProfile(profileId);
      if (state().activeProfileId !== profileId) return;
    }
    const review = await readReview(profileId).catch(() => null);
    if (!review) return;
    restore(review);
    readyProfileId = null;
    dom.removeReady();
    showAiRulePanel();
  }

  const find = (id) => ports.review().suggestions.find((x) => x.id === id);
  const rerender = () => {
    if (dom.panelOpen()) showAiRulePanel();
  };

  async function editAiRuleSuggestion(id) {
    const suggestion = find(id);
    if (!suggestion || suggestion.status !== 'pending' || suggestion.accepting) return;
    const card = dom.cardValues(id);
    suggestion.rule = card?.rule ?? suggestion.rule;
    suggestion.stage = (card?.stage ?? suggestion.stage) === 'exit' ? 'exit' : 'entry';
    try {
      await saveReview();
    } catch {
      ports.toast('Could not save rule edits. Keep the panel open and retry.');
    }
  }

  async function acceptAiRuleSuggestion(id) {
    const s = state();
    const { profileId } = ports.review();
    if (s.activeProfileId !== profileId) {
      ports.toast('Return to the profile these rules were generated for.');
      return;
    }
    const suggestion = find(id);
    if (!suggestion || suggestion.status !== 'pending' || suggestion.accepting) return;
    const card = dom.cardValues(id);
    const rule = String(card?.rule ?? suggestion.rule).trim();
    const stage = (card?.stage ?? suggestion.stage) === 'exit' ? 'exit' : 'entry';
    if (!rule) {
      ports.toast('Write a rule before accepting it.');
      return;
    }
    const criterionId = suggestion.criterionId || `criterion_ai_${suggestion.id}`;
    const criteria = s.tradingRules?.criteria ?? [];
    const same = (label) => String(label ?? '').trim().toLowerCase() === rule.toLowerCase();
    if (criteria.some((c) => c.id !== criterionId && same(c.label))) {
      ports.toast('That rule is already in your checklist.');
      return;
    }
    Object.assign(suggestion, { accepting: true, criterionId, rule, stage });
    rerender();
    try {
      await saveReview();
      if (state().activeProfileId !== profileId) throw new Error('Return to the original profile to finish saving this rule.');
      const criterion = { id: criterionId, label: rule, detail: suggestion.reason, stage };
      const at = criteria.findIndex((c) => c.id === criterionId);
      ports.changeDocument({ tradingRules: { ...s.tradingRules, criteria: at >= 0 ? criteria.map((c, i) => (i === at ? criterion : c)) : [...criteria, criterion] } });
      await ports.saveMembers(['tradingRules']);
      suggestion.status = 'accepted';
      await saveReview();
      ports.toast(`AI rule saved to your ${stage} checklist.`);
    } catch {
      suggestion.status = 'pending';
      ports.toast('Could not finish saving this rule. Keep the review open and retry.');
    } finally {
      delete suggestion.accepting;
      if (ports.review().profileId === profileId) rerender();
    }
  }

  async function rejectAiRuleSuggestion(id) {
    const suggestion = find(id);
    if (!suggestion || suggestion.status !== 'pending' || suggestion.accepting) return;
    suggestion.status = 'rejected';
    try {
      await saveReview();
    } catch {
      ports.toast('Could not save rule review.');
    }
    rerender();
  }

  async function finishAiRuleMaker() {
    if (ports.review().suggestions.some((x) => x.accepting)) {
      ports.toast('Wait for the rule save to finish.');
      return;
    }
    try {
      if (ports.review().profileId) await saveReview();
      dom.removePanel();
    } catch {
      ports.toast('Could not save your rule review. Keep it open and try again.');
    }
  }

  /** The recovered-answer filer of rule suggestions: stored unless a review still has pending ones. */
  async function fileRules(answer) {
    const saved = await readReview(answer.profileId);
    if (saved && pendingOf(saved.suggestions).length) return { saved: false, text: SUGGESTIONS_PENDING_TEXT };
    const { evidenceRows = [], reflections = {} } = answer.destination ?? {};
    const suggestions = parseAiRuleSuggestions(answer.text, evidenceRows, reflections, ports.now());
    await saveReview({ profileId: answer.profileId, suggestions, requestId: answer.requestId, finishReason: answer.result?.finishReason ?? null });
    return { saved: true, text: 'Rule suggestions saved.', open: () => reviewReadyAiRules() };
  }

  /** Whether the stored review is made from this answer already. */
  const holdsRules = async (answer) => (await readReview(answer.profileId))?.requestId === answer.requestId;

  return {
    askAiToRefineTradingRules, showAiRulePanel, reviewReadyAiRules, notifyAiRulesReady, editAiRuleSuggestion,
    acceptAiRuleSuggestion, rejectAiRuleSuggestion, finishAiRuleMaker, fileRules, holdsRules, aiRuleMakerJobs: jobs,
  };
}
