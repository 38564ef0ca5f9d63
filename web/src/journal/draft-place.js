// Where a window's editor draft is written while other windows edit too. `trade_draft` is the one draft of the one
// editor; a window whose editor would write over the draft another open window's editor holds there writes a
// document of its own instead (`trade_draft_` + its label + its page), so a kill of the host keeps both edits. The
// drafts such documents hold once their windows are gone are offered at the next start, one after another.
import { cleanKeySegment } from '../app/index.js';
import { DRAFT_KEY, editDraftOffer, newTradeDraftOffer } from './draft.js';

/** What every window's own draft key begins with (`trade_draft` itself does not). */
export const OWN_DRAFT_PREFIX = `${DRAFT_KEY}_`;

/**
 * The key of a window's own draft: its label, and its page's id, since a later page takes the same label (a reload,
 * the next start) and must never write over a draft the earlier one left.
 */
export const ownDraftKey = (label, pageId) => `${OWN_DRAFT_PREFIX}${cleanKeySegment(label)}_${cleanKeySegment(pageId).slice(0, 8)}`;

/** A window's own draft document: the `trade_draft` fields and the label of the window that wrote it. */
export const ownDraftDocument = (draft, label) => ({ ...draft, window: label });

/**
 * The place of this window's draft. Ports: `label()` (this window's label), `liveLabels()` (async: the labels of
 * the open windows), `ownKey()` (this window's own draft key) and `draftOnDisk()` (async: the `trade_draft`
 * document, or null). The holder is the window whose editor last wrote `trade_draft`, as far as this window heard.
 */
export function createDraftPlace({ label, liveLabels, ownKey, draftOnDisk = async () => null }) {
  let holder = null;
  let own = false;

  // `trade_draft` holds a draft of another trade than `draft` ({profileId, tradeId}) that this window did not
  // write: one the trader put off at the start, or one a closed window kept. Another trade's edit never writes
  // over it or deletes it. Not knowing what it holds counts as holding another's.
  async function holdsAnother(draft) {
    if (!draft || holder === label()) return false;
    let held;
    try {
      held = await draftOnDisk();
    } catch {
      return true;
    }
    return held !== null && typeof held === 'object' && (held.profileId !== draft.profileId || held.tradeId !== draft.tradeId);
  }

  // Not knowing which windows are open counts as the holder being open: a document of its own loses nothing.
  async function heldElsewhere() {
    if (holder === null || holder === label()) return false;
    try {
      return (await liveLabels()).includes(holder);
    } catch {
      return true;
    }
  }

  return {
    /**
     * The key the next write of `draft` ({profileId, tradeId}) goes to: this window's own once another open
     * window's editor holds `trade_draft`, or it holds a draft of another trade this window did not write.
     */
    async keyForWrite(draft = null) {
      if (!own && (await heldElsewhere() || await holdsAnother(draft))) own = true;
      return own ? ownKey() : DRAFT_KEY;
    },
    /**
     * The same without asking the host (the page is going): `trade_draft` only while this window's editor holds
     * it, its own otherwise, which writes over no one's draft (what `trade_draft` holds is not known).
     */
    keyAsPageLeaves: () => (!own && holder === label() ? DRAFT_KEY : ownKey()),
    /**
     * The key deleting the draft of the edit of `draft` ({profileId, tradeId}; null: the draft offered, whoever's
     * it is) deletes: its own, `trade_draft`, or null when `trade_draft` is another open window's or holds a draft
     * of another trade. The next edit starts on `trade_draft` again.
     */
    async keyToDelete(draft = null) {
      let key = own ? ownKey() : (await heldElsewhere()) ? null : DRAFT_KEY;
      if (key === DRAFT_KEY && await holdsAnother(draft)) key = null;
      own = false;
      if (key === DRAFT_KEY) holder = null;
      return key;
    },
    /** This window wrote `trade_draft`. */
    wrote() {
      holder = label();
    },
    /**
     * The window labelled `writer` wrote `trade_draft`. Answers whether that wrote over this editor's draft there,
     * which from now on goes to this window's own document.
     */
    heard(writer) {
      if (typeof writer !== 'string' || !writer || writer === label()) return false;
      const overwritten = !own && holder === label();
      holder = writer;
      if (overwritten) own = true;
      return overwritten;
    },
    /** A window deleted `trade_draft`. */
    released() {
      holder = null;
    },
    writesOwn: () => own,
  };
}

/**
 * The own drafts to offer, oldest first: of `entries` ({key, value}), those under the prefix that hold a trade of
 * the profile, are not `ownKey` (this page's), and were written by this window's label (an earlier page of it)
 * or by a window no longer open (`liveLabels`).
 */
export function leftDraftsToOffer(entries, { profileId, label, liveLabels, ownKey }) {
  const left = ({ key, value }) => key.startsWith(OWN_DRAFT_PREFIX) && key !== ownKey && leftDraftOffer(value, { profileId }) !== null
    && (value.window === label || !liveLabels.includes(value.window));
  return entries.filter(left).sort((a, b) => (Number(a.value.savedAt) || 0) - (Number(b.value.savedAt) || 0));
}

/** The question a left draft is offered with: the one a new trade's or a saved trade's draft gets; null when unusable. */
export function leftDraftOffer(draft, { profileId }) {
  return newTradeDraftOffer(draft, { profileId }) ?? editDraftOffer(draft, { profileId, tradeId: draft?.tradeId });
}
