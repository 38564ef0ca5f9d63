// Model replies are outside input: the chart-facts splitter and the analytics reply reader take any text
// (seeded random pieces of the tags, fences and JSON) without throwing, and never hand back a tag.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { answerCoachAnalytics } from '../../src/coach/analytics-tool.js';
import { normalizeVisualMemory, splitTradeAnalysisMemory } from '../../src/coach/visual-memory.js';

const PIECES = [
  '<QUILLMARK_VISUAL_MEMORY>', '</QUILLMARK_VISUAL_MEMORY>', '<quillmark_trader_summary>', '</QUILLMARK_TRADER_SUMMARY>', '```json', '```',
  '{', '}', '[', ']', '"ohlc":', '"high":"1,2"', '"tradeLevels":{"direction":"SHORT","entry":"x"}', 'null', '1e999', ',', ':', '"tool":"analytics"',
  '"queries":[{"day":"Friday"}]', '"clarification":7', 'review text ', '\n', '<img src=x onerror=alert(1)>',
];

function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('any reply text is split, read and normalised without throwing', async () => {
  const random = seeded(20261216);
  const context = { trades: [], assets: [], isOriginalProfile: () => true };
  for (let i = 0; i < 3000; i += 1) {
    const text = Array.from({ length: 1 + Math.floor(random() * 12) }, () => PIECES[Math.floor(random() * PIECES.length)]).join('');
    const split = splitTradeAnalysisMemory(text);
    assert.ok(split.review.length > 0);
    assert.doesNotMatch(split.review, /<QUILLMARK_VISUAL_MEMORY>/i);
    if (split.memory) normalizeVisualMemory(split.memory, { journal: true });
    assert.equal(typeof (await answerCoachAnalytics(text, context)).content, 'string');
  }
});
