// The quit recovery copy: its store key, the record a window writes when it cannot save, and the
// check a stored copy passes before the start-up review offers it.

export const QUILLMARK_QUIT_RECOVERY = 'quit_recovery_';
export const RECOVERY_RECORD_VERSION = 1;

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The characters a key segment keeps: ASCII letters, digits, "_" and "-". */
export const cleanKeySegment = (text) => String(text ?? '').replace(/[^A-Za-z0-9_-]/g, '');

/** The store key of a window's recovery copy for one quit attempt ("ab.c_1", "main" → "quit_recovery_abc_1_main"). */
export const quitRecoveryKey = (requestId, label) =>
  `${QUILLMARK_QUIT_RECOVERY}${cleanKeySegment(requestId)}_${cleanKeySegment(label)}`;

/**
 * The recovery copy of a window, members in their stored order. `snapshot` is the profile
 * document of the window's state (null without an active profile); everything is deep-copied.
 */
export function buildQuitRecoveryRecord({ now = Date.now(), profileId = null, baseline = null, snapshot = null, rulesDraft = null, draft = null, label }) {
  return {
    version: RECOVERY_RECORD_VERSION,
    createdAt: new Date(now).toISOString(),
    profileId: profileId ?? null,
    baseline: baseline ? structuredClone(baseline) : null,
    snapshot: profileId && snapshot ? structuredClone(snapshot) : null,
    rulesDraft: rulesDraft ? structuredClone(rulesDraft) : null,
    draft: draft ? structuredClone(draft) : null,
    label,
  };
}

const objectOrNull = (v) => v === null || v === undefined || isPlainObject(v);

/**
 * Whether a stored document is a recovery copy the review can work with. Answers {record} or
 * {error}; a copy that fails is never applied, only shown for review.
 */
export function validateQuitRecoveryRecord(value) {
  if (!isPlainObject(value)) return { error: 'The recovery copy is not a document.' };
  if (value.version !== RECOVERY_RECORD_VERSION) return { error: 'The recovery copy has an unknown version.' };
  if (typeof value.createdAt !== 'string') return { error: 'The recovery copy has no creation time.' };
  if (value.profileId !== null && value.profileId !== undefined && typeof value.profileId !== 'string') {
    return { error: 'The recovery copy names its profile wrongly.' };
  }
  for (const member of ['baseline', 'snapshot', 'rulesDraft', 'draft']) {
    if (!objectOrNull(value[member])) return { error: `The recovery copy's ${member} is damaged.` };
  }
  if (value.snapshot && !Array.isArray(value.snapshot.trades)) return { error: "The recovery copy's trades are damaged." };
  if (value.resolved !== undefined && value.resolved !== true) return { error: 'The recovery copy has a damaged resolved mark.' };
  return { record: value };
}

/** The copy as written back once applied. */
export const resolvedRecord = (record) => ({ ...record, resolved: true });
