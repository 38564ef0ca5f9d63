// The settings page's "Backup & Restore" card: the export with its status line, written by the
// host and saved through the save dialog's one-use handle (a download in a browser), and the import
// of a chosen file, read by the host as it streams in, as new profiles. Every text of a backup
// file reaches the page through the escaping `html` tag.
import { bus, closeModal, runQuitStep, saveSettings, showModal, store, toast } from '../app/index.js';
import {
  exportGlobalChartPreferences, importGlobalChartPreferences, importProfileChartPreferences,
} from '../charts/index.js';
import { html, newTradeId, setMarkup } from '../lib/index.js';
import {
  currentWindowLabel, emitTo, invoke, invokeAsDownload, invokeAsUpload, listen, openDialog, runsInBrowser, saveDialog,
} from '../platform/index.js';
import {
  listProfile, profileState, profileStorageKey, profiles, profilesChanged, qmStore, settleProfileSaves,
} from '../profiles/index.js';
import { backupSummaryLine } from '../settings/index.js';
import { normalizeCustomColors } from '../themes/index.js';
import {
  BACKUP_FILE_FILTER, MISSING_SCREENSHOT_QUESTION, NO_PROFILES_TEXT, backupExportStatus, backupSaveOutcome, runBackupExport,
} from './backup-export.js';
import {
  importFailedText, importProgressText, backupImportSummary, importBackupProfiles, parseBackupData, unreadableFileText,
} from './backup-import.js';

export const IMPORTING_TOAST = 'Importing — this can take a moment if the backup has many screenshots…';

let exportStatus = backupExportStatus();
let pendingImport = null;

const STATUS_ICONS = { saved: 'ti-circle-check', failed: 'ti-alert-triangle' };

/** The status line's markup (`backupExportStatusHtml`): nothing while idle. */
export function backupExportStatusHtml(status = exportStatus) {
  if (status.state === 'idle') return html``;
  const icon = status.busy ? 'ti-loader-2 ti-spin' : STATUS_ICONS[status.state] ?? 'ti-info-circle';
  return html`<span class="backup-status-line"><i class="ti ${icon}"></i> ${status.message}</span>`;
}

/** Whether a backup export is being written (an update waits for it). */
export const backupExportRunning = () => exportStatus.busy;

/** Sets the export status and refreshes the line and the export button in place. */
export function updateBackupExportStatus(status) {
  exportStatus = status;
  const line = document.getElementById('backup-export-status');
  if (line) setMarkup(line, backupExportStatusHtml());
  // Marked unavailable rather than disabled: a disabled button drops the keyboard focus to the page, and the
  // question about a missing screenshot must hand it back here. A press meanwhile is ignored (exportAllProfiles).
  const button = document.getElementById('backup-export-button');
  if (button) {
    button.setAttribute('aria-disabled', String(status.busy));
    button.setAttribute('aria-busy', String(status.busy));
  }
}

/** The card, drawn in the settings page's card slot. */
export function backupCard() {
  const busy = exportStatus.busy;
  return html`<div class="settings-sc" id="backup-card"><div class="settings-sc-h"><i class="ti ti-database-export"></i> Backup &amp; Restore</div>
<div class="settings-sc-body">
  <p class="settings-text">Export your strategy profiles, trades, screenshots, notes, chart sections, custom theme, and AI Coach conversations into a single backup file.</p>
  <div class="settings-row">
    <button class="btn btn-sm btn-primary" id="backup-export-button" data-action="exportAllProfiles" aria-busy="${String(busy)}" aria-disabled="${String(busy)}">Export backup (.json)</button>
    <button class="btn btn-sm" data-action="triggerImport">Import backup</button>
  </div>
  <div id="backup-export-status" class="settings-muted backup-status" role="status" aria-live="polite">${backupExportStatusHtml()}</div>
  <div class="settings-muted">${backupSummaryLine(profileState.profiles.length, profileState.trades.length)}</div>
</div></div>`;
}

/** A fresh id for one export or import run (the host keeps its staged files under it). */
const newRunId = () => `backup-${newTradeId()}`;

/** Ends a run on the host: stops it if it still works and removes what it staged. */
const endRun = (runId) => invoke('end_backup_run', { runId }).catch((error) => console.error('Backup files could not be cleared', error));

/**
 * Saves the file the host wrote for `runId` where the user chooses (`downloadJsonPayload`): the
 * save dialog's one-use handle with the host's shell, a download in a browser. Answers {status, path?, error?}.
 */
