// The settings page's "Backup & Restore" card: the export with its status line, written through
// the save dialog's one-use handle (a download in a browser), and the import of a chosen file as
// new profiles. Every text of a backup file reaches the page through the escaping `html` tag.
import { bus, closeModal, runQuitStep, saveSettings, showModal, store, toast } from '../app/index.js';
import {
  exportGlobalChartPreferences, importGlobalChartPreferences, importProfileChartPreferences,
} from '../charts/index.js';
import { html, setMarkup } from '../lib/index.js';
import { downloadText, hasHost, invoke, runsInBrowser, saveDialog, writeChosenFile } from '../platform/index.js';
import { listProfile, profileState, profileStorageKey, profiles, profilesChanged, qmStore } from '../profiles/index.js';
import { backupSummaryLine } from '../settings/index.js';
import { normalizeCustomColors } from '../themes/index.js';
import {
  BACKUP_FILE_FILTER, NO_PROFILES_TEXT, backupExportStatus, backupFileText, backupSaveOutcome, buildBackupDocument,
} from './backup-export.js';
import {
  importFailedText, READ_FAILED_TEXT, backupImportSummary, importBackupProfiles, parseBackupText,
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
  const button = document.getElementById('backup-export-button');
  if (button) {
    button.disabled = status.busy;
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
    <button class="btn btn-sm btn-primary" id="backup-export-button" data-action="exportAllProfiles" aria-busy="${String(busy)}"${busy ? html` disabled` : ''}>Export backup (.json)</button>
    <button class="btn btn-sm" data-action="triggerImport">Import backup</button>
    <input type="file" id="import-file-input" aria-label="Backup file to import" accept="application/json,.json" hidden data-change-action="handleImportFile">
  </div>
  <div id="backup-export-status" class="settings-muted backup-status" role="status" aria-live="polite">${backupExportStatusHtml()}</div>
  <div class="settings-muted">${backupSummaryLine(profileState.profiles.length, profileState.trades.length)}</div>
</div></div>`;
}

/**
 * Writes the backup text where the user chooses (`downloadJsonPayload`): the save dialog's one-use
 * handle with the host's shell, a download in a browser. Answers {status, path?, error?}.
 */
export async function downloadJsonPayload(document, fileBase, onStatus) {
  onStatus('Preparing the backup file…');
  await new Promise((resolve) => setTimeout(resolve, 0));
  const text = backupFileText(document);
  const name = `${fileBase}.json`;
  try {
    if (!hasHost() || runsInBrowser()) {
      if (hasHost()) await writeChosenFile(await saveDialog({ defaultPath: name, filters: [BACKUP_FILE_FILTER] }), text);
      else downloadText(name, text);
      return { status: 'download-started' };
    }
    onStatus('Choose where to save your backup…');
    const handle = await saveDialog({ defaultPath: name, filters: [BACKUP_FILE_FILTER] });
    if (!handle) return { status: 'cancelled' };
    onStatus('Writing the backup file. Please wait…');
    const path = await writeChosenFile(handle, text);
    toast('Backup saved');
    return { status: 'saved', path: typeof path === 'string' ? path : '' };
  } catch (error) {
    toast('Could not save file — see console for details');
    console.error('downloadJsonPayload save failed', error);
    return { status: 'failed', error };
  }
}

const readImage = (relPath) => invoke('read_image_as_base64', { relPath });

/** The export of every profile (`exportAllProfiles`); ignored while one runs. */
export async function exportAllProfiles() {
  if (exportStatus.busy) return;
  const list = profileState.profiles.filter(Boolean);
  if (!list.length) {
    toast(NO_PROFILES_TEXT);
    return;
  }
  const onStatus = updateBackupExportStatus;
  const { theme, customColors } = store.get('app');
  const built = await buildBackupDocument({ profiles: list, theme, customColors }, {
    saveActiveProfile: async () => {
      // A backtest profile's mounted replay hands its state over first.
      await runQuitStep('persist-backtest-replay');
      await profiles.saveProfileData();
    },
    prepareSaves: (entries) => profiles.prepareProfileSavesForBackup(entries),
    readProfile: async (entry) => {
      const text = await qmStore.refreshItem(profileStorageKey(entry.id));
      return text === null ? null : JSON.parse(text);
    },
    readImage,
    exportChartPreferences: () => exportGlobalChartPreferences(),
    onStatus,
    toast,
  });
  if (!built.ok) {
    onStatus(backupExportStatus('failed', built.message));
    toast(built.message);
    return;
  }
  const answer = await downloadJsonPayload(built.document, built.fileBase, (message) => onStatus(backupExportStatus('exporting', message)));
  try {
    onStatus(backupSaveOutcome(answer));
  } catch (error) {
    const message = `Backup stopped while saving the backup file: ${error?.message ?? String(error)} Your data was not removed.`;
    console.error('Backup could not be completed', error);
    onStatus(backupExportStatus('failed', message));
    toast(message);
  }
}

/** Opens the file chooser of the card (`triggerImport`). */
export function triggerImport() {
  document.getElementById('import-file-input')?.click();
}

/** Reads the chosen file (`handleImportFile`); the input is cleared at once so the same file can be chosen again. */
export async function handleImportFile(input) {
  const file = input.files?.[0];
  input.value = '';
  if (!file) return;
  let text;
  try {
    text = await file.text();
  } catch {
    toast(READ_FAILED_TEXT);
    return;
  }
  const parsed = parseBackupText(text);
  if (!parsed.ok) {
    toast(parsed.message);
    return;
  }
  showImportModal(parsed);
}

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
  showModal(html`${body}${warning}${shortened}<div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
<button class="btn btn-primary" data-action="confirmImport">${summary.full ? 'Import all profiles' : 'Import as new profile'}</button></div>`);
}

/** Imports the pending file as new profiles (`confirmImport`). */
export async function confirmImport() {
  const parsed = pendingImport;
  if (!parsed) {
    closeModal();
    return;
  }
  try {
    await profiles.saveProfileData().catch(() => {});
    toast(IMPORTING_TOAST);
    if (parsed.data.chartPreferences !== undefined) await importGlobalChartPreferences(parsed.data.chartPreferences);
    const outcome = await importBackupProfiles(parsed, {
      existingNames: profileState.profiles.map((p) => p?.name).filter(Boolean),
      readImage,
      storeImages: (profileId, trades) => qmStore.chartImagesToFilesForSave(profileId, trades),
      writeProfile: (profileId, document) => qmStore.setItem(profileStorageKey(profileId), JSON.stringify(document)),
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
    pendingImport = null;
    toast(outcome.message);
    bus.emit('profiles:show-selector');
  } catch (error) {
    console.error('Backup import failed', error);
    toast(importFailedText(error));
  }
}
