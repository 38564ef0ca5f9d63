// The start-up review of quit recovery copies: which copies are offered, the merge that recovers a
// copy's safe changes into its profile, and the runner that applies one copy through the
// profile's write queue.
import { mergeProfileSaveSnapshots } from '../profiles/index.js';
import { buildTradeDraft, DRAFT_KEY } from '../journal/index.js';
import { tradeIdText } from '../trades/index.js';
import { QUILLMARK_QUIT_RECOVERY, resolvedRecord, validateQuitRecoveryRecord } from '../app/index.js';
import { RULES_WINDOW_QUIT_DRAFT_KEY } from '../companion/index.js';

export const REVIEW_HEADING = 'Saved sessions available for recovery';
export const REVIEW_TEXT = 'Recovery copies are kept separate from your journal. Nothing is imported automatically.';
export const RECOVER_BUTTON = 'Recover safe changes';
export const REVIEW_LATER_BUTTON = 'Review later';
export const NEEDS_REVIEW_HEADING = 'Recovery needs review';
export const NEEDS_REVIEW_TEXT = 'The separate recovery copy remains available. Competing changes have not been overwritten.';
export const PROFILE_UNAVAILABLE_TEXT = 'The original profile is unavailable. The recovery copy has been retained.';
export const DRAFT_CONFLICT_TEXT = 'Another trade draft exists. The recovery draft has been retained.';
export const RECOVERY_APPLIED_TEXT = 'Recovery applied without adding duplicate trades.';
export const REVIEW_DELAY_MS = 1500;

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A line of the review: the window's label (or "Window") and when the copy was written. */
export const recoveryLineText = (record) => `${record?.label || 'Window'} · ${record?.createdAt ?? ''}`;

/**
 * The copies the review offers, from the stored documents [{key, value}]: missing and resolved
 * ones are left out. Each is 'recoverable', 'needs-review' (damaged: shown, never applied, with
 * its `error`) or 'orphan' (its profile is gone: it can only be discarded).
 */
export function classifyRecoveryCopies(entries, { profileIds }) {
  const known = new Set(profileIds);
  const offered = [];
  for (const { key, value } of entries) {
    if (!key.startsWith(QUILLMARK_QUIT_RECOVERY) || value === null || value === undefined) continue;
    if (isPlainObject(value) && value.resolved === true) continue;
    const { record, error } = validateQuitRecoveryRecord(value);
    if (error) offered.push({ key, record: value, status: 'needs-review', error });
    else if (record.profileId && !known.has(record.profileId)) offered.push({ key, record, status: 'orphan', error: PROFILE_UNAVAILABLE_TEXT });
    else offered.push({ key, record, status: 'recoverable' });
  }
  return offered;
}

const executionIdOf = (trade) => {
  const id = trade?.simulation?.executionId;
  return id === undefined || id === null || id === '' ? '' : String(id);
};

/** Keeps, in order, each trade with an id not seen before and an execution id (when it has one) not seen before. */
export function deduplicateRecoveryTrades(trades) {
  const ids = new Set();
  const executions = new Set();
  const kept = [];
  for (const trade of trades || []) {
    const id = tradeIdText(trade?.id);
    const execution = executionIdOf(trade);
    if (!id || ids.has(id) || (execution && executions.has(execution))) continue;
    ids.add(id);
    if (execution) executions.add(execution);
    kept.push(trade);
  }
  return kept;
}

// The first trade of each id, in order.
const byId = (trades) => new Map(deduplicateRecoveryTrades(trades).map((t) => [tradeIdText(t.id), t]));

/**
 * Trades merged one by one over their common base: a trade changed on one side only takes that
 * change, one deleted on one side and unchanged on the other goes, and a trade changed on both
 * sides differently throws. The current order is kept; new trades of the copy follow in its order.
 */
function mergeTrades(base, current, proposed) {
  const [b, c, p] = [byId(base), byId(current), byId(proposed)];
  const merged = [];
  for (const [id, trade] of c) {
    const merge = mergeProfileSaveSnapshots(b.get(id), trade, p.has(id) || !b.has(id) ? p.get(id) ?? trade : undefined);
    if (merge !== undefined) merged.push(merge);
  }
  for (const [id, trade] of p) {
    if (c.has(id)) continue;
    // Deleted in the profile since the copy's base: kept deleted unless the copy changed it.
    if (b.has(id)) mergeProfileSaveSnapshots(b.get(id), undefined, trade);
    else merged.push(trade);
  }
  return merged;
}

