// The trade analysis prompt: generic requests, the closing request and the chart-facts instruction.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  buildSingleTextPrompt, isGenericQuestion, recoveredReviewIsOlder, tradeHoldsRequest, withEarlierReview, withFollowUp,
} from '../../src/coach/trade-prompt.js';

test('generic requests, table of cases', () => {
  const cases = [['', true], ['Analyze', true], ['analyse this trade!!', true], ['Review trade.', true], ['  review  ', true], ['Was my stop too tight?', false], ['analyze the trade please', false]];
  for (const [question, generic] of cases) assert.equal(isGenericQuestion(question), generic, question);
});

test('the prompt asks for the chart facts after the review; journal trades also for their trade levels', () => {
  const trade = { id: 't1', date: '2026-03-06', pair: 'EURUSD', result: 'Review' };
  const journal = buildSingleTextPrompt(trade, { question: 'Was my stop too tight?', label: 'March 6, 2026 — Trade #1 (EURUSD)', journal: true });
  assert.match(journal, /The trader has a specific request for this analysis: "Was my stop too tight\?"/);
  assert.match(journal, /IMPORTANT: This trade is marked "Review"/);
  assert.match(journal, /LIVE JOURNAL TRADE LEVELS:/);
  assert.match(journal, /<QUILLMARK_VISUAL_MEMORY>\n\{"version":1,"entryEvidence":\{"detected":false/);
  const backtest = buildSingleTextPrompt(trade, { label: 'x', backtest: { evidence: 'SIMULATED MARKET EVIDENCE: none.' } });
  assert.doesNotMatch(backtest, /LIVE JOURNAL TRADE LEVELS/);
  assert.match(backtest, /SIMULATED MARKET EVIDENCE: none\.\n\nThe trader requested a full analysis of this trade\./);
});

test('a follow-up joins the review it answers once, current or earlier', () => {
  const analysis = { requestId: 'r2', followUps: [], previousAnalyses: [{ requestId: 'r1', followUps: [] }] };
  const f = { q: 'q', a: 'a', requestId: 'f1' };
  const once = withFollowUp(withFollowUp(analysis, 'r1', f), 'r1', f);
  assert.equal(once.previousAnalyses[0].followUps.length, 1);
  assert.equal(withFollowUp(analysis, 'gone', f), null);
});

test('a recovered review: held already as a review or follow-up, current or earlier; older than the current one, it joins the earlier ones', () => {
  const trade = {
    aiAnalysis: {
      content: 'now', requestId: 'r2', requestStartedAt: 2_000, timestamp: '1970-01-01T00:00:02.000Z', followUps: [{ requestId: 'f2' }],
      previousAnalyses: [{ content: 'then', requestId: 'r1', followUps: [{ requestId: 'f1' }] }],
    },
  };
  const holds = [['r2', false, true], ['r1', false, true], ['f1', true, true], ['f2', true, true], ['f2', false, false], ['r3', false, false], ['r1', true, false]];
  for (const [id, followUp, held] of holds) assert.equal(tradeHoldsRequest(trade, id, followUp), held, `${id} ${followUp}`);
  assert.equal(tradeHoldsRequest({}, 'r1', false), false);
  const ages = [[null, 1_000, false], [trade.aiAnalysis, 1_000, true], [trade.aiAnalysis, 2_000, true], [trade.aiAnalysis, 3_000, false],
    [trade.aiAnalysis, null, true], [{ timestamp: '1970-01-01T00:00:05.000Z' }, 4_000, true], [{ timestamp: '1970-01-01T00:00:05.000Z' }, 6_000, false]];
  for (const [current, started, older] of ages) assert.equal(recoveredReviewIsOlder(current, started), older, `${started}`);
  const joined = withEarlierReview(trade.aiAnalysis, { content: 'late', timestamp: 't', requestStartedAt: 1_000, requestId: 'r0', followUps: [{ requestId: 'x' }] });
  assert.equal(joined.content, 'now');
  assert.deepEqual(joined.previousAnalyses.at(-1), { content: 'late', timestamp: 't', requestStartedAt: 1_000, requestId: 'r0', followUps: [] });
  assert.equal(joined.previousAnalyses.length, 2);
});
