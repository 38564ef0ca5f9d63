// The coach's prompts over several trades: the comparison of picked trades, "Analyze all", the trader's
// checklist they carry and the linked-trade series of an analysis.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ANALYZE_ALL_HEADINGS, buildAllPrompt } from '../../src/coach/analyze-all-prompt.js';
import {
  COMPARE_HEADINGS, buildComparePrompt, compareImageNote, compareImageSection, compareQuestion,
} from '../../src/coach/compare-prompt.js';
import { aiSharedProfileMemory } from '../../src/coach/evidence.js';
import { aiTradeLabels } from '../../src/lib/index.js';
import { buildFollowUpPrompt, buildSingleTextPrompt, linkedSeriesContext } from '../../src/coach/trade-prompt.js';

const trade = (id, date, result, extra = {}) => ({
  id, date, day: 'Friday', pair: 'EURUSD', direction: 'Long', session: 'London', result, rMultiple: result === 'Win' ? '2R' : '-1R', percentGain: '', ...extra,
});
const TRADES = [trade('t1', '2026-02-20', 'Win'), trade('t2', '2026-02-27', 'Loss', { pair: 'XAUUSD', day: 'Monday', direction: 'Short' }), trade('t3', '2026-03-06', 'Win', { pair: '' })];
const RULES = { criteria: [{ label: 'Setup present', stage: 'entry' }, { label: 'Confirmation' }, { label: 'Take profit', stage: 'exit' }] };

test('the trader checklist: entry (stage entry or none) and exit labels, "None" when empty', () => {
  assert.equal(aiSharedProfileMemory(RULES), 'TRADER-CREATED CHECKLIST (not proof a trade complied):\nEntry: Setup present; Confirmation\nExit: Take profit\n\n');
  assert.equal(aiSharedProfileMemory(null), 'TRADER-CREATED CHECKLIST (not proof a trade complied):\nEntry: None\nExit: None\n\n');
});

test('a comparison: the question, the prompt in its order, the images note only with images', () => {
  const picked = [TRADES[1], TRADES[2]];
  assert.equal(compareQuestion(picked), 'Compare these trades: XAUUSD vs Unnamed');
  const prompt = buildComparePrompt(picked, { labels: aiTradeLabels(TRADES), tradingRules: RULES });
  assert.ok(prompt.startsWith('TRADE REFERENCE RULE:'));
  const order = ['You are Quillmark AI. Compare 2 selected trades. Format section titles in ALL CAPS followed by a colon.\n\nTRADER-CREATED CHECKLIST', 'EVIDENCE HIERARCHY:',
    'PRIMARY TRADE RECORDS (all 2):', 'February 27, 2026 — Trade #1 (XAUUSD Short)', 'IMAGE SCOPE: No chart image bytes',
    "Cite specific records and distinguish observed outcomes from the trader's explanations.\n\nProvide a structured comparison:\n", COMPARE_HEADINGS.join('\n')];
  let at = -1;
  for (const piece of order) {
    const next = prompt.indexOf(piece);
    assert.ok(next > at, piece);
    at = next;
  }
  assert.doesNotMatch(prompt, /labeled by trade letter/);
  const withImages = buildComparePrompt(picked, { labels: aiTradeLabels(TRADES), images: true });
  assert.match(withImages, /IMAGE SCOPE: Only the images explicitly attached/);
  assert.ok(withImages.endsWith('Distinguish those trader-created markings from the underlying chart and reference relevant visual details from each.'));
  assert.equal(compareImageNote(TRADES[2], 1), 'This is the annotated chart for TRADE B (?). Quillmark overlays are visible on this AI copy.');
});

test('the compared section: the recommended one when a picked trade has an image there, else the first', () => {
  const sections = [{ id: 'executed' }, { id: 'annotated', recommended: true }];
  const cases = [
    [[['t1', 'annotated']], 'annotated'],
    [[['t1', 'executed']], 'executed'],
    [[], 'executed'],
  ];
  for (const [images, expected] of cases) {
    const has = (t, id) => images.some(([tid, sid]) => tid === t.id && sid === id);
    assert.equal(compareImageSection(TRADES, sections, has), expected, JSON.stringify(images));
  }
});

