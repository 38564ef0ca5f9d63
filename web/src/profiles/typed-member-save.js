// A member of the profile typed a key at a time (a week's reflection). Each change is kept at once
// as a draft, a small document of its own that the host stores whole, so a kill loses nothing;
// the member itself is saved as an edit of its own path after a short pause without typing, on
// blur and before the page goes. The draft is dropped once what it holds is saved.
//
// Draft writes go one at a time, so when the page goes the newest may still wait behind an older
// one in flight. Leaving therefore writes what is not known saved as a second draft, sent at once
// and outliving the page; each draft carries a sequence number, and the next start takes the newer.

/** The pause after the last key before the typed member is saved. */
export const TYPED_SAVE_PAUSE_MS = 600;

// Increasing across the pages of one machine's clock, so a reloaded page's drafts come after the old one's.
let lastSeq = 0;
const nextSeq = () => {
  lastSeq = Math.max(Date.now(), lastSeq + 1);
  return lastSeq;
};

/**
 * `writeDraft(entry)` and `deleteDraft()` store and drop the draft ({profileId, path, value, seq});
 * `writeLeavingDraft(entry)` stores the draft written as the page goes; `save(path, value)` saves
 * the member edit of the active profile and answers its promise; `profileId()` the active profile.
 * Answers {change(path, value), flush(), leave(), pending()}.
 */
export function createTypedMemberSave({
  writeDraft, deleteDraft, writeLeavingDraft = async () => {}, save, profileId, log = console, pause = TYPED_SAVE_PAUSE_MS,
  setTimer = setTimeout, clearTimer = clearTimeout,
}) {
  let typed = null; // the change not handed to `save` yet
  let unsaved = null; // the newest change not known to be saved
  let timer = null;
  // Draft writes and deletes reach the host one at a time, the latest wish last: `wanted` is the
  // entry to write next, or null for a delete, or undefined when nothing waits.
  let wanted;
  let drafts = null;
  let saving = Promise.resolve();

  function keepDraft(entry) {
    wanted = entry;
    drafts ??= (async () => {
      while (wanted !== undefined) {
        const next = wanted;
        wanted = undefined;
        try {
          await (next === null ? deleteDraft() : writeDraft(next));
        } catch (error) {
          log.warn('The typing draft could not be kept', error);
        }
      }
      drafts = null;
    })();
  }

  function change(path, value) {
    typed = { profileId: profileId(), path: [...path], value, seq: nextSeq() };
    unsaved = typed;
    keepDraft(typed);
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => flush(), pause);
  }

  /** Saves what was typed now; the draft goes once it is saved and nothing newer was typed. */
  function flush() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    const entry = typed;
    if (!entry) return saving;
    typed = null;
    // Typed in a profile no longer shown: its draft stays and comes back when that profile does.
    if (entry.profileId !== profileId()) return saving;
    saving = saving.then(() => save(entry.path, entry.value)).then(
      () => {
        if (unsaved === entry) unsaved = null;
        if (!typed) keepDraft(null);
      },
      () => {}, // the save told the trader; the draft stays
    );
    return saving;
  }

  /** The page goes: what is not known saved is written as the leaving draft now, and its save is tried. */
  function leave() {
    if (unsaved) {
      const warn = (error) => log.warn('The typing draft could not be kept', error);
      try {
        writeLeavingDraft(unsaved).catch(warn);
      } catch (error) {
        warn(error);
      }
    }
    return flush();
  }

  return { change, flush, leave, pending: () => typed !== null };
}

/** Of the drafts read at start (any may be missing or unreadable), the one typed last. */
export function newestDraft(...drafts) {
  const seqOf = (draft) => (Number.isFinite(draft?.seq) ? draft.seq : 0);
  return drafts.filter((draft) => draft && typeof draft === 'object').reduce((newest, draft) => (newest === null || seqOf(draft) > seqOf(newest) ? draft : newest), null);
}

/**
 * The draft a kill left for the active profile whose value the loaded state does not hold, or
 * null. `valueAt(path)` answers the state's value at a path.
 */
export function draftToRestore(draft, activeProfileId, valueAt) {
  if (!draft || typeof draft !== 'object' || draft.profileId !== activeProfileId || !Array.isArray(draft.path)) return null;
  if (!draft.path.length || !draft.path.every((segment) => typeof segment === 'string')) return null;
  return JSON.stringify(valueAt(draft.path)) === JSON.stringify(draft.value) ? null : draft;
}
