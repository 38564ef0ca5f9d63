// The start-up review in `main`: the recovery copies that are not resolved yet, each with
// "Recover safe changes" (and "Discard" when its profile is gone), and the dialogs of the outcome.
import { closeModal, isMainWindow, render, showModal, toast } from '../app/index.js';
import { html } from '../lib/index.js';
import { hasHost, invoke } from '../platform/index.js';
import { profileState, profiles } from '../profiles/index.js';
import {
  RECOVER_BUTTON, REVIEW_HEADING, REVIEW_LATER_BUTTON, REVIEW_TEXT, classifyRecoveryCopies, discardOrphanCopy,
  readRecoveryCopies, recoverQuitRecoveryCopy, recoveryLineText,
} from './recovery-review.js';

export const DISCARD_BUTTON = 'Discard';

/** The copies the last review listed (`quillmarkQuitRecoveryRecords`): {key, record, status, error}. */
let offered = [];

const readJson = (key) => invoke('read_json', { key });
const writeJson = (key, value) => invoke('write_json', { key, value, expected: null });

const lineMarkup = (entry, index) => html`<div class="recovery-line" data-recovery-key="${entry.key}">
<span>${recoveryLineText(entry.record)}</span>
${entry.status === 'needs-review' || entry.status === 'orphan' ? html`<div class="modal-note">${entry.error}</div>` : ''}
<div class="modal-actions">
${entry.status === 'needs-review' ? '' : html`<button class="btn btn-sm btn-primary" data-index="${index}" data-action="recoverQuillmarkQuitRecord">${RECOVER_BUTTON}</button>`}
${entry.status === 'orphan' ? html`<button class="btn btn-sm btn-danger" data-index="${index}" data-action="discardQuitRecoveryCopy">${DISCARD_BUTTON}</button>` : ''}
</div></div>`;

function showReview() {
  if (!offered.length) {
    closeModal();
    return;
  }
  showModal(html`<h3>${REVIEW_HEADING}</h3><p>${REVIEW_TEXT}</p>${offered.map(lineMarkup)}
<div class="modal-actions"><button class="btn" data-action="closeModal">${REVIEW_LATER_BUTTON}</button></div>`, true);
}

/** Lists the unresolved recovery copies in a dialog (`reviewQuillmarkQuitRecovery`); nothing in a secondary window. */
export async function reviewQuillmarkQuitRecovery() {
  if (!isMainWindow() || !hasHost()) return;
  const entries = await readRecoveryCopies({
    listFlatKeys: (prefix) => invoke('list_json_flat_keys', { prefix }),
    // A copy that cannot be read is listed as damaged, never skipped silently.
    readJson: (key) => readJson(key).catch((error) => String(error)),
  });
  offered = classifyRecoveryCopies(entries, { profileIds: profileState.profiles.map((p) => p?.id).filter(Boolean) });
  // Without copies the review shows nothing (and leaves any other dialog alone).
  if (offered.length) showReview();
}

const recoveryPorts = {
  writeProfile: (profileId, change, missingText) => profiles.writeProfileFromDisk(profileId, change, missingText),
  readJson,
  writeJson,
};

/** Applies the listed copy at `index` (`recoverQuillmarkQuitRecord`); a failure keeps it and says why. */
export async function recoverQuillmarkQuitRecord(index) {
  const entry = offered[index];
  if (!entry || entry.status === 'needs-review') return;
  const outcome = await recoverQuitRecoveryCopy(entry, recoveryPorts);
  if (!outcome.ok) {
    showModal(html`<h3>${outcome.heading}</h3><p>${outcome.error}</p><p class="modal-note">${outcome.text}</p>
<div class="modal-actions"><button class="btn" data-action="closeModal">Close</button></div>`);
    return;
  }
  offered = offered.filter((other) => other !== entry);
  closeModal();
  toast(outcome.message);
  // The profile service already gave the window the written profile.
  if (outcome.profileId && outcome.profileId === profileState.activeProfileId) render();
}

/** Discards the listed copy at `index` whose profile is gone, and shows the rest of the review. */
export async function discardQuitRecoveryCopy(index) {
  const entry = offered[index];
  if (!entry) return;
  try {
    await discardOrphanCopy(entry, { deleteJson: (key) => invoke('delete_json', { key }) });
  } catch (error) {
    toast(String(error?.message ?? error));
    return;
  }
  offered = offered.filter((other) => other !== entry);
  showReview();
}
