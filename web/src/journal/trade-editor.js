// The trade editor: opening a new or saved trade, the form with its chips and chart slots, images
// by paste, drop and replace, links, the draft autosave and saving with the save-race check.
import { closeModal, navigate, showModal, slotMarkup as frameSlotMarkup, store, toast } from '../app/index.js';
import {
  DAYS, FREE_TEXT_MAX_CHARS, KNOWN, PERCENT_PRESETS, RESULTS, RK, R_PRESETS, SESSIONS, blankTrade, deepCopy, html,
  heldImageAsDataUrl, imageBase64, isHeldImage, isShownImage, memoizeLast, newTradeId, readTypedNumber, releaseHeldImagesExcept,
} from '../lib/index.js';
import { entryAtOnDate, tradeEntryDateTimeValue, tradeReplayPanelMarkup } from '../markets/index.js';
import {
  activeProfile, changeProfileDocument, changeSharedUiSettings, profileState, profiles, qmStore, tradeImages, WINDOW_ID,
} from '../profiles/index.js';
import { currentWindowLabel, emit, hostRunName, invokeAsPageLeaves, listWindows } from '../platform/index.js';
import {
  ANNOTATED_MAX_IMGS, ANNOTATED_SLOT_ID, NEWS_IMPACTS, SAVE_RACE_MESSAGE, addAnnotatedImage, aiImageCostWarning,
  aiImageCount, dateAdjustedMessage, emptySlot, hiddenSlotImage, gradeChipColors, isSimulatedTrade, needsOverwriteConfirm,
  normalizeAnnotatedSlot, normalizeTradeRecord, overwriteQuestion, presetChipClass, removeAnnotatedImage,
  removeSingleImage, replaceOldestAnnotatedImage, saveRaceOutcome, setSingleImage, slotAnnotations, slotImages,
  tradeIdText, tradeSaveFingerprint, withManualDate, withPickedWeekday, withRuleAssessment, withSimulationFields,
  withSlot, withSlotAnnotations,
} from '../trades/index.js';
import {
  DRAFT_KEY, DRAFT_STATUS, HELD_IMAGE_MARK, buildTradeDraft, createDraftWriter, editDraftOffer, formSnapshot, hasUnsavedChanges,
  newTradeDraftOffer, withImagesAsData, withLeftImagesFrom,
} from './draft.js';
import {
  createDraftPlace, leftDraftOffer, leftDraftsToOffer, OWN_DRAFT_PREFIX, ownDraftDocument, ownDraftKey,
} from './draft-place.js';
import { paintPreviewAnnotation } from './annotation-paint.js';
import {
  comparableTrade, holdStoredImages, rebaseMessage, rebasedEditorTrade, tradeWithoutStoredFiles, withStoredImagesAsData,
} from './editor-rebase.js';
import { compressImage } from './compress-image.js';
import { linkPickerChoices, linkedTradeChips, tradesWithSyncedLinks, withLinks } from './links.js';
import { effectiveSectionsFor } from './sections.js';
import { journalState } from './journal-state.js';
import { closeImageViewer, imageViewerOpen, openImageViewer } from './screenshot-viewer.js';

const editor = () => journalState.editor;
const redraw = () => store.update('journal');
// The trade open in the editor (or null) changes through the store, which draws the view.
// The held images (new, not stored: see lib/held-images.js) the next editor and the profile's trades do
// not show are let go whenever the editor changes: an image stored by a save is shown by its address from
// then on, one of a trade whose save failed stays with it.
function releaseUnshownImages(next) {
  const kept = new Set(tradeImages(next?.trade).filter(isHeldImage));
  for (const trade of profileState.trades || []) for (const image of tradeImages(trade)) if (isHeldImage(image)) kept.add(image);
  releaseHeldImagesExcept(kept);
}

const changeEditor = (next) => {
  store.update('journal', { editor: next });
  releaseUnshownImages(next);
};

// ---- the draft on disk (read from the host, never from the mirror) ----

async function readDraftAt(key) {
  if (!qmStore.hasInvoke()) return null;
  try {
    return (await qmStore.invoke('read_json', { key })) ?? null;
  } catch {
    return null;
  }
}

// A draft this window is still deleting (its trade was just saved) is never read back as one to offer.
export const readDraft = async () => {
  await deleting.catch(() => {});
  return readDraftAt(DRAFT_KEY);
};

/** Told to every window when one deleted the draft (see `draftReleasedElsewhere`). */
export const DRAFT_RELEASED_EVENT = 'quillmark-trade-draft-released';
/** Told to every window when one wrote the draft (see `draftHeldElsewhere`). */
export const DRAFT_HELD_EVENT = 'quillmark-trade-draft-held';

// Whether this window's draft goes to `trade_draft` or to a document of its own (see draft-place.js).
const draftPlace = createDraftPlace({
  label: currentWindowLabel,
  liveLabels: listWindows,
  ownKey: () => ownDraftKey(currentWindowLabel(), WINDOW_ID),
  draftOnDisk: async () => (qmStore.hasInvoke() ? (await qmStore.invoke('read_json', { key: DRAFT_KEY })) ?? null : null),
});

/**
 * Where this window's editor draft is written now, and the document written there: {key, value}. A draft on disk
 * outlives the page, so the images only the page holds are written as data.
 */
export async function placeTradeDraft(held) {
  const draft = await withImagesAsData(held, heldImageAsDataUrl);
  const key = await draftPlace.keyForWrite(draft);
  return { key, value: key === DRAFT_KEY ? draft : ownDraftDocument(draft, currentWindowLabel()) };
}

// The deletion running or last done: what comes after an editor closed waits for it.
let deleting = Promise.resolve();

/**
 * Deletes the draft of the edit open in the editor once no autosave is waiting or running (a late write would
 * bring it back); `offered`: the draft the trader was offered and discarded, whoever's edit it holds.
 */
export function deleteDraft({ offered = false } = {}) {
  const ed = editor();
  const edit = offered || !ed ? null : { profileId: profileState.activeProfileId, tradeId: tradeIdText(ed.trade.id) };
  deleting = removeDraft(edit);
  return deleting;
}

async function removeDraft(edit) {
  draftWriter.cancel();
  await draftWriter.idle();
  if (!qmStore.hasInvoke()) return;
  const key = await draftPlace.keyToDelete(edit);
  if (key === null) return;
  await Promise.resolve(qmStore.invoke('delete_json', { key })).catch(() => {});
  if (key === DRAFT_KEY) emit(DRAFT_RELEASED_EVENT, { window: WINDOW_ID }).catch(() => {});
}

/**
 * Another window deleted `trade_draft` (saved, closed or discarded). An unsaved edit open here whose draft goes
 * there (another window wrote over it before a document of its own was needed) writes it again, so a kill of the
 * host still finds it and "Draft saved locally" stays true.
 */
export function draftReleasedElsewhere(payload) {
  if (payload?.window === WINDOW_ID) return;
  draftPlace.released();
  const ed = editor();
  if (!ed || ed.deletedElsewhere || draftPlace.writesOwn() || !hasUnsavedChanges(ed.trade, ed.snapshot)) return;
  draftWriter.saveNow();
}

/**
 * Another window's editor wrote `trade_draft`. When that wrote over this editor's draft (the two windows began
 * at once, or that window opened after this one's last write), the draft is written again at once, to this
 * window's own document.
 */
export function draftHeldElsewhere(payload, message) {
  if (payload?.window === WINDOW_ID || !draftPlace.heard(message?.source)) return;
  const ed = editor();
  if (ed && !ed.deletedElsewhere && hasUnsavedChanges(ed.trade, ed.snapshot)) draftWriter.saveNow();
}

