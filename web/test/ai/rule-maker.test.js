import assert from 'node:assert/strict';
import { test } from 'node:test';

import { aiRulePanelMarkup, aiRulesKey, createRuleMaker } from '../../src/ai/rule-maker.js';
import { memoryStore } from './memory-store.js';

const TRADES = [
  { id: 'a', date: '2024-07-01', pair: 'EURUSD', direction: 'Long', lessons: 'Chased the breakout, no retest.' },
  { id: 'b', date: '2024-07-02', pair: 'EURUSD', direction: 'Long', lessons: 'Chased the breakout again without a retest.' },
];
const LABELS = ['July 1, 2024 — Trade #1 (EURUSD Long)', 'July 2, 2024 — Trade #1 (EURUSD Long)'];
const ANSWER = {
  suggestions: [{
    stage: 'entry', rule: '</textarea><b>x</b> wait for the breakout retest', reason: 'Two lessons <i>say</i> so.', confidence: 'medium',
    source: 'Repeated user lesson', evidence: LABELS,
    supportingQuotes: [{ citation: LABELS[0], quote: 'Chased the breakout, no retest.' }, { citation: LABELS[1], quote: 'breakout again without a retest' }],
  }],
};

function setUp({ saveFailures = 0 } = {}) {
  const store = memoryStore();
  const toasts = [];
  const state = {
    activeProfileId: 'p1', trades: TRADES, weeklyReflections: {}, totalTokensUsedGlobal: 0,
    tradingRules: { criteria: [{ id: 'c1', label: 'Plan is present', detail: '', stage: 'entry' }], grades: [] },
  };
  let review = { profileId: null, requestId: null, finishReason: null, suggestions: [] };
  let failures = saveFailures;
  const saved = [];
  const calls = [];
  const shown = [];
  const maker = createRuleMaker({
    invoke: async (cmd, args) => store.answer(cmd, args),
    state: () => state,
    changeDocument: (patch) => Object.assign(state, patch),
    review: () => review,
    addTokens: (n) => {
      state.totalTokensUsedGlobal += n;
    },
    setReview: (next) => {
      review = next;
    },
    saveMembers: async (names) => {
      assert.deepEqual(names, ['tradingRules']);
      if (failures > 0) {
        failures -= 1;
        throw new Error('disk full');
      }
      saved.push(structuredClone(state.tradingRules));
    },
    switchProfile: async () => {},
    callAI: async (messages, options) => {
      calls.push({ messages, options });
      return { text: JSON.stringify(ANSWER), requestId: 'req-1', finishReason: 'stop', usage: { total_tokens: 40 } };
    },
    acknowledgeAiAnswer: async () => {},
    aiErrorMessage: (error) => error.message,
    toast: (text) => toasts.push(text),
    preamble: () => 'POLICY',
    now: () => 0,
    dom: {
      showPanel: (markup) => shown.push(['panel', markup.markup]), panelOpen: () => true, removePanel: () => shown.push(['closed']),
      showReady: () => shown.push(['ready']), removeReady: () => {}, cardValues: () => null,
    },
  });
  return { maker, store, state, review: () => review, toasts, saved, calls, shown };
}

test('a request stores its checked review and offers it; a pending review reopens instead of asking again', async () => {
  const t = setUp();
  await t.maker.askAiToRefineTradingRules();
  assert.equal(t.calls.length, 1);
  assert.equal(t.calls[0].options.ruleMaker, true);
  assert.deepEqual(t.calls[0].options.destination.evidenceRows.map((r) => r.label), LABELS);
  const review = t.store.docs.get(aiRulesKey('p1'));
  assert.equal(review.requestId, 'req-1');
  assert.equal(review.suggestions.length, 1);
  assert.deepEqual(t.shown, [['ready']]);
  assert.equal(t.state.totalTokensUsedGlobal, 40);
  await t.maker.askAiToRefineTradingRules();
  assert.equal(t.calls.length, 1, 'no second request while suggestions are pending');
  assert.equal(t.shown.at(-1)[0], 'panel');
});

test('every AI field of a card is text: a "</textarea>" in a rule shows literally', () => {
  const suggestion = {
    id: 's1', stage: 'entry', rule: '</textarea><b>x</b>', reason: '<img src=x onerror=alert(1)>', confidence: 'low',
    source: 'Journal pattern', evidence: ['<b>label</b>'], supportingQuotes: [{ citation: '<i>c</i>', quote: '</p><script>' }],
    evidenceWarning: '<u>w</u>', status: 'pending',
  };
  const markup = aiRulePanelMarkup({ suggestions: [suggestion], finishReason: null }).markup;
  assert.match(markup, /&lt;\/textarea&gt;&lt;b&gt;x&lt;\/b&gt;<\/textarea>/);
  assert.doesNotMatch(markup, /<b>x<\/b>|<img|<script>|<i>c<\/i>|<u>w<\/u>|<b>label<\/b>/);
  assert.match(markup, /Close — 1 undecided/);
});

test('accepting twice, the first time with a failing save, leaves exactly one rule', async () => {
  const t = setUp({ saveFailures: 1 });
  await t.maker.askAiToRefineTradingRules();
  await t.maker.reviewReadyAiRules();
  const [suggestion] = t.review().suggestions;
  await t.maker.acceptAiRuleSuggestion(suggestion.id);
  assert.equal(t.toasts.at(-1), 'Could not finish saving this rule. Keep the review open and retry.');
  assert.equal(t.review().suggestions[0].status, 'pending');
  assert.equal(t.store.docs.get(aiRulesKey('p1')).suggestions[0].criterionId, `criterion_ai_${suggestion.id}`);
  await t.maker.acceptAiRuleSuggestion(suggestion.id);
  assert.equal(t.toasts.at(-1), 'AI rule saved to your entry checklist.');
  const added = t.state.tradingRules.criteria.filter((c) => c.id === `criterion_ai_${suggestion.id}`);
  assert.equal(added.length, 1);
  assert.equal(t.saved.at(-1).criteria.length, 2);
  assert.equal(t.store.docs.get(aiRulesKey('p1')).suggestions[0].status, 'accepted');
  assert.equal('accepting' in t.store.docs.get(aiRulesKey('p1')).suggestions[0], false);
  // An accepted suggestion is decided: a third accept changes nothing.
  await t.maker.acceptAiRuleSuggestion(suggestion.id);
  assert.equal(t.state.tradingRules.criteria.length, 2);
});

test('a rule equal to an existing criterion in other letter case is refused; another profile is refused', async () => {
  const t = setUp();
  await t.maker.askAiToRefineTradingRules();
  await t.maker.reviewReadyAiRules();
  t.review().suggestions[0].rule = '  PLAN IS PRESENT ';
  await t.maker.acceptAiRuleSuggestion(t.review().suggestions[0].id);
  assert.equal(t.toasts.at(-1), 'That rule is already in your checklist.');
  t.state.activeProfileId = 'p2';
  await t.maker.acceptAiRuleSuggestion(t.review().suggestions[0].id);
  assert.equal(t.toasts.at(-1), 'Return to the profile these rules were generated for.');
  assert.equal(t.state.tradingRules.criteria.length, 1);
});
