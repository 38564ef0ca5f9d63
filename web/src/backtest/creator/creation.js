// Creating a backtest profile from the creator: the checks, the profile document, its windowed
// download status, the "Preparing <name>" dialog with one row per market, the hand-over once the
// first market covers its initial window, and cancelling a creation (which removes everything
// the profile owns but keeps the shared candle cache).
import { bus, closeModal, navigate, showModal, toast } from '../../app/index.js';
import { hasHost, invoke } from '../../platform/index.js';
import {
  discardProfile, newProfileDocument, profiles, profileStorageKey, qmStore, selectProfileAndEnter,
} from '../../profiles/index.js';
import { html } from '../../lib/index.js';
import {
  backtestDownloadKey, createdBacktestFields, creationError, creationRowText, isConversionDownload, latestUsableDay, stagedDownloadName,
  windowedStatusFor,
} from '../setup/index.js';
import { completeCreationDraft } from './creation-draft.js';
import { creatorForm, showCreatorError } from './creator-dialog.js';
import {
  downloadBusy, downloadQueue, forgetDownloadStatus, markCreationCancelled, saveDownloadStatus, setCreationCleanup, statusWritesSettled,
} from './download-service.js';
import { CLEANUP_FAILED_TEXT, removeCancelledProfile } from './cancelled-cleanup.js';

let creation = null; // {id, name, status} while the preparation dialog is open

export const creationOpen = () => creation !== null;

function preparationMarkup() {
  const { name, status, cancelling } = creation;
  const first = status.priority.filter((s) => !isConversionDownload(status, s)).slice(0, 2).join(' and ');
  return html`<h3>Preparing ${name}</h3>
<p class="modal-note">Preparing ${first} first. The first chart opens when its initial window is ready; remaining markets continue in the background.</p>
<div class="bt-prep-rows">${status.symbols.map((s) => html`<div class="bt-prep-row"><strong>${stagedDownloadName(status, s)}</strong> <span>${cancelling && status.markets[s]?.phase === 'waiting' ? 'Cancelled' : creationRowText(status, s)}</span></div>`)}</div>
${cancelling ? html`<p class="modal-note">Stopping download and removing unfinished profile…</p>` : ''}
<div class="modal-btns">${creation.failed ? html`<button class="btn" data-action="retryBacktestProfilePreparation">Retry download</button>` : ''}
<button class="btn" data-action="cancelBacktestPreparation"${cancelling ? html` disabled` : ''}>${cancelling ? 'Cancelling profile creation…' : 'Cancel profile creation'}</button></div>`;
}

const drawPreparation = () => {
  if (creation && !creation.confirming) showModal(preparationMarkup());
};

/** Redraws the preparation rows when the creation's status (the queue's own object) was saved. */
export function onStatusSaved({ status }) {
  if (creation && status?.profileId === creation.id) {
    const rows = document.querySelector('#modal .bt-prep-rows');
    if (rows) drawPreparation();
  }
}

async function storeBacktestFields(id, patch) {
  const key = profileStorageKey(id);
  const doc = JSON.parse((await qmStore.loadItem(key)) ?? 'null') ?? newProfileDocument('backtest');
  doc.backtest = { ...doc.backtest, ...patch };
  await qmStore.setItem(key, JSON.stringify(doc));
}

/** The first market covers its window: the profile opens and the charts are asked for. */
async function openPreparedProfile(id, symbol) {
  if (!creation || creation.id !== id) return;
  const doc = JSON.parse((await qmStore.loadItem(profileStorageKey(id))) ?? 'null');
  const prep = doc?.backtest?.dataPreparation ?? {};
  await storeBacktestFields(id, { symbol, dataPreparation: { ...prep, status: 'ready' } });
  creation = null;
  closeModal();
  await selectProfileAndEnter(id);
  bus.emit('backtest:open-charts', { profileId: id, symbol });
}

async function runPreparation() {
  const { id, status } = creation;
  creation.failed = false;
  await downloadQueue.runQueue(status, { onFirst: (symbol) => openPreparedProfile(id, symbol) });
  if (creation?.id === id && !creation.cancelling) {
    creation.failed = true;
    drawPreparation();
  }
}

