// The chart facts of a trade review: split from the visible text, parsed, range-checked, with every
// malformed block leaving the review intact.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  EMPTY_REVIEW_TEXT, LEVELS_GEOMETRY_UNCERTAINTY, OHLC_RANGE_UNCERTAINTY, OHLC_UNREADABLE_UNCERTAINTY, VISUAL_MEMORY_INCOMPLETE,
  VISUAL_MEMORY_UNREADABLE, normalizeVisualMemory, splitTradeAnalysisMemory, validEntryEvidence, visualMemoryContextText,
} from '../../src/coach/visual-memory.js';
import { replayTradeLevels } from '../../src/coach/trade-levels.js';

const block = (inner) => `<QUILLMARK_VISUAL_MEMORY>${inner}</QUILLMARK_VISUAL_MEMORY>`;
const facts = { version: 1, entryEvidence: { detected: true, symbol: 'EURUSD', timeframe: '5m', chartDateTime: '2026-03-02 09:35', displayedTimezone: 'UTC-5', ohlc: { open: '1.0850', high: '1.0840', low: '1.0830', close: '1.0855' } } };

test('answers split into the review and the chart facts, table of cases', () => {
  const cases = [
    { answer: 'Solid entry.', review: 'Solid entry.', memory: false, error: null },
    { answer: `Solid entry.\n\n${block(JSON.stringify({ version: 1 }))}`, review: 'Solid entry.', memory: true, error: null },
    { answer: `Solid entry.\n${block(`\n\`\`\`json\n${JSON.stringify(facts)}\n\`\`\`\n`)}`, review: 'Solid entry.', memory: true, error: null },
    { answer: 'Solid entry.\n<QUILLMARK_VISUAL_MEMORY>\n{"version": 1, "entryEv', review: 'Solid entry.', memory: false, error: VISUAL_MEMORY_INCOMPLETE },
    { answer: `Solid entry. ${block('{not json')} Tail.`, review: 'Solid entry.  Tail.', memory: false, error: VISUAL_MEMORY_UNREADABLE },
    { answer: `Good. <quillmark_trader_summary>x</quillmark_trader_summary> ${block('[1]')}`, review: 'Good.', memory: false, error: VISUAL_MEMORY_UNREADABLE },
    { answer: block('{}'), review: EMPTY_REVIEW_TEXT, memory: true, error: null },
  ];
  for (const c of cases) {
    const split = splitTradeAnalysisMemory(c.answer);
    assert.equal(split.review, c.review, c.answer);
    assert.equal(Boolean(split.memory), c.memory, c.answer);
    assert.equal(split.error, c.error, c.answer);
  }
});

test('fenced OHLC with a high below the close keeps its values and gains the range-check uncertainty', () => {
  const { memory } = splitTradeAnalysisMemory(`Review.\n${block(`\`\`\`json\n${JSON.stringify(facts)}\n\`\`\``)}`);
  const stored = normalizeVisualMemory(memory, { sourceSignature: 's1' });
  assert.deepEqual(stored.entryEvidence.ohlc, { open: 1.085, high: 1.084, low: 1.083, close: 1.0855 });
  assert.deepEqual(stored.entryEvidence.uncertainties, [OHLC_RANGE_UNCERTAINTY]);
  assert.equal(stored.status, 'current');
  assert.equal(stored.sourceSignature, 's1');
  assert.equal(validEntryEvidence(stored.entryEvidence), false);
  const missing = normalizeVisualMemory({ entryEvidence: { detected: true, ohlc: { open: '1,234.5', high: 'n/a' } } });
  assert.equal(missing.entryEvidence.ohlc.open, 1234.5);
  assert.deepEqual(missing.entryEvidence.uncertainties, [OHLC_UNREADABLE_UNCERTAINTY]);
});

test('trade levels of a journal profile: direction, numbers and the geometry check', () => {
  const raw = { tradeLevels: { detected: true, direction: 'LONG', entry: '1.1000', stopLoss: 1.105, takeProfit: '1,1.12', riskReward: 2, confidence: 3 } };
  assert.equal(normalizeVisualMemory(raw).tradeLevels, undefined);
  const levels = normalizeVisualMemory(raw, { journal: true }).tradeLevels;
  assert.equal(levels.direction, 'Long');
  assert.equal(levels.confidence, 1);
  assert.equal(levels.detected, true);
  assert.deepEqual(levels.uncertainties, [LEVELS_GEOMETRY_UNCERTAINTY]);
  const text = visualMemoryContextText(normalizeVisualMemory(raw, { journal: true }));
  assert.match(text, /Long\/Short trade levels \(AI-EXTRACTED, UNCONFIRMED\): Direction Long \| Entry 1.1 \| Stop 1.105 \| Target 11.12 \| R:R 2/);
});

test('the replay draws detected levels, marked as AI-read until confirmed', () => {
  const memory = normalizeVisualMemory({ tradeLevels: { detected: true, direction: 'short', entry: 1.1, stopLoss: 1.105, takeProfit: null } }, { journal: true });
  assert.deepEqual(replayTradeLevels({ visualMemory: memory }), [
    { price: 1.1, title: 'Entry (AI)', colour: '#2962ff' }, { price: 1.105, title: 'SL (AI)', colour: '#f23645' },
  ]);
  assert.deepEqual(replayTradeLevels({ visualMemory: { tradeLevels: { ...memory.tradeLevels, detected: false } } }), []);
  assert.equal(replayTradeLevels({ visualMemory: { tradeLevels: { ...memory.tradeLevels, userConfirmed: true } } })[0].title, 'Entry');
});
