// The simulated-trade text blocks: which evidence frames a follow-up resends, and the evidence text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { backtestAiEvidenceManifest, backtestEvidencePrompt, backtestFollowUpFrames, backtestStrategyContextPrompt } from '../../src/coach/backtest-blocks.js';

const frame = (timeframe) => ({ timeframe, candles: [{ t: 1, o: 1, h: 2, l: 0.5, c: 1.5 }], preEntryCandles: [] });
const trade = {
  simulation: { timeframe: '15m' },
  backtestEvidence: { status: 'ready', version: 1, symbol: 'EURUSD', timeframes: ['5m', '15m', '1h', '4h', '1D'].map(frame), aiIncludedTimeframes: ['5m', '15m', '1h', '4h', '1D'] },
};

test('follow-up frames, table of questions', () => {
  const cases = [
    ['Please read the AI evidence again', ['5m', '15m', '1h', '4h', '1D']],
    ['What do the higher timeframes say?', ['5m', '15m', '1h', '4h', '1D']],
    ['Look at the 4h and 5m', ['5m', '4h']],
    ['What about the 15 minutes chart?', ['15m']],
    ['And the daily?', ['1D']],
    ['Was the bias bearish?', ['15m', '1h', '4h']],
    ['Was my stop loss too tight?', ['15m']],
    ['How did I feel that day?', []],
  ];
  for (const [question, expected] of cases) assert.deepEqual(backtestFollowUpFrames(trade, question).map((f) => f.timeframe), expected, question);
});

test('the evidence texts: no frames, a follow-up without frames, the stored evidence and the manifest', () => {
  assert.match(backtestEvidencePrompt(trade, []), /^SIMULATED MARKET EVIDENCE: No OHLC timeframes selected for AI\./);
  assert.match(backtestEvidencePrompt(trade, [], { followUp: true }), /were not resent for this follow-up/);
  assert.match(backtestEvidencePrompt(trade, [frame('15m')]), /^SIMULATED EXECUTION AND STRUCTURED OHLC EVIDENCE[^\n]*\n\{"version":1,"symbol":"EURUSD"/);
  const unchecked = { ...trade, backtestEvidence: { ...trade.backtestEvidence, aiIncludedTimeframes: ['15m'] } };
  assert.match(backtestAiEvidenceManifest(unchecked), /selected for AI: 15m; attached to this request: 15m; unchecked: 5m, 1h, 4h, 1D\./);
  assert.equal(backtestStrategyContextPrompt('Only London.', false), '');
  assert.match(backtestStrategyContextPrompt('Only London.', true), /^USER-PROVIDED BACKTEST STRATEGY DEFINITION \(authoritative intended rules\):\nOnly London\./);
});
