// The trade checklist of the trading-rules window, without the page: its choices (ticked criteria by
// id, in ticking order; the grade; the note), the assessment "Use in New Trade" stores, the quit draft
// and the automatic-opening switch's reading.

export const ASSESSMENT_KEY = 'rule_checklist_assessment';
export const AUTO_OPEN_KEY = 'auto_open_trade_checklist';
export const CHECKLIST_PROFILE_EVENT = 'quillmark-checklist-profile';

const criteriaOf = (rules) => (Array.isArray(rules?.criteria) ? rules.criteria : []);
const gradesOf = (rules) => (Array.isArray(rules?.grades) ? rules.grades : []);

/** Fresh choices for a profile's rules: nothing ticked, the first grade, no note. */
export const freshChoices = (rules) => ({ checked: [], gradeId: gradesOf(rules)[0]?.id ?? null, note: '' });

/** The grade the choices show: the chosen one while it exists, else the first. */
export function chosenGrade(rules, gradeId) {
  const grades = gradesOf(rules);
  return grades.find((g) => g.id === gradeId) ?? grades[0] ?? null;
}

/** The choices with criterion `id` ticked (appended in ticking order) or unticked. */
export function withTick(choices, id, on) {
  const rest = choices.checked.filter((c) => c !== id);
  return { ...choices, checked: on ? [...rest, id] : rest };
}

/** The ticked criteria that still exist, in ticking order. */
const tickedCriteria = (rules, checked) =>
  checked.map((id) => criteriaOf(rules).find((c) => c.id === id)).filter(Boolean);

/** "n / m criteria checked" of the header. */
export function progressText(rules, choices) {
  return `${tickedCriteria(rules, choices.checked).length} / ${criteriaOf(rules).length} criteria checked`;
}

/** The assessment "Use in New Trade" stores for the next new trade of `profileId`. */
export function buildAssessment({ profileId, rules, choices, now = new Date() }) {
  const criteria = criteriaOf(rules);
  const grade = chosenGrade(rules, choices.gradeId);
  const ticked = tickedCriteria(rules, choices.checked);
  return {
    profileId,
    gradeId: grade?.id ?? '',
    gradeName: grade?.name ?? '',
    gradeScore: grade?.score ?? '',
    checkedRuleIndexes: ticked.map((c) => criteria.indexOf(c)),
    checkedRules: ticked.map((c) => ({ id: c.id, label: c.label, detail: c.detail || '', stage: c.stage === 'exit' ? 'exit' : 'entry' })),
    criteriaCount: criteria.length,
    criteriaVersion: JSON.stringify(criteria),
    note: String(choices.note ?? '').trim(),
    savedAt: now.toISOString(),
  };
}

/** The quit draft: the ticks by criterion id, so a renamed or moved criterion keeps its tick. */
export const checklistDraft = (profileId, choices) => ({ profileId, checked: [...choices.checked], note: choices.note, grade: choices.gradeId });

/**
 * The choices a stored draft of `profileId` restores, or null for none. Older drafts held positions in the
 * criteria list; they map to the criteria now at those positions.
 */
export function choicesFromDraft(draft, { profileId, rules }) {
  if (!draft || typeof draft !== 'object' || draft.profileId !== profileId) return null;
  const criteria = criteriaOf(rules);
  const ids = (Array.isArray(draft.checked) ? draft.checked : [])
    .map((item) => (typeof item === 'number' ? criteria[item]?.id : item))
    .filter((id) => criteria.some((c) => c.id === id));
  const fresh = freshChoices(rules);
  return {
    checked: [...new Set(ids)],
    note: typeof draft.note === 'string' ? draft.note : '',
    gradeId: draft.grade && gradesOf(rules).some((g) => g.id === draft.grade) ? draft.grade : fresh.gradeId,
  };
}

/**
 * The choices once `main` sent a profile: the same profile sent again keeps what was ticked, typed and
 * chosen; another profile starts afresh.
 */
export const choicesForSentProfile = ({ shownProfileId, sentProfileId, choices, rules }) =>
  (sentProfileId === shownProfileId && choices ? choices : freshChoices(rules));

/** The switch as the disk holds it (stored text or null): absent means on. */
export const autoOpenEnabled = (storedText) => storedText !== 'false' && storedText !== '"false"';
