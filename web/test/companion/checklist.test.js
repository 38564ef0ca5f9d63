import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  autoOpenEnabled, buildAssessment, checklistDraft, choicesForSentProfile, choicesFromDraft, freshChoices, progressText, withTick,
} from '../../src/companion/checklist.js';

const rules = {
  criteria: [
    { id: 'c1', label: 'Trend', detail: 'Higher highs', stage: 'entry' },
    { id: 'c2', label: 'Level', detail: '' },
    { id: 'c3', label: 'Target hit', detail: 'TP', stage: 'exit' },
  ],
  grades: [{ id: 'g1', name: 'A+', score: 9, color: '#00aa00' }, { id: 'g2', name: 'B+', score: '', color: '#aaaa00' }],
};

test('the assessment holds the grade, the ticks in ticking order with their wording, the criteria and the note', () => {
  let choices = freshChoices(rules);
  choices = withTick(withTick(choices, 'c3', true), 'c1', true);
  choices = { ...choices, gradeId: 'g2', note: '  clean break  ' };
  assert.equal(progressText(rules, choices), '2 / 3 criteria checked');
  const stored = buildAssessment({ profileId: 'p1', rules, choices, now: new Date('2026-01-02T03:04:05Z') });
  assert.deepEqual(stored, {
    profileId: 'p1', gradeId: 'g2', gradeName: 'B+', gradeScore: '',
    checkedRuleIndexes: [2, 0],
    checkedRules: [{ id: 'c3', label: 'Target hit', detail: 'TP', stage: 'exit' }, { id: 'c1', label: 'Trend', detail: 'Higher highs', stage: 'entry' }],
    criteriaCount: 3, criteriaVersion: JSON.stringify(rules.criteria), note: 'clean break', savedAt: '2026-01-02T03:04:05.000Z',
  });
  assert.equal(buildAssessment({ profileId: 'p1', rules, choices: { ...choices, gradeId: 'gone' } }).gradeId, 'g1');
});

test('the quit draft keeps ticks by criterion id, so renamed and reordered criteria keep them', () => {
  const draft = checklistDraft('p1', { checked: ['c3', 'c1'], note: 'n', gradeId: 'g2' });
  const reordered = { ...rules, criteria: [{ ...rules.criteria[2], label: 'Renamed' }, rules.criteria[1], rules.criteria[0]] };
  assert.deepEqual(choicesFromDraft(draft, { profileId: 'p1', rules: reordered }), { checked: ['c3', 'c1'], note: 'n', gradeId: 'g2' });
  assert.equal(choicesFromDraft(draft, { profileId: 'p2', rules }), null);
  const removed = { ...rules, criteria: [rules.criteria[0]], grades: [rules.grades[0]] };
  assert.deepEqual(choicesFromDraft(draft, { profileId: 'p1', rules: removed }), { checked: ['c1'], note: 'n', gradeId: 'g1' });
  assert.deepEqual(choicesFromDraft({ profileId: 'p1', checked: [1, 7], note: '', grade: null }, { profileId: 'p1', rules }).checked, ['c2']);
});

test('the automatic opening is on unless the disk holds false', () => {
  for (const [stored, on] of [[null, true], ['true', true], ['false', false], ['"false"', false], ['"true"', true]]) assert.equal(autoOpenEnabled(stored), on, String(stored));
});

test('the same profile sent again keeps the choices; another profile clears them', () => {
  const choices = { checked: ['c1'], note: 'kept', gradeId: 'g2' };
  assert.equal(choicesForSentProfile({ shownProfileId: 'p1', sentProfileId: 'p1', choices, rules }), choices);
  assert.deepEqual(choicesForSentProfile({ shownProfileId: 'p1', sentProfileId: 'p2', choices, rules }), { checked: [], note: '', gradeId: 'g1' });
});