function showDraftStatus(text) {
  const ed = editor();
  // A trade deleted elsewhere keeps saying so until the trader chose; draft writes meanwhile do not cover it.
  if (ed?.deletedElsewhere && text !== DELETED_ELSEWHERE_STATUS) return;
  if (ed) ed.status = text;
  const el = document.getElementById('trade-draft-status');
  if (el) el.textContent = text;
}

export const draftWriter = createDraftWriter({
  capture: () => {
    const ed = editor();
    if (!ed || !profileState.activeProfileId) return null;
    return buildTradeDraft({ profileId: profileState.activeProfileId, trade: ed.trade, trades: profileState.trades });
  },
  write: async (draft) => {
    if (!qmStore.hasInvoke()) return;
    const { key, value } = await placeTradeDraft(draft);
    await qmStore.invoke('write_json', { key, value });
    lastWrittenDraft = value;
    if (key !== DRAFT_KEY) return;
    draftPlace.wrote();
    emit(DRAFT_HELD_EVENT, { window: WINDOW_ID }).catch(() => {});
  },
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle),
  onStatus: showDraftStatus,
  onResult: (ok, draft) => {
    if (editor() && tradeIdText(editor().trade.id) === draft.tradeId) showDraftStatus(ok ? DRAFT_STATUS.saved : DRAFT_STATUS.failed);
  },
});

// ---- the draft as the page goes ----

/** The tab's own storage of a draft whose write still waited when the page went. */
const LEFT_DRAFT_KEY = 'trade_draft_left';
/** Beside it, the document it was bound for: `trade_draft` or this window's own. */
const LEFT_DRAFT_PLACE_KEY = 'trade_draft_left_place';

// The draft document this window last wrote: a draft sent as the page goes takes its new images from it.
let lastWrittenDraft = null;

/**
 * The page goes (a reload, a close) while the draft waits for its pause after typing or for its write: it goes
 * to the host at once, by a request that outlives the page, with its new images as the draft this window last
 * wrote holds them (each was written to the draft on disk when it came). It is kept in the tab's own storage
 * too, naming the run, data folder and profile it came from, for a reload when the browser had no room left for
 * that request; new images go there as a mark.
 */
export function keepDraftAsPageLeaves() {
  const ed = editor();
  if (!ed || ed.deletedElsewhere || !profileState.activeProfileId || !draftWriter.isPending()) return;
  const draft = buildTradeDraft({ profileId: profileState.activeProfileId, trade: ed.trade, trades: profileState.trades });
  const marked = JSON.parse(JSON.stringify(draft, (key, value) => (isHeldImage(value) ? HELD_IMAGE_MARK : value)));
  const key = draftPlace.keyAsPageLeaves();
  const earlier = lastWrittenDraft?.profileId === draft.profileId && lastWrittenDraft?.tradeId === draft.tradeId ? lastWrittenDraft : null;
  const sent = withLeftImagesFrom(marked, earlier);
  if (qmStore.hasInvoke()) {
    invokeAsPageLeaves('write_json', { key, value: key === DRAFT_KEY ? sent : ownDraftDocument(sent, currentWindowLabel()) })
      .catch(() => {});
  }
  try {
    sessionStorage.setItem(LEFT_DRAFT_PLACE_KEY, key);
    sessionStorage.setItem(LEFT_DRAFT_KEY, JSON.stringify({ ...marked, from: draftOrigin }));
  } catch (error) {
    console.warn('The trade draft could not be kept as the page went', error);
  }
}

// The run and data folder this page works on ({run, dataFolder}), once the host told them; a draft kept in the
// tab names them, so that it is written back only where it came from.
let draftOrigin = null;

/** Learns the run and data folder of this page (at start). */
export async function learnDraftOrigin() {
  if (!qmStore.hasInvoke()) return null;
  const [run, dataFolder] = await Promise.all([hostRunName(), qmStore.invoke('get_data_dir_path', {})]);
  draftOrigin = { run, dataFolder };
  return draftOrigin;
}

function forgetDraftLeftInTab() {
  try {
    sessionStorage.removeItem(LEFT_DRAFT_KEY);
    sessionStorage.removeItem(LEFT_DRAFT_PLACE_KEY);
  } catch (error) {
    console.warn('The trade draft kept as the page went could not be let go of', error);
  }
}

/**
 * At start: a draft this tab kept as its page went becomes the draft it was bound for (`trade_draft`, or the
 * earlier page's own, offered as a draft left by a window that is gone), with its images from the one on disk.
 */
export async function takeDraftLeftInTab() {
  let left = null;
  let place = null;
  try {
    left = JSON.parse(sessionStorage.getItem(LEFT_DRAFT_KEY) ?? 'null');
    place = sessionStorage.getItem(LEFT_DRAFT_PLACE_KEY);
  } catch (error) {
    console.warn('The trade draft kept as the page went could not be read', error);
    forgetDraftLeftInTab();
  }
  if (!left || typeof left !== 'object' || !qmStore.hasInvoke()) return;
  // Written back only to the data folder it came from: another folder (another run on the same address) keeps
  // its own drafts, and this one stays in the tab for when it comes back.
  if (!isPlainObject(left.from) || typeof left.from.dataFolder !== 'string') {
    forgetDraftLeftInTab(); // kept by an earlier version, which named no folder: it is written nowhere
    return;
  }
  const here = draftOrigin ?? await learnDraftOrigin().catch(() => null);
  if (!isDraftFrom(left, here)) return;
  const kept = { ...left };
  delete kept.from;
  const key = place?.startsWith(OWN_DRAFT_PREFIX) ? place : DRAFT_KEY;
  const disk = await readDraftAt(key);
  const earlier = sameTradeDraft(disk, kept) ? disk : null;
  // Never over another trade's draft: the trader chooses which to keep.
  if (disk && !earlier && !(await keepTabDraftOver(disk))) {
    forgetDraftLeftInTab();
    return;
  }
  const draft = withLeftImagesFrom(kept, earlier);
  const value = key === DRAFT_KEY ? draft : ownDraftDocument(draft, currentWindowLabel());
  // Let go of only once written: a write refused now is tried again at the tab's next start.
  await Promise.resolve(qmStore.invoke('write_json', { key, value }))
    .then(forgetDraftLeftInTab,
      (error) => console.warn('The trade draft kept as the page went could not be written', error));
}

const sameTradeDraft = (a, b) => a !== null && typeof a === 'object' && a.profileId === b.profileId && a.tradeId === b.tradeId;

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** Whether a draft kept in the tab came from this data folder (`here`: {run, dataFolder}) and a profile listed in it. */
const isDraftFrom = (left, here) =>
  here !== null && left.from.dataFolder === here.dataFolder && profileState.profiles.some((p) => p?.id === left.profileId);

/** Answers whether the trader keeps this tab's draft over `disk`, the draft of another trade stored there. */
function keepTabDraftOver(disk) {
  return new Promise((resolve) => {
    askDraft({
      title: 'Two unsaved trade drafts',
      text: `This tab kept unsaved edits of a trade as it closed, but ${disk.isNew === true ? 'an unfinished new trade' : 'unsaved edits of another trade'} `
        + 'are stored where they would go. Only one can be kept.',
      discard: 'Keep the stored draft',
      restore: 'Keep this tab\'s draft',
    }, { onRestore: () => resolve(true), onDiscard: () => resolve(false) });
  });
}

// ---- opening and closing ----

const storedTrade = (id) => profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(id)) ?? null;
const isSavedTrade = (id) => storedTrade(id) !== null;