/** "Create & prepare data". */
export async function createBacktestProfileFromModal() {
  const form = creatorForm();
  const latestDay = latestUsableDay(Date.now());
  const refusal = creationError(form, { latestDay, downloadRunning: downloadBusy.running() });
  if (refusal) {
    showCreatorError(refusal);
    return;
  }
  const name = form.name.trim();
  const fields = createdBacktestFields(form, { latestDay });
  const document = newProfileDocument('backtest');
  document.backtest = { ...document.backtest, ...fields };
  const id = profiles.createProfile(name, 'backtest', document);
  if (!id) return; // refused and said so; the creator and its draft stay
  completeCreationDraft();
  const status = windowedStatusFor(id, fields, { latestDay, anchorDay: fields.startDate });
  creation = { id, name, status, cancelling: false, failed: false, confirming: false };
  await saveDownloadStatus(status);
  if (!hasHost()) {
    creation = null;
    closeModal();
    toast('Automatic historical data preparation requires the Quillmark desktop app.');
    selectProfileAndEnter(id);
    return;
  }
  drawPreparation();
  await runPreparation();
}

export function retryBacktestProfilePreparation() {
  if (creation && !creation.cancelling) runPreparation().catch((error) => toast(String(error?.message ?? error)));
}

/** "Cancel profile creation": asks first. */
export function cancelBacktestPreparation() {
  if (!creation || creation.cancelling) return;
  creation.confirming = true;
  showModal(html`<h3>Cancel profile creation?</h3>
<p>The unfinished backtesting profile will be removed. Shared historical market data will remain available to other profiles.</p>
<div class="modal-btns"><button class="btn" data-action="continueBacktestPreparation">Continue downloading</button>
<button class="btn btn-danger" data-action="confirmCancelBacktestProfileCreation">Cancel profile creation</button></div>`);
}

export function continueBacktestPreparation() {
  if (!creation) return;
  creation.confirming = false;
  drawPreparation();
}

const cleanupPorts = {
  settled: statusWritesSettled,
  invoke: (command, args) => invoke(command, args),
  storeKeys: (id) => [profileStorageKey(id), backtestDownloadKey(id)],
  removeItem: (key) => qmStore.removeItem(key),
  forgetStatus: forgetDownloadStatus,
  removeProfile: (id) => discardProfile(id),
  saveGlobal: () => profiles.saveGlobal(),
};

let cleanupPending = null; // the id of a cancelled creation whose removal failed

/**
 * Removes what a cancelled creation owns: documents, profile data, Markdown; the shared cache
 * stays. A failure keeps the dialog open with "Retry cleanup".
 */
export async function discardCancelledBacktestProfile(id) {
  const error = await removeCancelledProfile(id, cleanupPorts);
  if (error) {
    console.error('Cancelled profile cleanup failed', error);
    cleanupPending = id;
    showModal(html`<h3>Cancel profile creation</h3>
<p>${CLEANUP_FAILED_TEXT}</p>
<div class="modal-btns"><button class="btn btn-danger" data-action="retryBacktestCreationCleanup">Retry cleanup</button></div>`);
    return;
  }
  cleanupPending = null;
  if (creation?.id === id) creation = null;
  closeModal();
  navigate('profileSelector');
}

/** "Retry cleanup" after a cancelled creation could not be fully removed. */
export function retryBacktestCreationCleanup() {
  if (cleanupPending) return discardCancelledBacktestProfile(cleanupPending);
  return Promise.resolve();
}

export async function confirmCancelBacktestProfileCreation() {
  if (!creation) return;
  creation.confirming = false;
  creation.cancelling = true;
  const { id, status } = creation;
  markCreationCancelled(id);
  drawPreparation();
  const { running, error } = await downloadQueue.cancelCreation(status);
  if (error) toast(error);
  if (!running) await discardCancelledBacktestProfile(id);
}

setCreationCleanup(discardCancelledBacktestProfile);
