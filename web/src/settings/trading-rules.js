// The trading-rules editor's draft. The editor works on a draft made from the profile's rules;
// rows are addressed by their index in the draft's lists, typed values are written back with
// `updateCriterion` / `updateGrade` before any list change, and only `saveRulesDraft` turns the
// draft into rules. Discarding is dropping the draft.
import { deepCopy, normalizeTradingRules } from '../lib/index.js';

export const DEFAULT_GRADE_COLOR = '#facc15';
export const NEW_GRADE_COLOR = '#a78bfa';
export const NEW_GRADE_NAME = 'New grade';

export const CRITERION_NAME_MISSING_TEXT = 'Enter a criterion name.';
export const KEEP_ONE_CRITERION_TEXT = 'Keep at least one trade criterion.';
export const KEEP_ONE_GRADE_TEXT = 'Keep at least one setup grade.';
export const RULES_INCOMPLETE_TEXT = 'Add at least one criterion and one grade.';
export const RULES_SAVED_TEXT = 'Trade Criteria & Grades saved.';

const HEX_RGB = /^#[0-9a-fA-F]{6}$/;

/** A grade's colour when it is "#rrggbb", else the default; the only colour that reaches a style. */
export const gradeColor = (color) => (typeof color === 'string' && HEX_RGB.test(color) ? color : DEFAULT_GRADE_COLOR);

const stageOf = (stage) => (stage === 'exit' ? 'exit' : 'entry');

/** A draft of the rules: the same lists, copied, with every field present. */
export function openRulesDraft(rules) {
  const r = normalizeTradingRules(deepCopy(rules));
  return {
    criteria: r.criteria.map((c) => ({ id: c.id, label: c.label, detail: c.detail, stage: c.stage })),
    grades: r.grades.map((g) => ({ id: g.id, name: g.name, score: g.score, color: g.color })),
  };
}

/** The summary of saved rules: the count line and one chip per grade. */
export function rulesSummary(rules) {
  const r = normalizeTradingRules(rules);
  return {
    countLine: `${r.criteria.length} criteria · manual grades`,
    chips: r.grades.map((g) => ({ name: g.name, color: gradeColor(g.color) })),
  };
}

/** The rows of one stage ("entry" or "exit") in list order, each with its index in the whole list. */
export const stageRows = (draft, stage) =>
  draft.criteria
    .map((c, index) => ({ index, id: c.id, label: c.label, detail: c.detail }))
    .filter((row) => stageOf(draft.criteria[row.index].stage) === stageOf(stage));

/** The draft with the criterion at `index` given the typed `label` and/or `detail`. */
export function updateCriterion(draft, index, { label, detail } = {}) {
  if (!draft.criteria[index]) return draft;
  const criteria = draft.criteria.slice();
  criteria[index] = {
    ...criteria[index],
    ...(label === undefined ? {} : { label: String(label) }),
    ...(detail === undefined ? {} : { detail: String(detail) }),
  };
  return { ...draft, criteria };
}

/** The draft with the grade at `index` given the typed `name`, `score` and/or `color` (kept as typed). */
export function updateGrade(draft, index, { name, score, color } = {}) {
  if (!draft.grades[index]) return draft;
  const grades = draft.grades.slice();
  grades[index] = {
    ...grades[index],
    ...(name === undefined ? {} : { name: String(name) }),
    ...(score === undefined ? {} : { score }),
    ...(color === undefined ? {} : { color: String(color) }),
  };
  return { ...draft, grades };
}

/**
 * The criterion dialog for the criterion at `index`, or for a new criterion of `stage` (index
 * null or undefined) named by the text typed into that stage's add field. Null when the index names
 * no criterion.
 */
export function criterionDialog(draft, { index = null, stage = 'entry', typed = '' } = {}) {
  if (index !== null && index !== undefined) {
    const c = draft.criteria[index];
    if (!c) return null;
    const s = stageOf(c.stage);
    return { index, stage: s, label: c.label, detail: c.detail, title: `Edit ${s} criterion` };
  }
  const s = stageOf(stage);
  return { index: null, stage: s, label: String(typed ?? ''), detail: '', title: `Add ${s} criterion` };
}

/** "criterion_" + the time in base 36 + "_" + five random base-36 digits. */
export function newCriterionId(now = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 5; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `criterion_${now.toString(36)}_${tail}`;
}

/** Applies the dialog's trimmed texts: {error} for an empty name, else {draft}. */
export function saveCriterionDialog(draft, dialog, { label, detail }, { now = Date.now(), random = Math.random } = {}) {
  const name = String(label ?? '').trim();
  const text = String(detail ?? '').trim();
  if (!name) return { error: CRITERION_NAME_MISSING_TEXT };
  if (dialog.index === null || dialog.index === undefined) {
    const criterion = { id: newCriterionId(now, random), label: name, detail: text, stage: stageOf(dialog.stage) };
    return { draft: { ...draft, criteria: [...draft.criteria, criterion] } };
  }
  if (!draft.criteria[dialog.index]) return { draft };
  return { draft: updateCriterion(draft, dialog.index, { label: name, detail: text }) };
}

/** {draft} without the criterion at `index`, or {error} when it is the last one. */
export function removeCriterion(draft, index) {
  if (!draft.criteria[index]) return { draft };
  if (draft.criteria.length <= 1) return { error: KEEP_ONE_CRITERION_TEXT };
  return { draft: { ...draft, criteria: draft.criteria.filter((_, i) => i !== index) } };
}

/** The draft with a grade appended: the trimmed typed name or "New grade", no score, the new-grade colour. */
export function addGrade(draft, typed, { now = Date.now() } = {}) {
  const name = String(typed ?? '').trim() || NEW_GRADE_NAME;
  const grade = { id: `grade_${now.toString(36)}`, name, score: '', color: NEW_GRADE_COLOR };
  return { ...draft, grades: [...draft.grades, grade] };
}

/** {draft} without the grade at `index`, or {error} when it is the last one. */
export function removeGrade(draft, index) {
  if (!draft.grades[index]) return { draft };
  if (draft.grades.length <= 1) return { error: KEEP_ONE_GRADE_TEXT };
  return { draft: { ...draft, grades: draft.grades.filter((_, i) => i !== index) } };
}

/**
 * The rules the draft saves as: criteria and grades without a (trimmed) label or name are dropped,
 * scores are clamped to 0..10 (empty or non-numeric → empty), colours other than "#rrggbb" become
 * the default. {error} when either list ends up empty, else {rules, toast}.
 */
export function saveRulesDraft(draft) {
  const criteria = draft.criteria
    .map((c) => ({ id: c.id, label: String(c.label ?? '').trim(), detail: String(c.detail ?? '').trim(), stage: stageOf(c.stage) }))
    .filter((c) => c.label);
  const grades = draft.grades
    .map((g) => ({ id: g.id, name: String(g.name ?? '').trim(), score: g.score, color: gradeColor(g.color) }))
    .filter((g) => g.name);
  if (!criteria.length || !grades.length) return { error: RULES_INCOMPLETE_TEXT };
  return { rules: normalizeTradingRules({ criteria, grades }), toast: RULES_SAVED_TEXT };
}
