import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  buildAiRuleMakerEvidence, parseAiRuleSuggestions, QUOTES_CHECKED_WARNING, QUOTES_MISSING_WARNING,
  RULES_INVALID_TEXT, RULES_UNSTRUCTURED_TEXT,
} from '../../src/ai/rule-suggestions.js';

const trades = [
  { id: 'a', date: '2024-07-01', lessons: 'I chased the breakout without a retest again.', mainConf: 'Breakout retest' },
  { id: 'b', date: '2024-07-02', lessons: 'Chased the breakout, no retest. Next time wait for the retest.' },
  { id: 'c', date: '2024-07-03', lessons: 'Chased a breakout candle; waiting for the retest would have saved it.' },
  { id: 'd', date: '2024-07-04', lessons: '' , emotion: 'calm'},
];
const label = (t) => `July ${Number(t.date.slice(8))}, 2024 — Trade #1 (EURUSD Long)`;
const rows = trades.map((t) => ({ label: label(t), trade: t }));
const [A, B, C, D] = rows.map((r) => r.label);

const suggestion = (over = {}) => ({
  stage: 'entry', rule: 'Wait for a retest of the breakout', reason: 'Three lessons say so.', confidence: 'high',
  source: 'Repeated user lesson', evidence: [A, B, C],
  supportingQuotes: [
    { citation: A, quote: 'chased the breakout without a retest' },
    { citation: B, quote: 'Chased the breakout, no retest.' },
    { citation: C, quote: 'waiting for the retest would have saved it' },
  ],
  ...over,
});
const parse = (...list) => parseAiRuleSuggestions(JSON.stringify({ suggestions: list }), rows, {}, 0);

test('suggestions are kept, dropped, and shown at the confidence their support allows', () => {
  const cases = [
    ['three quoted trades, "high" shown as medium', suggestion(), { confidence: 'medium', evidence: [A, B, C], warning: QUOTES_CHECKED_WARNING }],
    ['the same without quotes is low', suggestion({ supportingQuotes: undefined }), { confidence: 'low', evidence: [A, B, C], warning: QUOTES_MISSING_WARNING }],
    ['a label outside the evidence rows', suggestion({ evidence: [A, 'March 1, 2020 — Trade #1'] }), null],
    ['a quote not in the notes', suggestion({ supportingQuotes: [{ citation: A, quote: 'never said anything like it' }, ...suggestion().supportingQuotes.slice(1)] }), null],
    ['a quote sharing no word with the rule', suggestion({ rule: 'Size down on Fridays' }), null],
    ['explicit statement, one trade, "next time"', suggestion({ source: 'Explicit user statement', evidence: [B], supportingQuotes: [{ citation: B, quote: 'Next time wait for the retest.' }] }), { confidence: 'low', evidence: [B] }],
    ['journal pattern on one trade', suggestion({ source: 'Journal pattern', evidence: [A], supportingQuotes: [{ citation: A, quote: 'chased the breakout without a retest' }] }), null],
    ['a trade without notes unsupported among others (no quotes)', suggestion({ supportingQuotes: undefined, evidence: [A, D] }), null],
    ['repeated labels count once', suggestion({ evidence: [A, A, B], supportingQuotes: suggestion().supportingQuotes.slice(0, 2) }), { confidence: 'medium', evidence: [A, B] }],
    ['a rule over 180 characters', suggestion({ rule: 'r'.repeat(181) }), null],
    ['an unknown stage', suggestion({ stage: 'during' }), null],
    ['an unknown source', suggestion({ source: 'Gut feeling' }), null],
    ['a "</textarea>" rule is kept as text', suggestion({ rule: '</textarea><b>x</b> wait for the retest' }), { confidence: 'medium', evidence: [A, B, C] }],
  ];
  for (const [name, input, expected] of cases) {
    const [kept] = parse(input);
    if (!expected) {
      assert.equal(kept, undefined, name);
      continue;
    }
    assert.ok(kept, name);
    assert.equal(kept.confidence, expected.confidence, name);
    assert.deepEqual(kept.evidence, expected.evidence, name);
    if (expected.warning) assert.equal(kept.evidenceWarning, expected.warning, name);
    assert.equal(kept.status, 'pending', name);
    assert.equal(kept.id, 'ais_0_0', name);
  }
});