function openOn(trade, { snapshot, restored = false, returnTo = null }) {
  const stored = storedTrade(trade.id);
  const next = {
    trade,
    snapshot: restored ? null : snapshot ?? formSnapshot(trade),
    // What the stored trade was when the editor last took it in, and the trade as opened: a change of the stored
    // one underneath (a reload, another window) is merged field by field, a deletion is told.
    opened: restored ? null : trade,
    stored,
    wasStored: stored !== null,
    // A stored trade's images, read at once so that keeping it after a deletion elsewhere keeps them.
    readImage: stored !== null ? holdStoredImages(trade) : imageBase64,
    // The view the trade was opened from (the weekly review), which Back and Save return to.
    returnTo,
    saving: false,
    status: restored ? DRAFT_STATUS.saved : DRAFT_STATUS.idle,
    activePZ: null,
    // The profile's chart sections layout (Settings → Chart sections); the button beside them switches it for this trade.
    layout: profileState.chartLayoutMode === 'stacked' ? 'stacked' : 'tabs',
    tab: null,
  };
  changeEditor(next);
  focusEditorHeading();
}

// The control that opened the editor (a card's Edit, New trade) went with the list it stood in: the
// keyboard starts at the editor's heading, Tab going on into its fields and Shift+Tab reaching Back,
// rather than on the page body.
function focusEditorHeading() {
  const active = document.activeElement;
  if (active && active !== document.body && active.isConnected && active.closest('.trade-editor')) return;
  document.getElementById('trade-editor-title')?.focus({ preventScroll: true });
}

function newTradeRecord() {
  const trade = blankTrade(profileState);
  return normalizeTradeRecord(trade, { sections: profileState.sections });
}

function askDraft(offer, { onRestore, onDiscard }) {
  const modal = showModal(html`<h3>${offer.title}</h3><p>${offer.text}</p>
    <div class="modal-actions"><button class="btn" data-action="journalDraftDiscard">${offer.discard}</button>
    <button class="btn btn-primary" data-action="journalDraftRestore">${offer.restore}</button></div>`, 'modal-draft-recovery');
  pendingDraftChoice = { onRestore, onDiscard };
  return modal;
}

let pendingDraftChoice = null;

export function chooseDraft(restore) {
  const choice = pendingDraftChoice;
  pendingDraftChoice = null;
  closeModal();
  if (choice) (restore ? choice.onRestore : choice.onDiscard)();
}

export function restoreDraftTrade(draft, returnTo = null) {
  openOn(normalizeTradeRecord(draft.trade, { sections: profileState.sections }), { restored: true, returnTo });
  toast('Draft restored');
}

const ASSESSMENT_KEY = 'rule_checklist_assessment';

/**
 * A new trade takes the trading-rules window's stored assessment of this profile, which is then deleted; one of
 * another profile stays stored.
 */
async function withStoredAssessment(trade) {
  if (!qmStore.hasInvoke()) return trade;
  const stored = await Promise.resolve(qmStore.invoke('read_json', { key: ASSESSMENT_KEY })).catch(() => null);
  const taken = withRuleAssessment(trade, stored, { profileId: profileState.activeProfileId, nowIso: new Date().toISOString() });
  if (!taken) return trade;
  await Promise.resolve(qmStore.invoke('delete_json', { key: ASSESSMENT_KEY })).catch((error) => console.warn('The used assessment stays stored', error));
  toast('Trading Rules assessment added to this trade.');
  return taken;
}

/** Opens the editor on a new trade (after offering a new-trade draft of this profile). */
export async function openNewTrade() {
  const draft = await readDraft();
  const offer = newTradeDraftOffer(draft, { profileId: profileState.activeProfileId });
  if (offer) {
    askDraft(offer, {
      onRestore: () => restoreDraftTrade(draft),
      onDiscard: async () => {
        deleteDraft({ offered: true });
        openOn(await withStoredAssessment(newTradeRecord()), {});
      },
    });
    return;
  }
  openOn(await withStoredAssessment(newTradeRecord()), {});
}

/** Opens the editor on a saved trade (after offering a draft of edits to it); `returnTo`: the view it was opened from. */
export async function openTrade(id, { returnTo = null } = {}) {
  const saved = profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(id));
  if (!saved) return;
  const fresh = () => openOn(normalizeTradeRecord(deepCopy(saved), { sections: profileState.sections }), { returnTo });
  const draft = await readDraft();
  const offer = editDraftOffer(draft, { profileId: profileState.activeProfileId, tradeId: id });
  if (offer) {
    askDraft(offer, {
      onRestore: () => restoreDraftTrade(draft, returnTo),
      onDiscard: () => {
        deleteDraft({ offered: true });
        fresh();
      },
    });
    return;
  }
  fresh();
}

/** Opens the editor on a saved trade with its AI request box in view and focused (a card's Analyze). */
export async function openTradeForAnalysis(id) {
  await openTrade(id);
  const reveal = () => {
    const box = document.getElementById('req-prompt-input');
    if (!box) return false;
    box.scrollIntoView({ block: 'center' });
    box.focus({ preventScroll: true });
    return true;
  };
  if (editor() && !reveal()) requestAnimationFrame(reveal);
}

export function closeEditor() {
  const back = editor()?.returnTo;
  closeImageViewer();
  draftWriter.cancel();
  changeEditor(null);
  profiles.resumeHeldRefresh();
  if (back) navigate(back);
  if (leftDraftsWaiting) offerLeftDrafts().catch((error) => console.error('Draft offer failed', error));
}

// ---- drafts left in the own documents of windows that are gone ----

// The left drafts are offered once the open editor closes.
let leftDraftsWaiting = false;

const deleteDocument = (key) => Promise.resolve(qmStore.invoke('delete_json', { key }))
  .catch((error) => console.warn('A draft left by a closed window stays stored', error));

/**
 * The next draft a window that is gone left in a document of its own, or null; none while `trade_draft` holds a
 * draft of this profile, which is offered first: they wait until it is dealt with. One of another profile is
 * offered there, and an edit restored here never writes over it.
 */
async function nextLeftDraft(profileId) {
  try {
    if ((await readDraft())?.profileId === profileId) return null;
    const keys = await qmStore.invoke('list_json_flat_keys', { prefix: OWN_DRAFT_PREFIX });
    const entries = await Promise.all(keys.map(async (key) => ({ key, value: await readDraftAt(key) })));
    const label = currentWindowLabel();
    const [next = null] = leftDraftsToOffer(entries, {
      profileId, label, liveLabels: await listWindows(), ownKey: ownDraftKey(label, WINDOW_ID),
    });
    return next;
  } catch (error) {
    console.warn('The drafts left by closed windows could not be read', error);
    return null;
  }
}

/**
 * Offers the drafts windows that are gone left in documents of their own, one after another, with the question
 * a new trade's or a saved trade's draft gets; while an editor is open, once it has closed. A restored one
 * becomes this editor's draft and its document goes; a discarded one's document goes.
 */
export async function offerLeftDrafts() {
  leftDraftsWaiting = Boolean(editor());
  const profileId = profileState.activeProfileId;
  if (leftDraftsWaiting || !qmStore.hasInvoke() || !profileId) return;
  await deleting;
  const next = await nextLeftDraft(profileId);
  if (!next || editor() || profileState.activeProfileId !== profileId) return;
  askDraft(leftDraftOffer(next.value, { profileId }), {
    onRestore: async () => {
      restoreDraftTrade(next.value);
      leftDraftsWaiting = true;
      if (await draftWriter.saveNow()) await deleteDocument(next.key);
    },
    onDiscard: async () => {
      await deleteDocument(next.key);
      await offerLeftDrafts();
    },
  });
}

// ---- the stored trade changing underneath the open editor ----

let storeCheck = 0;

const sectionLabels = () => Object.fromEntries((profileState.sections || []).map((s) => [s.id, s.label]));

export const DELETED_ELSEWHERE_STATUS = 'This trade was deleted in another window';

