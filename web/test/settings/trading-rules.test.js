import test from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_TRADING_RULES, deepCopy } from '../../src/lib/index.js';
import {
  KEEP_ONE_CRITERION_TEXT, KEEP_ONE_GRADE_TEXT, RULES_INCOMPLETE_TEXT, addGrade, criterionDialog, gradeColor,
  openRulesDraft, removeCriterion, removeGrade, rulesSummary, saveCriterionDialog, saveRulesDraft, stageRows,
  updateCriterion, updateGrade,
} from '../../src/settings/trading-rules.js';

const rules = () => deepCopy(DEFAULT_TRADING_RULES);

test('grade scores on save: clamped to 0..10, empty and non-numbers empty, 0 kept', () => {
  const cases = [[15, 10], ['15', 10], [-3, 0], ['-3', 0], ['', ''], ['  ', ''], ['abc', ''], [0, 0], ['0', 0], [7, 7], [null, '']];
  for (const [typed, saved] of cases) {
    const { rules: out } = saveRulesDraft(updateGrade(openRulesDraft(rules()), 0, { score: typed }));
    assert.equal(out.grades[0].score, saved, JSON.stringify(typed));
  }
});

test('grade colours: only #rrggbb is kept, anything else is the default', () => {
  const cases = [['#12abEF', '#12abEF'], ['#fff', '#facc15'], ['red', '#facc15'], ['#12abef00', '#facc15'],
    ['#12abef;background:url(x)', '#facc15'], ['', '#facc15'], [null, '#facc15']];
  for (const [typed, saved] of cases) {
    assert.equal(gradeColor(typed), saved);
    const { rules: out } = saveRulesDraft(updateGrade(openRulesDraft(rules()), 1, { color: typed }));
    assert.equal(out.grades[1].color, saved, String(typed));
  }
  assert.deepEqual(rulesSummary({ ...rules(), grades: [{ id: 'g', name: 'A', score: 1, color: 'url(javascript:x)' }] }).chips,
    [{ name: 'A', color: '#facc15' }]);
});

test('save drops unnamed rows and refuses when a list ends up empty', () => {
  let draft = openRulesDraft(rules());
  draft = updateCriterion(draft, 1, { label: '   ' });
  const { rules: saved, toast } = saveRulesDraft(draft);
  assert.equal(toast, 'Trade Criteria & Grades saved.');
  assert.deepEqual(saved.criteria.map((c) => c.id), ['criterion_setup', 'criterion_risk', 'criterion_session', 'criterion_exit_target']);
  let cleared = openRulesDraft(rules());
  for (let i = 0; i < cleared.criteria.length; i += 1) cleared = updateCriterion(cleared, i, { label: '' });
  assert.deepEqual(saveRulesDraft(cleared), { error: RULES_INCOMPLETE_TEXT });
  let noGrades = openRulesDraft(rules());
  for (let i = 0; i < noGrades.grades.length; i += 1) noGrades = updateGrade(noGrades, i, { name: ' ' });
  assert.deepEqual(saveRulesDraft(noGrades), { error: RULES_INCOMPLETE_TEXT });
});

test('the draft is apart from the rules: edits never touch them, discarding is dropping the draft', () => {
  const original = rules();
  const snapshot = deepCopy(original);
  let draft = openRulesDraft(original);
  draft = updateCriterion(draft, 0, { label: 'typed' });
  draft = saveCriterionDialog(draft, criterionDialog(draft, { stage: 'exit', typed: 'Trail' }), { label: 'Trail', detail: '' }).draft;
  draft = removeCriterion(draft, 2).draft;
  draft = addGrade(draft, '', { now: 1 });
  draft = removeGrade(draft, 0).draft;
  updateGrade(draft, 0, { score: '3' });
  assert.deepEqual(original, snapshot);
});

test('typing a label and then adding a criterion keeps the typed label', () => {
  let draft = openRulesDraft(rules());
  draft = updateCriterion(draft, 0, { label: 'Typed but not saved' });
  const dialog = criterionDialog(draft, { stage: 'entry', typed: 'New one' });
  assert.deepEqual([dialog.title, dialog.label, dialog.index], ['Add entry criterion', 'New one', null]);
  draft = saveCriterionDialog(draft, dialog, { label: ' New one ', detail: ' why ' }, { now: 36, random: () => 0 }).draft;
  assert.equal(draft.criteria[0].label, 'Typed but not saved');
  assert.deepEqual(draft.criteria.at(-1), { id: 'criterion_10_00000', label: 'New one', detail: 'why', stage: 'entry' });
  assert.deepEqual(stageRows(draft, 'entry').map((r) => r.index), [0, 1, 2, 3, 5]);
  assert.deepEqual(stageRows(draft, 'exit').map((r) => [r.index, r.label]), [[4, 'Take Profit Target']]);
});

test('criterion dialog: edit keeps the stage, a missing index does nothing, an empty name is refused', () => {
  const draft = openRulesDraft(rules());
  const edit = criterionDialog(draft, { index: 4 });
  assert.deepEqual([edit.title, edit.stage, edit.label], ['Edit exit criterion', 'exit', 'Take Profit Target']);
  assert.equal(criterionDialog(draft, { index: 9 }), null);
  assert.equal(criterionDialog(draft, { stage: 'weird' }).stage, 'entry');
  assert.deepEqual(saveCriterionDialog(draft, edit, { label: '  ', detail: 'x' }), { error: 'Enter a criterion name.' });
  const saved = saveCriterionDialog(draft, edit, { label: 'TP hit', detail: ' at 2R ' }).draft;
  assert.deepEqual(saved.criteria[4], { id: 'criterion_exit_target', label: 'TP hit', detail: 'at 2R', stage: 'exit' });
});

test('the last criterion and the last grade cannot be removed', () => {
  const one = openRulesDraft({ criteria: [{ id: 'c', label: 'Only', stage: 'entry' }], grades: [{ id: 'g', name: 'A', score: 5, color: '#000000' }] });
  assert.deepEqual(removeCriterion(one, 0), { error: KEEP_ONE_CRITERION_TEXT });
  assert.deepEqual(removeGrade(one, 0), { error: KEEP_ONE_GRADE_TEXT });
  assert.deepEqual(removeGrade(openRulesDraft(rules()), 1).draft.grades.map((g) => g.id), ['splus', 'bplus', 'cplus']);
});

test('adding a grade with an empty field creates "New grade" in #a78bfa without a score', () => {
  const draft = addGrade(openRulesDraft(rules()), '   ', { now: 35 });
  assert.deepEqual(draft.grades.at(-1), { id: 'grade_z', name: 'New grade', score: '', color: '#a78bfa' });
  assert.equal(addGrade(draft, ' S+ ', { now: 1 }).grades.at(-1).name, 'S+');
});

test('summary counts criteria and shows the grades', () => {
  const summary = rulesSummary(rules());
  assert.equal(summary.countLine, '5 criteria · manual grades');
  assert.deepEqual(summary.chips.map((c) => c.name), ['S+', 'A+', 'B+', 'C+']);
});

test('the criterion dialog opens at its own width', async () => {
  const { modalBoxClasses } = await import('../page-stub.js');
  const { profileState } = await import('../../src/profiles/index.js');
  const { rulesEditorActions } = await import('../../src/settings/rules-editor.js');
  profileState.tradingRules = rules();
  const editor = rulesEditorActions({ redraw: () => {}, saveProfile: async () => {} });
  editor.openTradingRulesEditor();
  editor.openTradingCriterionDialog({ dataset: { index: '0' } });
  assert.deepEqual(modalBoxClasses(), ['modal-box modal-criterion']);
});
