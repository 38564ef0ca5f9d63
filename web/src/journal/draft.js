// The editor draft: the `trade_draft` document, which offer a stored draft gets, unsaved-change detection, and
// the autosave writer. The writer never blocks typing: requests are debounced, one write is in flight at a
// time, and the state written is always the latest (captured when its write starts).
import { tradeIdText } from '../trades/index.js';

export const DRAFT_KEY = 'trade_draft';
export const DRAFT_DELAY_MS = 800;
export const DRAFT_STATUS = {
  idle: 'Draft auto-saves locally on this device',
  saving: 'Saving draft…',
  pending: 'Draft changes pending…',
  saved: 'Draft saved locally',
  failed: 'Could not save draft',
};

/** The draft document of the trade open in the editor. */
export function buildTradeDraft({ profileId, trade, trades, now = Date.now() }) {
  const id = tradeIdText(trade.id);
  return {
    profileId,
    isNew: !(trades || []).some((t) => tradeIdText(t?.id) === id),
    tradeId: id,
    trade: structuredClone(trade),
    savedAt: now,
  };
}

/** What stands in a draft kept as the page goes for a new image whose bytes only the page held. */
export const HELD_IMAGE_MARK = 'held-image:';

/**
 * A draft kept as the page went, with each new image (`HELD_IMAGE_MARK`) taken from the same place in
 * `earlier` (the draft on disk, which got every new image at once as data), or emptied when that holds none.
 */
export function withLeftImagesFrom(value, earlier) {
  if (value === HELD_IMAGE_MARK) return typeof earlier === 'string' && earlier.startsWith('data:') ? earlier : '';
  const at = (key) => (earlier !== null && typeof earlier === 'object' ? earlier[key] : undefined);
  if (Array.isArray(value)) return value.map((item, index) => withLeftImagesFrom(item, at(index)));
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, withLeftImagesFrom(item, at(key))]));
}

const usable = (draft, profileId) =>
  draft !== null && typeof draft === 'object' && draft.profileId === profileId && draft.trade && typeof draft.trade === 'object';

/** The question when a new trade is opened while a new-trade draft of the profile exists, else null. */
export function newTradeDraftOffer(draft, { profileId }) {
  if (!usable(draft, profileId) || draft.isNew !== true) return null;
  return {
    title: 'Restore unsaved trade?',
    text: 'You have an unfinished new trade from a previous session. Would you like to continue where you left off, or start fresh?',
    discard: 'Start Fresh',
    restore: 'Restore Draft',
  };
}

/** The question when a saved trade is opened while a draft of edits to it exists, else null. */
export function editDraftOffer(draft, { profileId, tradeId }) {
  if (!usable(draft, profileId) || draft.isNew === true || tradeIdText(draft.tradeId) !== tradeIdText(tradeId)) return null;
  return {
    title: 'Restore unsaved edits?',
    text: 'You have unsaved edits on this trade from a previous session. Would you like to continue where you left off, or load the last saved version?',
    discard: 'Load Saved Version',
    restore: 'Restore Draft',
  };
}

/** The start-up offer: once per profile, with no editor open, for a draft of the active profile; else null. */
export function startupDraftOffer(draft, { profileId, editorOpen, offeredProfileId }) {
  if (editorOpen || offeredProfileId === profileId || !usable(draft, profileId)) return null;
  const isNew = draft.isNew === true;
  return {
    title: 'Unfinished trade found',
    text: `${isNew
      ? 'Quillmark safely saved an unfinished new trade from your last session.'
      : 'Quillmark safely saved unsaved changes to one of your trades.'} Would you like to continue?`,
    later: 'Not now',
    discard: isNew ? 'Discard draft' : 'Use saved version',
    restore: 'Continue draft',
  };
}

/** The JSON text the editor compares against; a restored draft has no snapshot (null). */
export const formSnapshot = (trade) => JSON.stringify(trade ?? null);