export async function saveBackupFile(runId, fileBase, onStatus) {
  const name = `${fileBase}.json`;
  try {
    if (runsInBrowser()) {
      await invokeAsDownload('offer_backup_export', { runId, name });
      return { status: 'download-started' };
    }
    onStatus('Choose where to save your backup…');
    const handle = await saveDialog({ defaultPath: name, filters: [BACKUP_FILE_FILTER] });
    if (!handle) {
      await endRun(runId);
      return { status: 'cancelled' };
    }
    onStatus('Writing the backup file. Please wait…');
    await invoke('save_backup_export', { runId, handle });
    toast('Backup saved');
    return { status: 'saved', path: '' };
  } catch (error) {
    await endRun(runId);
    toast('Could not save file — see console for details');
    console.error('downloadJsonPayload save failed', error);
    return { status: 'failed', error };
  }
}

// The longest wait for the progress the host sent before it answered (the event stream may be reconnecting).
const PROGRESS_CATCH_UP_MS = 2000;

// The host's writing of the file for `runId`, its progress passed on as it reads each profile. Its progress
// comes on the event stream and its answer on the call, which may arrive first: an event this page sends
// itself afterwards comes after all of that progress, so a failure is told with the step it stopped in.
async function writeBackupOnHost(runId, backup, onProgress, withoutMissingImages) {
  let caughtUp = () => {};
  const stop = await listen('backup-progress', ({ payload }) => {
    if (payload?.runId !== runId) return;
    if (payload.end) caughtUp();
    else onProgress(payload);
  });
  try {
    await invoke('export_backup', { runId, backup, ...(withoutMissingImages ? { withoutMissingImages: true } : {}) });
  } finally {
    await new Promise((resolve) => {
      caughtUp = resolve;
      setTimeout(resolve, PROGRESS_CATCH_UP_MS);
      emitTo(currentWindowLabel(), 'backup-progress', { runId, end: true }).catch(resolve);
    });
    stop();
  }
}

/**
 * The export of every profile (`exportAllProfiles`); ignored while one runs. A screenshot file that is not there
 * stops it with a question naming the profile and trade: export without the missing screenshots, or stop.
 */
export async function exportAllProfiles({ withoutMissingImages = false } = {}) {
  if (exportStatus.busy) return;
  const list = profileState.profiles.filter(Boolean);
  if (!list.length) {
    toast(NO_PROFILES_TEXT);
    return;
  }
  const onStatus = updateBackupExportStatus;
  const { theme, customColors } = store.get('app');
  const runId = newRunId();
  const built = await runBackupExport({ profiles: list, theme, customColors }, {
    saveActiveProfile: async () => {
      // A backtest profile's mounted replay hands its state over first.
      await runQuitStep('persist-backtest-replay');
      await settleProfileSaves();
    },
    prepareSaves: (entries) => profiles.prepareProfileSavesForBackup(entries),
    exportChartPreferences: () => exportGlobalChartPreferences(),
    writeBackup: (backup, onProgress) => writeBackupOnHost(runId, backup, onProgress, withoutMissingImages),
    onStatus,
    toast,
  });
  if (!built.ok) {
    onStatus(backupExportStatus('failed', built.message));
    if (built.missingScreenshot && !withoutMissingImages) askMissingScreenshot(built.missingScreenshot);
    else toast(built.message);
    return;
  }
  onStatus(backupExportStatus('exporting', 'Preparing the backup file…'));
  const answer = await saveBackupFile(runId, built.fileBase, (message) => onStatus(backupExportStatus('exporting', message)));
  try {
    onStatus(backupSaveOutcome(answer));
  } catch (error) {
    const message = `Backup stopped while saving the backup file: ${error?.message ?? String(error)} Your data was not removed.`;
    console.error('Backup could not be completed', error);
    onStatus(backupExportStatus('failed', message));
    toast(message);
  }
}

function askMissingScreenshot(text) {
  const q = MISSING_SCREENSHOT_QUESTION;
  showModal(html`<h3>${q.title}</h3><p>${text}</p><p>${q.text}</p>
    <div class="modal-actions"><button class="btn" data-action="closeModal">${q.stop}</button>
    <button class="btn btn-primary" data-action="exportBackupWithoutMissing">${q.without}</button></div>`, 'modal-wide');
}

/**
 * Asks which backup file to import (`triggerImport`): the card's file input in a browser, the
 * host's open dialog in the desktop app, whose one-use handle lets the host read that file itself.
 */
export async function triggerImport() {
  if (runsInBrowser()) {
    importFileInput().click();
    return;
  }
  let handle;
  try {
    handle = await openDialog({ title: 'Import backup', filters: [BACKUP_FILE_FILTER] });
  } catch (error) {
    toast(unreadableFileText(error));
    return;
  }
  if (handle) await readImport((runId) => invoke('read_backup_import', { runId, handle }));
}

// Drops the pending import and what the host staged for it.
function dropPendingImport() {
  if (pendingImport) endRun(pendingImport.runId);
  pendingImport = null;
}