/**
 * What recovering a copy writes: the profile document merged from the copy's baseline, the
 * profile as it is now and the copy's snapshot, with repeated trades left out. Answers
 * {document, addedTradeIds, skippedTradeIds (the copy's trades that are not written: repeated ids
 * or execution ids, or deleted elsewhere meanwhile)}; throws when the changes clash.
 */
export function planRecoveryMerge({ baseline, current, snapshot }) {
  const rest = (doc) => {
    const copy = { ...doc };
    delete copy.trades;
    return copy;
  };
  const document = mergeProfileSaveSnapshots(rest(baseline), rest(current), rest(snapshot));
  const currentIds = new Set((current.trades || []).map((t) => tradeIdText(t?.id)));
  const currentExecutions = new Set((current.trades || []).map(executionIdOf).filter(Boolean));
  const merged = mergeTrades(baseline.trades, current.trades, snapshot.trades);
  // A copy's trade already in the profile under another id (the same simulated execution) is not added again.
  const candidates = merged.filter((t) => currentIds.has(tradeIdText(t?.id)) || !currentExecutions.has(executionIdOf(t)) || !executionIdOf(t));
  const trades = deduplicateRecoveryTrades(candidates);
  const kept = new Set(trades);
  const addedTradeIds = trades.map((t) => tradeIdText(t.id)).filter((id) => !currentIds.has(id));
  const skippedTradeIds = (snapshot.trades || []).filter((t) => !kept.has(t) && !currentIds.has(tradeIdText(t?.id))).map((t) => tradeIdText(t?.id));
  return { document: { trades, ...document }, addedTradeIds, skippedTradeIds };
}

/**
 * Applies one offered copy. Ports: `writeProfile(profileId, change, missingText)` (the profile
 * service's write from disk: in the profile's write queue, after its recovery barrier, `change`
 * gets the document read fresh and answers the one to store; a save by another window in between
 * is merged or refused as a conflict; fails with `missingText` when the profile has no document),
 * `readJson(key)`, `writeJson(key, value)` (flat documents, nothing expected), `now`. Answers {ok,
 * message, profileId} or {ok: false, heading, error, text}; on failure nothing is marked resolved.
 */
export async function recoverQuitRecoveryCopy({ key, record }, { writeProfile, readJson, writeJson, now = Date.now }) {
  try {
    let written = null;
    if (record.profileId && record.snapshot && record.baseline) {
      const merge = (current) => planRecoveryMerge({ baseline: record.baseline, current, snapshot: record.snapshot }).document;
      await writeProfile(record.profileId, merge, PROFILE_UNAVAILABLE_TEXT);
      written = record.profileId;
    }
    if (record.draft) {
      const existing = await readJson(DRAFT_KEY);
      const draftId = tradeIdText(record.draft.id);
      if (isPlainObject(existing) && (existing.profileId !== record.profileId || tradeIdText(existing.tradeId) !== draftId)) {
        throw new Error(DRAFT_CONFLICT_TEXT);
      }
      await writeJson(DRAFT_KEY, buildTradeDraft({ profileId: record.profileId, trade: record.draft, trades: record.snapshot?.trades, now: now() }));
    }
    if (record.rulesDraft) await writeJson(RULES_WINDOW_QUIT_DRAFT_KEY, record.rulesDraft);
    await writeJson(key, resolvedRecord(record));
    return { ok: true, message: RECOVERY_APPLIED_TEXT, profileId: written };
  } catch (error) {
    return { ok: false, heading: NEEDS_REVIEW_HEADING, error: String(error?.message ?? error), text: NEEDS_REVIEW_TEXT };
  }
}

/** Discards a copy whose profile is gone; any other copy is kept. */
export async function discardOrphanCopy(entry, { deleteJson }) {
  if (entry.status !== 'orphan') throw new Error('Only a recovery copy whose profile is gone can be discarded.');
  await deleteJson(entry.key);
}

/** The recovery copies the review reads: every flat document whose key begins with the prefix. */
export async function readRecoveryCopies({ listFlatKeys, readJson }) {
  const keys = await listFlatKeys(QUILLMARK_QUIT_RECOVERY);
  const entries = [];
  for (const key of keys) entries.push({ key, value: await readJson(key) });
  return entries;
}