/** Whether the gathered trade differs from the snapshot taken when the editor opened; no snapshot counts as changed. */
export const hasUnsavedChanges = (trade, snapshot) => snapshot === null || snapshot === undefined || formSnapshot(trade) !== snapshot;

/**
 * The autosave writer. `capture()` answers the draft to write now (null when no editor is open); `write(draft)`
 * stores it and answers a promise; `onResult(ok, draft)` and `onStatus(text)` report; `setTimer(fn, ms)` and
 * `clearTimer(handle)` are the timers (the page passes setTimeout and clearTimeout).
 */
export function createDraftWriter({ capture, write, setTimer, clearTimer, delayMs = DRAFT_DELAY_MS, onStatus = () => {}, onResult = () => {} }) {
  let timer = null;
  let inFlight = null; // promise of the write running now
  let pending = null; // {draft, waiters}: the latest state waiting for the running write
  let idleWaiters = [];

  const settleIdle = () => {
    if (inFlight || pending || timer !== null) return;
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const resolve of waiters) resolve();
  };

  function pump() {
    if (inFlight || !pending) return;
    const { draft, waiters } = pending;
    pending = null;
    inFlight = Promise.resolve()
      .then(() => write(draft))
      .then(() => true, () => false)
      .then((ok) => {
        inFlight = null;
        onResult(ok, draft);
        for (const resolve of waiters) resolve(ok);
        pump();
        settleIdle();
      });
  }

  /** Captures the current state and queues its write; answers whether it (or a later state) was written. */
  function saveNow() {
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
    const draft = capture();
    if (!draft) {
      settleIdle();
      return Promise.resolve(false);
    }
    onStatus(DRAFT_STATUS.saving);
    return new Promise((resolve) => {
      // A newer state replaces one still waiting: its waiters hear the outcome of the newer write.
      pending = { draft, waiters: [...(pending?.waiters || []), resolve] };
      pump();
    });
  }

  /** A change in the form: immediate for chips, slots and grades, after the delay for typing. */
  function request({ immediate = false } = {}) {
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (immediate) return saveNow();
    onStatus(DRAFT_STATUS.pending);
    timer = setTimer(() => {
      timer = null;
      saveNow();
    }, delayMs);
    return Promise.resolve(true);
  }

  /** Drops a waiting delayed save (the trade is being saved or closed); a running write still finishes. */
  function cancel() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    settleIdle();
  }

  /** Resolves once no write runs or waits (what deleting the draft waits for). */
  const idle = () => new Promise((resolve) => {
    idleWaiters.push(resolve);
    settleIdle();
  });

  /** Writes a delayed save at once, then waits until everything is written. */
  async function flush() {
    if (timer !== null) await saveNow();
    await idle();
  }

  return { request, saveNow, cancel, idle, flush, isPending: () => timer !== null || Boolean(pending) || Boolean(inFlight) };
}

/**
 * The draft with every image of its trade passed through `asData(image)` (async): the editor's held images
 * (Blobs the page shows by address) become data URLs, since a draft on disk outlives the page. The draft
 * given is not changed.
 */
export async function withImagesAsData(draft, asData) {
  const trade = { ...draft.trade };
  if (trade.entryEvidence && typeof trade.entryEvidence === 'object') {
    trade.entryEvidence = { ...trade.entryEvidence, image: await asData(trade.entryEvidence.image) };
  }
  if (trade.charts && typeof trade.charts === 'object') {
    const charts = {};
    for (const [key, slot] of Object.entries(trade.charts)) {
      if (!slot || typeof slot !== 'object') {
        charts[key] = slot;
        continue;
      }
      const copy = { ...slot };
      if ('img' in copy) copy.img = await asData(copy.img);
      if (Array.isArray(copy.imgs)) copy.imgs = await Promise.all(copy.imgs.map(asData));
      charts[key] = copy;
    }
    trade.charts = charts;
  }
  return { ...draft, trade };
}