// The file input a browser's chooser answers, made once and kept beside the page rather than in the
// card: the settings page is drawn again on every change of profiles or settings (another window's
// save is enough), and a chooser left open across that would answer an input no longer in the page,
// dropping the trader's choice without a word.
function importFileInput() {
  const kept = document.getElementById('import-file-input');
  if (kept) return kept;
  const input = document.createElement('input');
  Object.assign(input, { type: 'file', id: 'import-file-input', accept: 'application/json,.json', hidden: true });
  input.setAttribute('aria-label', 'Backup file to import');
  input.addEventListener('change', () => {
    handleImportFile(input).catch((error) => console.error('The chosen backup file could not be read', error));
  });
  document.body.append(input);
  return input;
}

/**
 * Sends the file chosen in the import input to the host, which reads it as it arrives and sets its
 * images aside; the input is cleared at once so the same file can be chosen again.
 */
async function handleImportFile(input) {
  const file = input.files?.[0];
  input.value = '';
  if (!file) return;
  await readImport((runId) => invokeAsUpload('offer_backup_import', { runId }, file));
}

// Has the host read the chosen file (`read(runId)` answers {data, images}) and asks whether to import it.
async function readImport(read) {
  dropPendingImport();
  const runId = newRunId();
  let answer;
  try {
    answer = await read(runId);
  } catch (error) {
    toast(unreadableFileText(error));
    return;
  }
  const parsed = parseBackupData(answer.data);
  if (!parsed.ok) {
    endRun(runId);
    toast(parsed.message);
    return;
  }
  showImportModal({ ...parsed, runId });
}

/** The import question's Cancel: nothing is imported and the staged images go (closing the question does it). */
export function cancelImport() {
  closeModal();
}

// The pending import whose profiles are being written: closing its question then leaves its staged images be.
let importing = null;

/** The import question (`showImportModal`); the parsed file waits as the pending import. */
export function showImportModal(parsed) {
  pendingImport = parsed;
  const summary = backupImportSummary(parsed);
  const warning = summary.warning ? html`<p class="modal-note backup-warning">${summary.warning}</p>` : '';
  const shortened = summary.shortened ? html`<p class="modal-note">${summary.shortened}</p>` : '';
  const body = summary.full
    ? html`<h3>Import backup?</h3><p>This file contains <b>${summary.profileCount}</b> (${summary.tradeTotal} total):</p>
<div class="backup-import-lines">${summary.lines.map((line) => html`<div>${line}</div>`)}</div>
<p>Each profile in this file will be added as its own <b>new</b> strategy profile — your current profiles are not affected.</p>`
    : html`<h3>Import backup?</h3><p>This is an older single-profile backup containing <b>${summary.tradeTotal}</b>. It will be added as its own <b>new</b> strategy profile.</p>`;
  const modal = showModal(html`${body}${warning}${shortened}<p id="backup-import-status" class="settings-muted backup-status" role="status" aria-live="polite"></p>
<div class="modal-actions"><button class="btn" data-action="cancelImport">Cancel</button>
<button class="btn btn-primary" data-action="confirmImport">${summary.full ? 'Import all profiles' : 'Import as new profile'}</button></div>`);
  // Closed without importing (Cancel, Escape or a click beside it): the staged images go at once rather
  // than wait for the next launch, which for a large backup is hundreds of megabytes.
  modal._onClose = () => {
    if (pendingImport === parsed && importing !== parsed) dropPendingImport();
  };
}

/** Imports the pending file as new profiles (`confirmImport`). */
export async function confirmImport() {
  const parsed = pendingImport;
  if (!parsed) {
    closeModal();
    return;
  }
  importing = parsed;
  try {
    await settleProfileSaves().catch(() => {});
    toast(IMPORTING_TOAST);
    if (parsed.data.chartPreferences !== undefined) await importGlobalChartPreferences(parsed.data.chartPreferences);
    const outcome = await importBackupProfiles(parsed, {
      existingNames: profileState.profiles.map((p) => p?.name).filter(Boolean),
      storeImages: (profileId, trades) => invoke('store_backup_images', { runId: parsed.runId, profileId, trades }),
      writeProfile: (profileId, document) => qmStore.setItem(profileStorageKey(profileId), JSON.stringify(document)),
      onProgress: (progress) => {
        const line = document.getElementById('backup-import-status');
        if (line) line.textContent = importProgressText(progress);
      },
      addProfile: async (entry, chartTools) => {
        listProfile(entry);
        if (chartTools) await importProfileChartPreferences(entry.id, chartTools, entry.name);
        await profiles.saveGlobal();
      },
    });
    profilesChanged();
    if (!outcome.ok) throw outcome.error;
    if (parsed.data.customColors) store.update('app', { customColors: normalizeCustomColors(parsed.data.customColors) });
    await saveSettings();
    closeModal();
    dropPendingImport();
    toast(outcome.message);
    bus.emit('profiles:show-selector');
  } catch (error) {
    console.error('Backup import failed', error);
    toast(importFailedText(error));
  } finally {
    importing = null;
  }
}
