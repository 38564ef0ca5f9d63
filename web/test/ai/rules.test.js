import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  aiChartEvidenceCount, aiCreditsUsedLine, aiErrorMessage, aiFeatureCreditCost, aiFeatureOf, aiFeatureTokenLimits,
  aiRequestCanRecover, aiTerminalJobError, aiTradeAnalysisInputEstimate, quillmarkCreditBalanceLabel,
} from '../../src/ai/rules.js';
import { SESSION_EXPIRED_TEXT, accountErrorText } from '../../src/account/texts.js';
import { HostError } from '../../src/platform/index.js';

const date = () => 'DATE';

test('service codes map to their texts; a cycle limit needs digits after its colon', () => {
  const cases = [
    ['ai_cycle_usage_limit_reached:1760000000000', /^AI usage is unavailable for the rest of this monthly cycle\. Your next scheduled reset is DATE\. No Quillmark/],
    ['ai_cycle_usage_limit_reached', /It becomes available again when your next eligible monthly cycle begins\./],
    ['ai_cycle_usage_limit_reached:soon', /^ai_cycle_usage_limit_reached:soon$/],
    ['ai_provider_timeout_max', /after 7 minutes/],
    ['GET https://example.test/api/me/ai-credits failed', /^Could not check your Quillmark Credit balance/],
    ['see www.example.test', /^Could not complete the AI request/],
    ['ai_request_in_progress', /^Your earlier request is still processing/],
    ['insufficient_credits', /^You have reached your Quillmark Credit limit/],
    ['', /^Unknown AI error$/],
    ['Something else.', /^Something else\.$/],
  ];
  for (const [raw, text] of cases) assert.match(aiErrorMessage(new Error(raw), date), text, raw);
});

test('a code is never shown as it came: the session\'s codes in the account\'s sentences, any other the general one', () => {
  const cases = [
    ['unauthenticated', SESSION_EXPIRED_TEXT],
    ['quillmark_session_rejected', SESSION_EXPIRED_TEXT],
    ['quillmark_session_missing', 'No Quillmark account is signed in on this computer.'],
    ['ai_request_not_found', 'Quillmark AI could not complete this request. Please try again later.'],
    ['service_unavailable', 'Quillmark AI could not complete this request. Please try again later.'],
    ['ai_provider_busy', 'Quillmark AI is busy. Please try again shortly.'],
  ];
  for (const [raw, text] of cases) assert.equal(aiErrorMessage(new Error(raw), date, accountErrorText), text, raw);
});

test('features, costs and allowances', () => {
  assert.deepEqual(aiFeatureOf({ traderSummary: true, coachDeep: true }, 'max'), { feature: 'trader_summary', effort: 'low' });
  assert.deepEqual(aiFeatureOf({ tradeFollowUp: true, tradeAnalysis: true }, 'high'), { feature: 'trade_analysis', effort: 'high' });
  assert.deepEqual(aiFeatureOf({ tradeFollowUp: true, parentRequestId: 'p', parentAnalysis: 'a' }, 'high').feature, 'trade_followup');
  assert.deepEqual(aiFeatureOf({}, 'low'), { feature: 'ai_request', effort: 'low' });
  for (const [feature, effort, units, cost] of [
    ['trader_summary', 'max', 9, 5], ['trade_followup', 'max', 9, 3], ['coach_deep', 'high', 0, 10],
    ['analyze_all', 'low', 3, 5], ['trade_analysis', 'max', 34, 105], ['ai_request', 'high', 34, 70],
  ]) assert.equal(aiFeatureCreditCost(feature, effort, units), cost, feature);
  assert.deepEqual(aiFeatureTokenLimits('trader_summary', 'max'), { input: 50_000, output: 25_000 });
  assert.deepEqual(aiFeatureTokenLimits('trade_analysis', 'high'), { input: 60_000, output: 40_000 });
  const evidence = aiChartEvidenceCount([{ role: 'user', content: [
    { type: 'text', text: `SIMULATED EXECUTION AND STRUCTURED OHLC EVIDENCE:\n${JSON.stringify([{ timeframe: '5m', candles: [1] }, { timeframe: '1h', candles: [1] }, { timeframe: '05m', candles: [1] }, { timeframe: '4h', candles: [] }])}\nEVIDENCE SCHEMA: s\nEVIDENCE RULES: r` },
    { type: 'image', evidenceTimeframe: '5m', source: {} }, { type: 'image', source: {} },
  ] }]);
  assert.deepEqual(evidence, { images: 2, timeframes: ['5m', '1h'], units: 3 });
  assert.equal(aiTradeAnalysisInputEstimate([{ role: 'user', content: [{ type: 'text', text: 'abcde' }, { type: 'image' }] }]), 2 + 1_500);
});

test('recoverable failures, terminal states, balance and footer lines', () => {
  // Failures as the host rejects them (text and kind) and as the page throws them (no kind).
  for (const [error, can] of [
    [new HostError('Could not reach Quillmark AI: check your connection and retry the same request to check for a saved answer.', 'unreachable'), true],
    [new HostError('Quillmark account service returned an invalid response. Please try again.', 'damaged'), true],
    [new HostError('ai_request_in_progress', 'refused'), true],
    [new HostError('ai_storage_unavailable', 'unreachable'), true],
    [new HostError('ai_storage_unavailable', 'refused'), true],
    [new HostError('ai_provider_busy', 'unreachable'), false],
    [new HostError('ai_provider_busy', 'refused'), false],
    [new HostError('ai_cycle_usage_limit_reached:1700000000', 'refused'), false],
    [new HostError('Quillmark AI is already answering several requests; retry when one has finished.', 'busy'), false],
    [new HostError('Invalid AI request.', 'invalid-args'), false],
    [new HostError('Could not prepare Quillmark connection.', 'failed'), false],
    // The page's own texts carry no kind: they are never retried, whatever they say.
    [new Error('Could not reach Quillmark AI: check'), false],
    [new Error('ai_request_in_progress'), false],
    ['ai_storage_unavailable', false],
    [null, false],
  ]) {
    assert.equal(aiRequestCanRecover(error), can, `${error?.code ?? 'no kind'}: ${error?.message ?? error}`);
  }
  assert.equal(aiTerminalJobError({ status: 'cancelled', credits: 0 }), 'Analysis stopped before generation. No Quillmark Credits were used.');
  assert.equal(aiTerminalJobError({ status: 'running' }), null);
  assert.equal(quillmarkCreditBalanceLabel(null), 'Quillmark Credits: checking balance…');
  assert.equal(quillmarkCreditBalanceLabel({ remaining: 4, limit: 50 }), '4 / 50 Quillmark Credits remaining in this period · next refill pending confirmation');
  assert.equal(quillmarkCreditBalanceLabel({ remaining: 4, limit: 50, resetsAt: 1 }, date), '4 / 50 Quillmark Credits remaining in this period · resets DATE');
  assert.equal(aiCreditsUsedLine(1), '1 Quillmark Credit used');
  assert.equal(aiCreditsUsedLine(3), '3 Quillmark Credits used');
  assert.equal(aiCreditsUsedLine(undefined), '');
});
