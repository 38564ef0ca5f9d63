// The unsaved content of a profile creator, kept in this computer's web storage until the profile
// is created or the trader discards it. Opening the creator restores the saved draft; typing saves
// it after a short pause (so keystrokes never wait for storage), changes and clicks save it at
// once after the action ran, and so do unloading the window and closing the dialog any other way.
// Cancel and Escape ask in place "Discard this draft?" when the content differs from how the
// dialog opened; the backdrop does not close a creator.
import { closeModal, toast } from '../../app/index.js';
import { controlAgain, html, setMarkup } from '../../lib/index.js';
import { draftChanged, draftSnapshot, profileDraftKey, readDraft } from '../setup/index.js';

/** Typing pauses this long before the draft is written. */
export const DRAFT_SAVE_DELAY_MS = 400;
// Drafts belong to the account signed in on this computer; the journal has one local account.
const DRAFT_ACCOUNT = 'local';
const SAVE_FAILED = 'Draft could not be saved locally. Keep this panel open.';
const FIELDS = 'input[id], select[id], textarea[id]';

function webStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The saved draft of a creator kind ("backtest" or "journal"), or null. */
export function loadCreationDraft(kind) {
  try {
    return readDraft(webStorage()?.getItem(profileDraftKey(DRAFT_ACCOUNT, kind)));
  } catch {
    return null;
  }
}

function removeCreationDraft(kind) {
  try {
    webStorage()?.removeItem(profileDraftKey(DRAFT_ACCOUNT, kind));
  } catch (error) {
    console.error('Profile draft could not be removed', error);
  }
}

const fieldValues = (modal) => Object.fromEntries([...modal.querySelectorAll(FIELDS)]
  .map((el) => [el.id, el.type === 'checkbox' ? el.checked : el.value]));

function fillFields(modal, fields) {
  for (const el of modal.querySelectorAll(FIELDS)) {
    if (el.disabled || !Object.hasOwn(fields, el.id)) continue;
    if (el.type === 'checkbox') el.checked = fields[el.id] === true;
    else el.value = String(fields[el.id]);
  }
}

let active = null; // the protected dialog: {kind, modal, extra, opening, timer, complete, listeners}

const snapshotOf = (dialog) => draftSnapshot(fieldValues(dialog.modal), dialog.extra());

function saveNow(dialog) {
  clearTimeout(dialog.timer);
  dialog.timer = null;
  if (dialog.complete) return;
  try {
    const storage = webStorage();
    if (!storage) throw new Error('web storage unavailable');
    storage.setItem(profileDraftKey(DRAFT_ACCOUNT, dialog.kind), JSON.stringify(snapshotOf(dialog)));
  } catch (error) {
    console.error('Profile draft could not be saved', error);
    toast(SAVE_FAILED);
  }
}

function saveSoon(dialog) {
  if (dialog.complete) return;
  clearTimeout(dialog.timer);
  dialog.timer = setTimeout(() => saveNow(dialog), DRAFT_SAVE_DELAY_MS);
}

// Ends the protection without saving again (created, discarded or closed unchanged).
function finish(dialog) {
  clearTimeout(dialog.timer);
  dialog.complete = true;
  dialog.listeners.abort();
  if (active === dialog) active = null;
}

/**
 * Protects the open creator dialog `modal` as the draft of `kind`. `extra` reads the dialog's draft
 * object; `restore(extra)` puts a saved one back (and draws the dialog again) before the saved field
 * values fill the enabled fields; `refresh` runs afterwards so derived texts follow the fields.
 */
export function protectCreation(kind, modal, { extra = () => null, restore = () => {}, refresh = () => {} } = {}) {
  if (active) finish(active);
  const dialog = {
    kind, modal, extra, complete: false, timer: null, listeners: new AbortController(),
  };
  dialog.opening = snapshotOf(dialog);
  const saved = loadCreationDraft(kind);
  if (saved) {
    restore(saved.extra);
    fillFields(modal, saved.fields);
    refresh();
  }
  active = dialog;
  const { signal } = dialog.listeners;
  modal.addEventListener('input', () => saveSoon(dialog), { signal });
  // After the action the event triggers has drawn the dialog again.
  for (const type of ['change', 'click']) modal.addEventListener(type, () => setTimeout(() => saveNow(dialog)), { signal });
  modal.addEventListener('click', (event) => {
    if (event.target === modal) event.stopImmediatePropagation();
  }, { capture: true, signal });
  modal.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.defaultPrevented) {
      event.preventDefault();
      requestCreationClose();
    }
  }, { signal });
  globalThis.addEventListener('pagehide', () => saveNow(dialog), { signal });
  modal._onClose = () => {
    if (!dialog.complete) saveNow(dialog);
    finish(dialog);
  };
}

/** The profile was created: the open creator's draft is deleted and no longer saved. */
export function completeCreationDraft() {
  const dialog = active;
  if (!dialog) return;
  finish(dialog);
  removeCreationDraft(dialog.kind);
}

// The question takes the keyboard; answered "Continue editing", it gives it back to the control that had it
// when it was asked (or the one drawn in its place), else to the dialog.
function discardPanel(dialog, show) {
  const box = dialog.modal.querySelector('.modal-box');
  const asked = box?.querySelector('.draft-discard');
  asked?.remove();
  for (const buttons of box?.querySelectorAll(':scope > .modal-btns') ?? []) buttons.hidden = show;
  if (!show || !box) {
    if (asked) (controlAgain(dialog.focusBeforeQuestion) ?? box)?.focus();
    return;
  }
  dialog.focusBeforeQuestion = box.contains(document.activeElement) ? document.activeElement : null;
  const panel = document.createElement('div');
  panel.className = 'draft-discard';
  panel.setAttribute('role', 'alertdialog');
  setMarkup(panel, html`<strong>Discard this draft?</strong>
<p class="modal-note">Your profile has not been created yet.</p>
<div class="modal-btns"><button class="btn" data-action="continueCreationDraft">Continue editing</button>
<button class="btn btn-danger" data-action="discardCreationDraft">Discard</button></div>`);
  box.append(panel);
  panel.querySelector('button')?.focus();
}

/**
 * Cancel or Escape in a protected creator: asks before dropping changed content, else closes. Asked again
 * while the question shows (Escape), it takes the answer that loses nothing: "Continue editing".
 */
export function requestCreationClose() {
  const dialog = active;
  if (!dialog) {
    closeModal();
    return;
  }
  if (dialog.modal.querySelector('.draft-discard')) {
    discardPanel(dialog, false);
    return;
  }
  if (draftChanged(dialog.opening, snapshotOf(dialog))) {
    saveNow(dialog);
    discardPanel(dialog, true);
    return;
  }
  discardCreationDraft();
}

export const continueCreationDraft = () => {
  if (active) discardPanel(active, false);
};

/** "Discard": the draft is deleted and the dialog closes. */
export function discardCreationDraft() {
  completeCreationDraft();
  closeModal();
}

export const creationDraftActions = {
  closeCreationDraft: () => requestCreationClose(),
  continueCreationDraft: () => continueCreationDraft(),
  discardCreationDraft: () => discardCreationDraft(),
};