test('an answer without structure, or with too many suggestions, fails with its text', () => {
  assert.throws(() => parseAiRuleSuggestions('no json here', rows), { message: RULES_UNSTRUCTURED_TEXT });
  assert.throws(() => parseAiRuleSuggestions('{"suggestions": {}}', rows), { message: RULES_INVALID_TEXT });
  assert.throws(() => parse(...Array(7).fill(suggestion())), { message: RULES_INVALID_TEXT });
  assert.throws(() => parseAiRuleSuggestions('{"suggestions": [}', rows), SyntaxError);
  const fenced = `\`\`\`json\n${JSON.stringify({ suggestions: [suggestion()] })}\n\`\`\``;
  assert.equal(parseAiRuleSuggestions(fenced, rows).length, 1);
});

test('weekly-reflection quotes come from the reflection of the trade\'s week', () => {
  const reflections = { '2024-07-01': 'This week I kept chasing; wait for the breakout retest from now on.' };
  const s = suggestion({
    source: 'Weekly reflection', evidence: [A, B],
    supportingQuotes: [{ citation: A, quote: 'wait for the breakout retest' }, { citation: B, quote: 'wait for the breakout retest' }],
  });
  const [kept] = parseAiRuleSuggestions(JSON.stringify({ suggestions: [s] }), rows, reflections);
  assert.deepEqual(kept?.evidence, [A, B]);
  assert.equal(parseAiRuleSuggestions(JSON.stringify({ suggestions: [s] }), rows, {}).length, 0);
});

test('the evidence text names the scope, the rules, the inputs and the reflections', () => {
  const text = buildAiRuleMakerEvidence({
    preamble: 'POLICY', rows: rows.slice(0, 1), tradeCount: 4,
    rules: { criteria: [{ label: 'Retest', detail: 'on H1', stage: 'entry' }, { label: 'Target', stage: 'exit' }] },
    reflections: { '2024-07-01': '  busy\n week ' },
  });
  assert.match(text, /^POLICY\n\nRULE EVIDENCE SCOPE: Latest 1 of 4 saved trades\./);
  assert.match(text, /- \[Entry\] Retest — on H1\n- \[Exit\] Target/);
  assert.match(text, /July 1, 2024 — Trade #1 \(EURUSD Long\) \| Result: —\n {2}Main confluence: Breakout retest/);
  assert.match(text, /USER WEEKLY REFLECTIONS:\n2024-07-01: busy week$/);
});

// A seeded fuzz pass over mutated answers: the check either throws an Error or answers only
// suggestions of the checked shape, whatever the model sent.
test('mutated answers never give anything but checked suggestions or an error', () => {
  let seed = 0x2545f491;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 2 ** 32;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const pieces = ['{', '}', '[', ']', '"', ',', ':', 'null', '1e999', '"suggestions"', '"evidence"', A, '```', '\\u0000', '</textarea>', ' '];
  const base = JSON.stringify({ suggestions: [suggestion(), suggestion({ supportingQuotes: undefined })] });
  for (let round = 0; round < 1500; round += 1) {
    let text = base;
    for (let edits = 1 + Math.floor(random() * 4); edits > 0; edits -= 1) {
      const at = Math.floor(random() * text.length);
      const cut = Math.floor(random() * 6);
      text = text.slice(0, at) + (random() < 0.7 ? pick(pieces) : '') + text.slice(at + cut);
    }
    let kept;
    try {
      kept = parseAiRuleSuggestions(text, rows, {}, 0);
    } catch (error) {
      assert.ok(error instanceof Error, text);
      continue;
    }
    assert.ok(Array.isArray(kept) && kept.length <= 6, text);
    for (const s of kept) {
      assert.ok(['entry', 'exit'].includes(s.stage) && typeof s.rule === 'string' && s.rule.length > 0, text);
      assert.ok(['medium', 'low'].includes(s.confidence) && s.status === 'pending', text);
      assert.ok(s.evidence.every((label) => rows.some((row) => row.label === label)), text);
    }
  }
});
