// A member of the profile typed a key at a time (a week's reflection). Each change is kept at once
// as a draft, a small document of its own that the host stores whole, so a kill loses nothing;
// the member itself is saved as an edit of its own path after a short pause without typing, on
// blur and before the page goes. The draft is dropped once what it holds is saved. Draft writes go one
// at a time, so on a slow disk the latest may still wait when the page goes: it is then kept where it
// outlives the page. Every window shares the one draft: a window drops it only while it holds that
// window's own keys, so keys another window typed since stay for a kill.

/** The pause after the last key before the typed member is saved. */
export const TYPED_SAVE_PAUSE_MS = 600;

/**
 * `writeDraft(entry)`, `readDraft()` and `deleteDraft()` store, read and drop the draft ({profileId, path,
 * value, window}: `windowId` names this window);
 * `writeDraftAsPageLeaves(entry)` keeps it at once where it outlives the page;
 * `save(path, value)` saves the member edit of the active profile and answers its promise;
 * `profileId()` the active profile. Answers {change(path, value), flush(), leave(), pending()}.
 */
export function createTypedMemberSave({
  writeDraft, readDraft = async () => null, deleteDraft, windowId = null, writeDraftAsPageLeaves = () => {}, save, profileId,
  log = console, pause = TYPED_SAVE_PAUSE_MS, setTimer = setTimeout, clearTimer = clearTimeout,
}) {
  async function dropOwnDraft() {
    const stored = await readDraft();
    if (stored?.window !== undefined && stored.window !== windowId) return;
    await deleteDraft();
  }

  let typed = null; // the change not handed to `save` yet
  let timer = null;
  // Draft writes and deletes reach the host one at a time, the latest wish last: `wanted` is the
  // entry to write next, or null for a delete, or undefined when nothing waits.
  let wanted;
  let drafts = null;
  let saving = Promise.resolve();
  let unsaved = null; // the latest change whose save has not answered yet

  function keepDraft(entry) {
    wanted = entry;
    drafts ??= (async () => {
      while (wanted !== undefined) {
        const next = wanted;
        wanted = undefined;
        try {
          await (next === null ? dropOwnDraft() : writeDraft(next));
        } catch (error) {
          log.warn('The typing draft could not be kept', error);
        }
      }
      drafts = null;
    })();
  }

  function change(path, value) {
    typed = { profileId: profileId(), path: [...path], value, window: windowId };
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

  /**
   * The page goes: the latest change not known saved is kept at once where it outlives the page (the next
   * start takes it in), then the save is tried as well.
   */
  function leave() {
    if (unsaved) {
      try {
        writeDraftAsPageLeaves(unsaved);
      } catch (error) {
        log.warn('The typing draft could not be kept', error);
      }
    }
    return flush();
  }

  return { change, flush, leave, pending: () => typed !== null };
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