test('analyze all: group statistics per optional field, then the sections asked for', () => {
  const prompt = buildAllPrompt(TRADES, { labels: aiTradeLabels(TRADES), extraFields: { session: true, rMultiple: true, percentGain: true } });
  assert.ok(prompt.startsWith('You are Quillmark AI. Analyze the full saved journal. Format section titles in ALL CAPS followed by colon.\n\nEVIDENCE HIERARCHY:'));
  assert.match(prompt, /By day of week: Monday: 0% \(0\/1 executed; 1 records\) \| Friday: 100% \(2\/2 executed; 2 records\)\n/);
  assert.match(prompt, /By direction: Long: 100% \(2\/2 executed; 2 records\) \| Short: 0% \(0\/1 executed; 1 records\)\n/);
  assert.match(prompt, /By session: London: 67% \(2\/3 executed; 3 records\)\n/);
  assert.match(prompt, /Average R-Multiple: \+1\.00R across 3 trades \(total \+3\.0R\)/);
  assert.doesNotMatch(prompt, /Average % Gain\/Loss/, 'no trade has a percent value');
  assert.ok(prompt.endsWith(`Write 3-5 sentences each:\n${ANALYZE_ALL_HEADINGS.join('\n')}`));
  const bare = buildAllPrompt(TRADES, { labels: aiTradeLabels(TRADES), extraFields: { session: false, rMultiple: false }, strategy: 'STRATEGY BLOCK' });
  assert.doesNotMatch(bare, /By session|Average R-Multiple/);
  assert.match(bare, /\n\nSTRATEGY BLOCK\n\n/);
});

test('a linked series: each linked trade with its facts and whether its executed chart goes along', () => {
  const assessed = trade('t2', '2026-02-27', 'Loss', { rulesAssessment: { gradeName: 'A+', checkedRules: [{ label: 'Setup present' }], note: 'late' }, emotion: '' });
  const text = linkedSeriesContext([{ trade: assessed, label: 'February 27, 2026 — Trade #1 (EURUSD Long)', attached: true }, { trade: trade('t3', '2026-03-06', '', { session: '' }), label: 'L3', attached: false }]);
  assert.match(text, /^\n\nLINKED TRADE SERIES \(2 linked trades\):\nLINKED TRADE 1: February 27, 2026 — Trade #1 \(EURUSD Long\)\nResult: Loss \| Direction: Long \| Session: London\nSetup grade: A\+ \| R-Multiple: -1R \| % Account Gain\/Loss: N\/A\n/);
  assert.match(text, /Emotion: Not provided\nLessons: Not provided\nChecked criteria: Setup present\nChecklist note: late\nChart where trade executed: attached below\n\nLINKED TRADE 2: L3\nResult: N\/A \| Direction: Long \| Session: N\/A/);
  assert.match(text, /Chart where trade executed: not available\n\nLINKED-SERIES ANALYSIS RULES:/);
  assert.equal(linkedSeriesContext([]), '');
  const prompt = buildSingleTextPrompt(TRADES[0], { label: 'L1', images: 3, linked: [{ trade: assessed, label: 'L2', attached: true }] });
  assert.match(prompt, /IMPORTANT: 3 chart image\(s\) are attached below \(1 linked-trade executed chart\)\. Quillmark/);
  assert.match(prompt, /LINKED TRADE SERIES \(1 linked trade\):/);
});

test('a follow-up with charts resent says how many and treats them as attached', () => {
  const analysis = { content: 'Earlier review.', requestId: 'r1', followUps: [] };
  const resent = buildFollowUpPrompt(TRADES[0], analysis, 'And the wick?', { label: 'L1', images: 2 });
  assert.ok(resent.endsWith('2 chart images are attached to THIS follow-up. Inspect them directly; distinguish chart observations from prior summaries and trader-created annotations.'));
  assert.match(resent, /IMAGE SCOPE: Only the images explicitly attached/);
  assert.doesNotMatch(buildFollowUpPrompt(TRADES[0], analysis, 'And the wick?', { label: 'L1' }), /attached to THIS follow-up/);
});