function tellDeletedElsewhere(ed) {
  ed.deletedElsewhere = true;
  showDraftStatus(DELETED_ELSEWHERE_STATUS);
  showModal(html`<h3>Trade deleted in another window</h3><p>This trade was deleted in another window. Keep it as a new trade (its screenshots are stored again), or close it.</p>
    <div class="modal-actions"><button class="btn" data-action="closeDeletedTrade">Close</button>
    <button class="btn btn-primary" data-action="keepDeletedTradeAsNew">Keep as new trade</button></div>`);
}

/**
 * The profile changed while the editor is open: a deletion of its trade elsewhere is told (the editor then never
 * saves it back unasked), and a change of the stored trade (a reload from disk, another window's save) is taken in
 * field by field, the trader's unsaved fields kept, and the trader told which.
 */
export async function editorStoreChanged() {
  const ed = editor();
  if (!ed || ed.saving || ed.deletedElsewhere) return;
  const now = storedTrade(ed.trade.id);
  if (now === ed.stored) return;
  if (!now) {
    if (ed.wasStored) tellDeletedElsewhere(ed);
    return;
  }
  const nowText = comparableTrade(now);
  if (!ed.wasStored || nowText === comparableTrade(ed.stored) || nowText === comparableTrade(ed.trade)) {
    ed.stored = now;
    ed.wasStored = true;
    return;
  }
  const check = ++storeCheck;
  const fresh = deepCopy(now);
  await qmStore.chartImagesFromFilesForLoad([fresh], false);
  if (check !== storeCheck || editor() !== ed || ed.saving || storedTrade(ed.trade.id) !== now) return;
  const saved = normalizeTradeRecord(fresh, { sections: profileState.sections });
  const result = rebasedEditorTrade({ opened: ed.opened, edited: ed.trade, stored: saved, sectionLabels: sectionLabels() });
  Object.assign(ed, { stored: now, opened: saved, snapshot: formSnapshot(saved), trade: result.trade });
  const message = rebaseMessage(result);
  if (message) toast(message);
  if (result.kept.length) draftWriter.request({ immediate: true });
  else deleteDraft();
  redraw();
}

/**
 * "Keep as new trade" after a deletion elsewhere: a new unsaved trade whose save stores its images again (read
 * back from their addresses while the page still has them).
 */
export async function keepDeletedAsNew() {
  closeModal();
  const ed = editor();
  if (!ed?.deletedElsewhere) return;
  // A save asked for meanwhile waits for this (it would otherwise ask again what to do).
  ed.keeping = withStoredImagesAsData(ed.trade, ed.readImage);
  const kept = await ed.keeping;
  ed.keeping = null;
  if (editor() !== ed || !ed.deletedElsewhere) return;
  Object.assign(ed, {
    trade: { ...tradeWithoutStoredFiles(kept), id: newTradeId() },
    deletedElsewhere: false, wasStored: false, stored: null, opened: null, snapshot: null,
  });
  draftWriter.request({ immediate: true });
  toast('Kept as a new trade. Save it to store it and its screenshots again.');
  redraw();
}

/** "Close" after a deletion elsewhere: the editor closes and the draft of the deleted trade goes. */
export async function closeDeletedTrade() {
  closeModal();
  await deleteDraft();
  closeEditor();
}

export function cancelEdit() {
  const ed = editor();
  if (!ed) return;
  if (!hasUnsavedChanges(ed.trade, ed.snapshot)) {
    deleteDraft();
    closeEditor();
    return;
  }
  draftWriter.request({ immediate: true });
  showModal(html`<h3>Save this trade?</h3><p>You have unsaved changes on this trade. Save it now, or discard it completely.</p>
    <div class="modal-actions"><button class="btn" data-action="discardTradeEdit">Discard</button>
    <button class="btn btn-primary" data-action="saveTradeFromConfirm">Save</button></div>`);
}

export async function discardEdit() {
  closeModal();
  await deleteDraft();
  closeEditor();
}

// ---- fields ----

/** A typed field or slot note from the form: stored on the open trade at once, the draft saved after the delay. */
export function fieldTyped(target) {
  const ed = editor();
  if (!ed) return;
  if (target.dataset.field) {
    ed.trade = { ...ed.trade, [target.dataset.field]: target.value };
    if (target.dataset.figure) showFigureProblem(target);
  } else if (target.dataset.slotNote) {
    const key = target.dataset.slotNote;
    ed.trade = withSlot(ed.trade, key, { ...ed.trade.charts[key], note: target.value });
  } else return;
  draftWriter.request();
}

function changed(trade) {
  editor().trade = trade;
  draftWriter.request({ immediate: true });
  redraw();
}

export function pickField(field, value) {
  const ed = editor();
  if (!ed) return;
  const current = ed.trade[field];
  const next = field === 'setupGradeId' && current === value ? '' : value;
  if (ed.customFields?.[field]) ed.customFields = { ...ed.customFields, [field]: false };
  changed({ ...ed.trade, [field]: next });
}

export function pickDay(day) {
  const ed = editor();
  if (!ed) return;
  const { trade, moved } = withPickedWeekday(ed.trade, day, { isNew: !isSavedTrade(ed.trade.id) });
  if (moved) toast(dateAdjustedMessage(day, trade.date));
  changed(trade);
}

export function setDate(value) {
  const ed = editor();
  if (!ed || !value) return;
  const trade = withManualDate(ed.trade, value);
  // The replay's entry time moves to the new date and keeps its clock time.
  const entryAt = isSimulatedTrade(trade) ? null : entryAtOnDate(tradeEntryDateTimeValue(ed.trade), trade.date);
  ed.trade = entryAt ? withReplayEntry(trade, entryAt) : trade;
  draftWriter.request({ immediate: true });
  // The date field answers after each finished part of a typed date: a redraw would take its focus mid-date,
  // so only what follows the date is brought up to date in place.
  showDateFollowers(document, ed.trade);
}

function showDateFollowers(root, trade) {
  for (const dayChip of root.querySelectorAll('[data-action="pickTradeDay"]')) {
    const on = dayChip.dataset.value === trade.day;
    dayChip.classList.toggle('on', on);
    dayChip.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  const entry = root.getElementById('trade-replay-entry');
  if (entry) entry.value = tradeEntryDateTimeValue(trade);
}

const withReplayEntry = (trade, entryAt) => ({ ...trade, replay: { ...(trade.replay ?? {}), entryAt, timeZone: 'America/New_York' } });

/** The replay's New York entry time: stored on the open trade, the draft saved at once. */
export function setReplayEntry(value) {
  const ed = editor();
  if (!ed) return;
  ed.trade = withReplayEntry(ed.trade, String(value ?? ''));
  draftWriter.request({ immediate: true });
}

export function toggleLayout() {
  const ed = editor();
  if (!ed) return;
  ed.layout = ed.layout === 'tabs' ? 'stacked' : 'tabs';
  redraw();
}

export function switchTab(id) {
  const ed = editor();
  if (!ed) return;
  ed.tab = id;
  redraw();
}

// ---- images ----

export function activateZone(key) {
  const ed = editor();
  if (!ed) return;
  ed.activePZ = key;
  toast('Zone active — press Ctrl+V now');
  redraw();
}

let pendingOverwrite = null;

function applyImage(key, src, replace) {
  const ed = editor();
  const slot = ed.trade.charts?.[key];
  let next;
  if (key === ANNOTATED_SLOT_ID) {
    const result = replace ? replaceOldestAnnotatedImage(slot, src) : addAnnotatedImage(slot, src);
    toast(result.message);
    if (!result.added) return;
    next = result.slot;
  } else {
    next = setSingleImage(slot, src);
    toast('Screenshot added! ✓');
  }
  changed(withSlot(ed.trade, key, next));
}

/** The trade open in the editor, or null. */
export const editorTrade = () => editor()?.trade ?? null;

/** `trade` with the images only the page holds as data, for what outlives the page (a quit's recovery copy). */
export async function tradeWithHeldImagesAsData(trade) {
  return (await withImagesAsData({ trade }, heldImageAsDataUrl)).trade;
}

/**
 * Puts a captured image into an empty single-image slot of the open trade without requesting a draft write (a
 * batch writes the draft once when it ends); answers whether it was put. With `draw` false the form is not drawn
 * again: a batch draws it once when it ends (`redrawEditor`), since every drawing of the whole form with its images
 * holds the window's main loop for tens of milliseconds.
 */
export function setCapturedImage(key, src, { draw = true } = {}) {
  const ed = editor();
  const slot = ed?.trade.charts?.[key];
  if (!slot || key === ANNOTATED_SLOT_ID || slot.img) return false;
  ed.trade = withSlot(ed.trade, key, setSingleImage(slot, src));
  if (draw) redraw();
  return true;
}

/** Draws the editor's form again (after captures put without drawing). */
export const redrawEditor = () => redraw();

/** Stores entry-candle evidence on the open trade; a trade's visual memory, when it has one, is marked stale. */
export function setEntryEvidence(evidence) {
  const ed = editor();
  if (!ed) return false;
  const next = { ...ed.trade, entryEvidence: evidence };
  if (next.visualMemory && typeof next.visualMemory === 'object') {
    next.visualMemory = { ...next.visualMemory, stale: true, staleReason: 'Entry-candle evidence was replaced.' };
  }
  ed.trade = next;
  redraw();
  return true;
}

/**
 * Sets `fields` on the open trade when it is the trade `id` (work done beside the editor, such as evidence built
 * in the background, reaches the form); with `saved`, they are stored already and count as saved. Answers whether
 * it was open.
 */
export function updateEditorTrade(id, fields, { saved = false } = {}) {
  const ed = editor();
  if (!ed || tradeIdText(ed.trade.id) !== tradeIdText(id)) return false;
  ed.trade = { ...ed.trade, ...fields };
  // Fields already stored (an AI answer filed into the trade) join what the editor counts as saved.
  if (saved) {
    if (ed.opened) ed.opened = { ...ed.opened, ...fields };
    if (typeof ed.snapshot === 'string') ed.snapshot = formSnapshot({ ...JSON.parse(ed.snapshot), ...fields });
  }
  redraw();
  return true;
}

/** Writes the open trade's draft now; resolves once no write waits or runs. */
export function saveEditorDraft() {
  draftWriter.request({ immediate: true });
  return draftWriter.idle();
}

/** Puts an image into a slot, asking first when it would replace one. */
export function putImage(key, src) {
  const ed = editor();
  if (!ed || !ed.trade.charts?.[key]) return;
  if (needsOverwriteConfirm(key, ed.trade.charts[key])) {
    const question = overwriteQuestion(key);
    pendingOverwrite = { key, src };
    showModal(html`<h3>${question.title}</h3><p>${question.text}</p>
      <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
      <button class="btn btn-primary" data-action="confirmImageOverwrite">${question.confirm}</button></div>`);
    return;
  }
  applyImage(key, src, false);
}

export function confirmOverwrite() {
  const pending = pendingOverwrite;
  pendingOverwrite = null;
  closeModal();
  if (pending && editor()) applyImage(pending.key, pending.src, true);
}

export function removeImage(key, index) {
  const ed = editor();
  if (!ed) return;
  const slot = ed.trade.charts?.[key];
  const next = key === ANNOTATED_SLOT_ID ? removeAnnotatedImage(slot, Number(index)) : removeSingleImage(slot);
  toast('Screenshot removed');
  changed(withSlot(ed.trade, key, next));
}

/** A pasted image (a Blob): into the chosen slot, or a new trade's first section when no editor is open. */
export async function imagePasted(image) {
  // The viewer covers the editor: an image pasted meanwhile would move the gallery under its drawings.
  if (imageViewerOpen()) return;
  let ed = editor();
  if (!ed) {
    if (!profileState.activeProfileId || !profileState.sections.length) return;
    await openNewTrade();
    ed = editor();
    if (!ed) return;
    ed.activePZ = profileState.sections[0].id;
  }
  if (!ed.activePZ) {
    toast('Click a chart section first, then Ctrl+V');
    return;
  }
  putImage(ed.activePZ, await compressImage(image));
}

// ---- the screenshot viewer and its drawings ----

// The viewer's tools share their styles with the replay chart's drawing tools (its trend line serves the line tool).
const DRAWING_DEFAULTS_SCOPE = 'reference';
const REPLAY_TOOL_OF = { line: 'trendline' };

const drawingDefaults = {
  get: (type) => profileState.sharedUiSettings?.replayDrawingDefaultsByScope?.[DRAWING_DEFAULTS_SCOPE]?.[REPLAY_TOOL_OF[type] ?? type] ?? {},
  set: (type, style) => {
    const ui = profileState.sharedUiSettings;
    const all = ui?.replayDrawingDefaultsByScope;
    if (!all) return;
    const scope = all[DRAWING_DEFAULTS_SCOPE] ?? {};
    const tool = REPLAY_TOOL_OF[type] ?? type;
    const next = { ...all, [DRAWING_DEFAULTS_SCOPE]: { ...scope, [tool]: { ...(scope[tool] ?? {}), ...style } } };
    Promise.resolve(changeSharedUiSettings({ ...ui, replayDrawingDefaultsByScope: next }))
      .catch((error) => console.warn('Drawing defaults not saved', error));
  },
};

/**
 * Stores the drawings of one image of the open trade: the gallery image is found again by its source, so a
 * drawing never lands on another image; the draft is saved at once and the thumbnails' overlays repainted.
 */
export function setChartAnnotations(key, src, list) {
  const ed = editor();
  const slot = ed?.trade.charts?.[key];
  if (!slot) return;
  const index = key === ANNOTATED_SLOT_ID ? slotImages(slot, key).indexOf(src) : null;
  if (index === -1 || (index === null && slot.img !== src)) return;
  ed.trade = withSlot(ed.trade, key, withSlotAnnotations(slot, key, index, list));
  draftWriter.request({ immediate: true });
  paintFormOverlays(document);
}

/** Opens the viewer on one image of a slot (`index` of the gallery, or none for a single-image slot). */
export function openSlotViewer(key, index) {
  const ed = editor();
  const slot = ed?.trade.charts?.[key];
  if (!slot) return;
  const at = key === ANNOTATED_SLOT_ID ? Number(index) : null;
  const src = slotImages(slot, key)[at ?? 0];
  if (!src) return;
  // While drawing, only the thumbnails' overlays are painted again; once the viewer closes on a changed drawing the
  // form is drawn anew, so what reads the slot's drawings (the AI panel's verdict on its chart facts) is current.
  let drawn = false;
  openImageViewer({
    src: shownImage(src),
    annotations: slotAnnotations(slot, key, at),
    onChange: (list) => {
      drawn = true;
      setChartAnnotations(key, src, list);
    },
    onClose: () => {
      if (drawn && editor()) redraw();
    },
    defaults: drawingDefaults,
  });
}

/** Paints each thumbnail's drawings over it (once the image is loaded). */
export function paintFormOverlays(root) {
  const ed = editor();
  if (!ed) return;
  for (const canvas of root.querySelectorAll('canvas.shot-overlay')) {
    const image = canvas.previousElementSibling;
    const key = canvas.dataset.overlaySlot;
    const index = canvas.dataset.overlayIndex === undefined ? null : Number(canvas.dataset.overlayIndex);
    const list = slotAnnotations(ed.trade.charts?.[key], key, index);
    const paint = () => {
      canvas.width = image.clientWidth;
      canvas.height = image.clientHeight;
      const ctx = canvas.getContext('2d');
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      for (const a of list) paintPreviewAnnotation(ctx, a, canvas.width, canvas.height);
      canvas.dataset.count = String(list.length);
    };
    if (image.complete && image.naturalWidth) paint();
    else image.addEventListener('load', paint, { once: true });
  }
}

// ---- links ----

let linkPicks = null;

export function openLinkPicker() {
  const ed = editor();
  if (!ed) return;
  const { choices, emptyText } = linkPickerChoices(profileState.trades, ed.trade);
  linkPicks = new Set(choices.filter((c) => c.selected).map((c) => c.id));
  const rows = choices.map((c) => html`<label class="link-pick"><input type="checkbox" data-change-action="toggleLinkPick" data-trade-id="${c.id}"${c.selected ? html` checked` : ''}> ${c.pair} (${c.date})</label>`);
  showModal(html`<h3>Link trades</h3>${emptyText ? html`<p>${emptyText}</p>` : rows}
    <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="confirmLinkPicker">Save links</button></div>`);
}

export function toggleLinkPick(id, checked) {
  if (!linkPicks) return;
  if (checked) linkPicks.add(id);
  else linkPicks.delete(id);
}

// A saved trade is stored again with its links (and the other trades' links follow), so the form
// then holds nothing unsaved; a new trade's links reach the other trades when it is saved.
async function saveLinks(trade) {
  const ed = editor();
  ed.trade = trade;
  if (isSavedTrade(trade.id)) {
    changeProfileDocument({ trades: tradesWithSyncedLinks(profileState.trades, trade).trades });
    ed.stored = storedTrade(trade.id);
    const saved = await profiles.save().then(() => true, () => false);
    if (saved && ed.trade === trade) ed.snapshot = formSnapshot(trade);
  }
  redraw();
}

export async function confirmLinkPicker() {
  const ed = editor();
  closeModal();
  if (!ed || !linkPicks) return;
  await saveLinks(withLinks(ed.trade, [...linkPicks]));
  linkPicks = null;
  toast('Links saved!');
}

export async function unlink(id) {
  const ed = editor();
  if (!ed) return;
  await saveLinks(withLinks(ed.trade, (ed.trade.linkedIds || []).filter((l) => tradeIdText(l) !== tradeIdText(id))));
}

let pendingJump = null;

/** Opens a linked trade; from an unsaved new trade it asks first. */
export async function jumpToLinked(id) {
  const ed = editor();
  if (!ed) return;
  if (!isSavedTrade(ed.trade.id)) {
    pendingJump = id;
    showModal(html`<h3>Leave this new trade?</h3><p>This trade is not saved yet. Opening the linked trade discards it.</p>
      <div class="modal-actions"><button class="btn" data-action="closeModal">Keep editing</button>
      <button class="btn btn-danger" data-action="confirmLinkedJump">Discard</button></div>`);
    return;
  }
  await saveLinks(ed.trade);
  changeEditor(null);
  await openTrade(id);
}

export async function confirmLinkedJump() {
  const id = pendingJump;
  pendingJump = null;
  closeModal();
  if (!id) return;
  await deleteDraft();
  changeEditor(null);
  await openTrade(id);
}

// ---- saving ----

export async function saveTrade() {
  await editor()?.keeping;
  const ed = editor();
  if (!ed || ed.saving) return;
  if (ed.wasStored && !isSavedTrade(ed.trade.id)) {
    tellDeletedElsewhere(ed);
    return;
  }
  const isNew = !isSavedTrade(ed.trade.id);
  const typed = withSimulationFields({ ...ed.trade, pair: String(ed.trade.pair || '').trim().toUpperCase() });
  if (!typed.pair) {
    toast('Please enter a pair or symbol');
    return;
  }
  const unread = unreadFigure(typed);
  if (unread) {
    toast(`${unread.label}: ${unread.problem}`);
    document.getElementById(`custom-${unread.field}`)?.focus();
    return;
  }
  // A trade not stored yet holds no stored file (a draft of a trade deleted since may name removed ones).
  const trade = isNew ? tradeWithoutStoredFiles(typed) : typed;
  ed.trade = trade;
  const fingerprint = tradeSaveFingerprint(trade);
  ed.saving = true;
  draftWriter.cancel();
  showDraftStatus('Saving trade…');
  // The trade and the trades whose links follow it are saved as entry edits, not the whole profile.
  const pairChanged = isNew && !isSimulatedTrade(trade) && activeProfile()?.type !== 'backtest' && profileState.lastJournalPair !== trade.pair;
  const members = pairChanged ? ['lastJournalPair'] : [];
  const { trades, changed } = tradesWithSyncedLinks(profileState.trades, deepCopy(trade));
  changeProfileDocument({ trades, ...(pairChanged ? { lastJournalPair: trade.pair } : {}) });
  ed.stored = storedTrade(trade.id);
  ed.wasStored = true;
  try {
    await profiles.saveEdits(changed, members);
  } catch {
    ed.saving = false;
    showDraftStatus('Trade not saved — keep this window open and retry');
    toast('Trade was not saved. Your editor and draft were kept.');
    return;
  }
  ed.saving = false;
  if (editor() !== ed || saveRaceOutcome(fingerprint, ed.trade) !== 'saved') {
    toast(SAVE_RACE_MESSAGE);
    if (editor() === ed) showDraftStatus(DRAFT_STATUS.pending);
    return;
  }
  // The answer comes as soon as the write is confirmed; the draft's cleanup and the list drawn again follow
  // once it is on screen. The cleanup starts now, while the editor still names the edit it drops.
  deleteDraft();
  toast('Trade saved! ✓');
  await afterPaint();
  if (editor() === ed) closeEditor();
}

// Resolves once the browser has painted what is on screen now (at once in a hidden page, which paints nothing).
const afterPaint = () => new Promise((resolve) => {
  if (document.visibilityState === 'hidden') resolve();
  else requestAnimationFrame(() => setTimeout(resolve, 0));
});

export function saveFromConfirm() {
  closeModal();
  return saveTrade();
}

// ---- the form ----

const chip = (action, field, value, on, cls = '', label = value, title = '') =>
  html`<button type="button" class="chip${on ? ' on' : ''}${cls ? ` ${cls}` : ''}" aria-pressed="${on ? 'true' : 'false'}" data-action="${action}" data-field="${field}" data-value="${value}"${title ? html` title="${title}"` : ''}>${label}</button>`;

const NEWS_HINTS = ['High-impact / red-folder news', 'Medium-high impact', 'Medium impact', 'Low-impact news', 'No relevant news'];

const TYPED_FIGURES = [{ field: 'rMultiple', label: 'R-Multiple result' }, { field: 'percentGain', label: 'Percent Account Gain/Loss' }];

// The first R or percent text of a manual trade, among the fields the form shows, whose number the journal
// could not read for sure: saving it would count another number than the trader meant, or none.
function unreadFigure(trade) {
  if (isSimulatedTrade(trade)) return null;
  return TYPED_FIGURES.filter(({ field }) => profileState.extraFields[field])
    .map((figure) => ({ ...figure, problem: readTypedNumber(trade[figure.field]).problem }))
    .find((figure) => figure.problem) ?? null;
}

// The line under a custom figure says, while it is typed, what the journal could not read in it.
function showFigureProblem(input) {
  const problem = readTypedNumber(input.value).problem;
  input.setAttribute('aria-invalid', problem ? 'true' : 'false');
  const line = document.getElementById(`${input.id}-problem`);
  if (line) line.textContent = problem;
}

// Presets and "Custom": a value no preset names, or "Custom" just picked, shows the free-text field.
function presetRow(field, presets, trade, hint, label) {
  const value = trade[field] || '';
  const custom = Boolean(editor().customFields?.[field]) || (Boolean(value) && !presets.includes(value));
  const problem = custom ? readTypedNumber(value).problem : '';
  return html`${presets.map((p) => chip('pickTradeField', field, p, !custom && value === p, presetChipClass(p)))}
    ${chip('pickCustomTradeValue', field, 'Custom', custom)}
    ${custom ? html`<input class="inp inp-sm" id="custom-${field}" data-field="${field}" data-figure="${field}" maxlength="${FREE_TEXT_MAX_CHARS}" placeholder="${hint}" value="${value}" aria-label="${label}, custom value" aria-describedby="custom-${field}-problem" aria-invalid="${problem ? 'true' : 'false'}">
      <span class="field-problem" id="custom-${field}-problem">${problem}</span>` : ''}`;
}

/** "Custom" on the R or percent row: the value is cleared until text is typed into the field it reveals. */
export function pickCustomValue(field) {
  const ed = editor();
  if (!ed) return;
  ed.customFields = { ...ed.customFields, [field]: true };
  changed({ ...ed.trade, [field]: '' });
  document.getElementById(`custom-${field}`)?.focus();
}

function gradeMarkup(trade) {
  const grades = profileState.tradingRules?.grades;
  if (!profileState.extraFields.setupGrade || !Array.isArray(grades) || !grades.length) return '';
  const chips = grades.map((g) => {
    const colors = gradeChipColors(g.color);
    const on = trade.setupGradeId === g.id;
    // The grade's own colour fills every chip, so the picked one carries a ring and a check mark.
    return html`<button type="button" class="chip grade${on ? ' on' : ''}" aria-pressed="${on ? 'true' : 'false'}" style="background:${colors.background};color:${colors.ink}" data-action="pickTradeField" data-field="setupGradeId" data-value="${g.id}">${on ? '✓ ' : ''}${g.name}</button>`;
  });
  const criteria = profileState.tradingRules?.criteria?.length ?? 0;
  const note = trade.setupGradeId
    ? trade.ruleAssessment ? `${trade.ruleAssessment.checkedRuleIndexes?.length ?? 0} / ${criteria} criteria checked in Trading Rules` : 'Manual trader grade'
    : '';
  return html`<div class="fld"><label>Setup grade ${frameSlotMarkup('editor:grade')}</label><div class="chips">${chips}</div>${note ? html`<div class="hint">${note}</div>` : ''}</div>`;
}

// The pair field's suggestions: the known instruments, the profile's pairs as stored in capitals, then as typed.
// Kept while the trade list stays the same: each redraw of the form would read every trade again.
const pairSuggestions = memoizeLast((trades) => {
  const typed = trades.map((t) => t?.pair).filter((pair) => typeof pair === 'string' && pair);
  return [...new Set([...KNOWN, ...typed.map((pair) => pair.trim().toUpperCase()).filter(Boolean), ...typed])];
});

/** Why a simulated trade's result, direction, R-multiple and percent are shown but not offered for editing. */
export const SIMULATED_FACTS_TEXT = 'Result, direction, R-multiple and percent come from the simulated execution and cannot be edited.';

// A fact of a simulated execution, shown as it was recorded.
const executionFact = (label, value) => html`<div class="fld"><label>${label}</label><div class="execution-fact" data-execution-fact>${value || '—'}</div></div>`;

function infoMarkup(trade) {
  const extra = profileState.extraFields;
  const simulated = isSimulatedTrade(trade);
  const journal = activeProfile()?.type !== 'backtest' && !simulated;
  const pairs = pairSuggestions(profileState.trades);
  return html`<section class="ed-sec"><h3>Trade info</h3>
  <div class="fld" id="f-pair"><label for="trade-pair">Pair / Symbol</label><input id="trade-pair" class="inp" data-field="pair" maxlength="${FREE_TEXT_MAX_CHARS}" list="trade-pair-list" value="${trade.pair}" autocomplete="off">
    <datalist id="trade-pair-list">${pairs.map((p) => html`<option value="${p}"></option>`)}</datalist></div>
  <div class="fld"><label for="trade-date">Date</label><input id="trade-date" type="date" class="inp" value="${trade.date}" data-change-action="setTradeDate"></div>
  ${simulated ? executionFact('Result', trade.result) : html`<div class="fld"><label>Result</label><div class="chips chip-grp">${RESULTS.map((r) => chip('pickTradeField', 'result', r, trade.result === r, RK[r]))}</div></div>`}
  <div class="fld"><label>Day of the week</label><div class="chips chip-grp">${DAYS.map((d) => chip('pickTradeDay', 'day', d, trade.day === d))}</div></div>
  ${simulated ? executionFact('Direction', trade.direction) : html`<div class="fld"><label>Direction</label><div class="chips chip-grp" id="direction-chip-grp">${['Long', 'Short'].map((d) => chip('pickTradeField', 'direction', d, trade.direction === d))}</div></div>`}
  ${extra.session ? html`<div class="fld"><label>Trading Session</label><div class="chips chip-grp" id="session-chip-grp">${SESSIONS.map((s) => chip('pickTradeField', 'session', s, trade.session === s))}</div></div>` : ''}
  ${extra.rMultiple && simulated ? executionFact('R-Multiple result', trade.rMultiple) : ''}
  ${extra.rMultiple && !simulated ? html`<div class="fld"><label>R-Multiple result</label><div class="chips chip-grp" id="rmult-chip-grp">${presetRow('rMultiple', R_PRESETS, trade, 'e.g. +1.5R, 0R, -2.3R', 'R-Multiple result')}</div></div>` : ''}
  ${extra.percentGain && simulated ? executionFact('Percent Account Gain/Loss', trade.percentGain) : ''}
  ${extra.percentGain && !simulated ? html`<div class="fld"><label>Percent Account Gain/Loss</label><div class="chips chip-grp" id="pct-chip-grp">${presetRow('percentGain', PERCENT_PRESETS, trade, 'e.g. +4.2%, -0.8%', 'Percent Account Gain/Loss')}</div></div>` : ''}
  ${simulated ? html`<p class="hint" data-simulated-facts>${SIMULATED_FACTS_TEXT}</p>` : ''}
  ${extra.newsImpact && journal ? html`<div class="fld"><label>News impact</label><div class="chips">${NEWS_IMPACTS.map((n, i) => chip('pickTradeField', 'newsImpact', n, trade.newsImpact === n, '', n, NEWS_HINTS[i]))}</div></div>` : ''}
  ${gradeMarkup(trade)}
  </section>`;
}

function linksMarkup(trade) {
  const chips = linkedTradeChips(profileState.trades, trade).map((c) => html`<span class="link-chip"><button type="button" class="btn btn-sm" data-action="jumpToLinkedTrade" data-trade-id="${c.id}">${c.pair} (${c.date})</button><button type="button" class="btn btn-sm" title="Unlink" aria-label="Unlink" data-action="unlinkTrade" data-trade-id="${c.id}">×</button></span>`);
  return html`<section class="ed-sec"><h3>Linked Trades</h3><div class="chips">${chips}</div>
    <button type="button" class="btn btn-sm" data-action="openLinkPicker">Link another trade</button></section>`;
}

const textArea = (field, label, value, id = `trade-${field}`) =>
  html`<div class="fld"><label for="${id}">${label}</label><textarea class="inp" rows="3" id="${id}" data-field="${field}" maxlength="${FREE_TEXT_MAX_CHARS}">${value || ''}</textarea></div>`;

const shownImage = (src) => (isShownImage(src) ? src : '');

// An image of a slot with the canvas its drawings are painted on; a click opens the viewer.
const thumbnail = (key, index, src, label) => html`<div class="shot-frame" data-action="openSlotViewer" data-slot="${key}"${index === null ? '' : html` data-index="${index}"`}>
  <img alt="${label}" src="${shownImage(src)}"><canvas class="shot-overlay" data-overlay-slot="${key}"${index === null ? '' : html` data-overlay-index="${index}"`}></canvas></div>`;

// The zone is a button (reached by Tab, chosen by Enter or Space, then Ctrl+V) with a file picker beside it.
function dropZone(key, active, hint, label) {
  return html`<div class="pz-row"><button type="button" class="pz${active ? ' active' : ''}" aria-pressed="${active ? 'true' : 'false'}" data-action="activateZone" data-slot="${key}" data-drop-slot="${key}">Click here, then <b>Ctrl+V</b><span class="hint">${hint}</span></button>
    <label class="btn btn-sm pz-file">Choose image…<input type="file" accept="image/*" class="visually-hidden" aria-label="Choose an image for ${label}" data-change-action="pickSlotImageFile" data-slot="${key}"></label></div>`;
}

/** An image chosen in a slot's file picker: compressed and put into that slot like a pasted one. */
export async function pickSlotImageFile(key, file) {
  if (!file?.type?.startsWith('image/')) return;
  putImage(key, await compressImage(file));
}

function slotMarkup(section, trade, ed) {
  const key = section.id;
  const slot = trade.charts?.[key] || emptySlot(section);
  const tag = section.recommended ? html` <span class="tag">RECOMMENDED</span>` : '';
  if (key === ANNOTATED_SLOT_ID) {
    const gallery = normalizeAnnotatedSlot(slot);
    const n = gallery.imgs.length;
    const imgs = gallery.imgs.map((src, i) => html`<div class="shot">${thumbnail(key, i, src, `Screenshot ${i + 1}`)}<button type="button" class="btn btn-sm" data-action="openSlotViewer" data-slot="${key}" data-index="${i}">Zoom</button><button type="button" class="btn btn-sm" data-action="removeSlotImage" data-slot="${key}" data-index="${i}">Delete</button></div>`);
    // The whole gallery takes drops, a full one too: putting an image there asks to replace the oldest, as a paste does.
    return html`<div class="slot" data-slot-id="${key}" data-drop-slot="${key}"><div class="slot-h">${section.label}${tag} <span class="hint">${n}/${ANNOTATED_MAX_IMGS} images</span></div>
      <div class="gallery">${imgs}</div>
      ${n < ANNOTATED_MAX_IMGS ? dropZone(key, ed.activePZ === key, `Or drag & drop image — up to ${ANNOTATED_MAX_IMGS} total`, section.label) : html`<div class="hint">Maximum of 5 images reached — delete one to add another</div>`}
      <textarea class="inp reflection-textarea" rows="2" data-slot-note="${key}" maxlength="${FREE_TEXT_MAX_CHARS}" placeholder="Notes" aria-label="${section.label} notes">${gallery.note}</textarea>
      ${n ? html`<label class="ai-check-row"><input type="checkbox" data-change-action="toggleSlotAi" data-slot="${key}"${gallery.aiInclude ? html` checked` : ''}> Include all ${n} ${n === 1 ? 'image' : 'images'} in AI analysis</label>` : ''}</div>`;
  }
  const filled = Boolean(slot.img) && !hiddenSlotImage(trade, key, slot);
  return html`<div class="slot" data-slot-id="${key}" data-drop-slot="${key}"><div class="slot-h">${section.label}${tag} ${frameSlotMarkup('editor:slot', key)}</div>
    ${filled
    ? html`<div class="shot">${thumbnail(key, null, slot.img, section.label)}<button type="button" class="btn btn-sm" data-action="openSlotViewer" data-slot="${key}">Zoom</button><button type="button" class="btn btn-sm" data-action="removeSlotImage" data-slot="${key}">Delete</button></div>`
    : dropZone(key, ed.activePZ === key, 'Or drag & drop image', section.label)}
    <textarea class="inp reflection-textarea" rows="2" data-slot-note="${key}" maxlength="${FREE_TEXT_MAX_CHARS}" placeholder="Notes" aria-label="${section.label} notes">${slot.note || ''}</textarea>
    ${filled ? html`<label class="ai-check-row"><input type="checkbox" data-change-action="toggleSlotAi" data-slot="${key}"${slot.aiInclude ? html` checked` : ''}> Include this image in AI analysis</label>` : ''}</div>`;
}

export function toggleSlotAi(key, checked) {
  const ed = editor();
  if (!ed?.trade.charts?.[key]) return;
  changed(withSlot(ed.trade, key, { ...ed.trade.charts[key], aiInclude: checked }));
}

function chartsMarkup(trade, ed) {
  const sections = effectiveSectionsFor(trade, profileState.sections, profileState.removedSectionLabels);
  const simulated = isSimulatedTrade(trade);
  const top = sections.filter((s) => s.id === 'executed' || s.id === ANNOTATED_SLOT_ID);
  const rest = simulated ? [] : sections.filter((s) => s.id !== 'executed' && s.id !== ANNOTATED_SLOT_ID);
  const toggle = html`<button type="button" class="btn btn-sm" data-action="toggleChartLayout">${ed.layout === 'tabs' ? 'Stacked layout' : 'Tabbed layout'}</button>`;
  let others;
  if (ed.layout === 'tabs' && rest.length) {
    const current = rest.find((s) => s.id === ed.tab) || rest[0];
    const tabs = rest.map((s) => {
      const count = (trade.charts?.[s.id]?.img ? 1 : 0);
      return html`<button type="button" class="tab${s.id === current.id ? ' active' : ''}" data-action="switchChartTab" data-tab="${s.id}">${s.label} <small>${count ? 'image' : 'empty'}</small></button>`;
    });
    others = html`<div class="chart-tabs">${tabs}</div>${slotMarkup(current, trade, ed)}`;
  } else {
    others = rest.map((s) => slotMarkup(s, trade, ed));
  }
  const aiCount = aiImageCount(trade, profileState.trades);
  const replay = tradeReplayPanelMarkup(trade, { cache: store.get('marketData')?.cache ?? [] });
  return html`<section class="ed-sec"><h3>Charts ${toggle} ${frameSlotMarkup('editor:charts')}</h3>${replay}${top.map((s) => slotMarkup(s, trade, ed))}${others}
    ${aiCount >= 2 ? html`<div class="warn">${aiImageCostWarning(aiCount)}</div>` : ''}</section>`;
}

/** The editor form for the open trade. */
export function editorMarkup() {
  const ed = editor();
  const trade = ed.trade;
  return html`<div class="trade-editor" data-trade-id="${tradeIdText(trade.id)}">
  <div class="ed-top"><button type="button" class="btn" data-action="cancelTradeEdit">Back</button><h2 id="trade-editor-title" tabindex="-1">${trade.pair || 'New trade'}</h2></div>
  ${frameSlotMarkup('editor:top', trade)}
  ${infoMarkup(trade)}
  ${linksMarkup(trade)}
  <section class="ed-sec"><h3>Analysis &amp; mindset</h3>
    ${textArea('mainConf', 'Main confluence', trade.mainConf, 'f-main')}${textArea('niceConf', 'Nice-to-have confluence', trade.niceConf)}
    ${textArea('emotion', 'Emotion during trade', trade.emotion, 'f-emo')}${textArea('lessons', 'Lessons learned', trade.lessons, 'f-les')}</section>
  ${chartsMarkup(trade, ed)}
  ${frameSlotMarkup('editor:panels', trade)}
  <div class="save-bar"><span id="trade-draft-status" class="hint">${ed.status}</span>
    <button type="button" class="btn" data-action="cancelTradeEdit">Cancel</button>
    <button type="button" class="btn btn-primary" data-action="saveTrade">Save trade</button></div>
</div>`;
}
