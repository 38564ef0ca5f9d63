// Background downloads of the active backtest profile in the main window: resumed when the
// profile is entered, restarted by the 5-second poll; the journal banner and the details dialog
// with pause and resume (a secondary window asks the main window for both).
import { closeModal, isMainWindow, showModal, toast } from '../../app/index.js';
import { html } from '../../lib/index.js';
import { emit } from '../../platform/index.js';
import { profileById, profileState, profileStorageKey, qmStore } from '../../profiles/index.js';
import {
  backtestDownloadStatusText, DOWNLOAD_PAUSE_EVENT, DOWNLOAD_RESUME_EVENT, downloadDetailsLines, latestUsableDay,
  olderProfileStaging, pollWanted, windowedStatusFor,
} from '../setup/index.js';
import { creationOpen } from './creation.js';
import {
  downloadBusy, downloadQueue, downloadStatusOf, pollActiveDownload, POLL_MS, readDownloadStatus, saveDownloadStatus,
} from './download-service.js';

const backtestStateOf = async (id) => {
  try {
    return JSON.parse((await qmStore.loadItem(profileStorageKey(id))) ?? 'null')?.backtest ?? null;
  } catch {
    return null;
  }
};

/**
 * A set-up profile entered in the main window: its status made or read, its queue started when
 * data is missing. An older profile stages the conversion markets its markets need.
 */
export async function ensureBackgroundDownload(profileId) {
  if (!isMainWindow() || creationOpen() || profileById(profileId)?.type !== 'backtest') return;
  const state = await backtestStateOf(profileId);
  if (!state) return;
  let status = await readDownloadStatus(profileId);
  if (!state.profileSetup) {
    const staged = olderProfileStaging(profileId, state, status, { latestDay: latestUsableDay(Date.now()) });
    if (staged) {
      status = staged;
      await saveDownloadStatus(status);
    }
  } else if (!status) {
    const replayDay = new Date((Number(state.replayCursorTime) || 0) * 1000).toISOString().slice(0, 10);
    status = windowedStatusFor(profileId, state, { latestDay: latestUsableDay(Date.now()), anchorDay: replayDay, shown: state.symbol });
    await saveDownloadStatus(status);
  }
  if (status?.windowed && pollWanted(status) && !downloadBusy.running()) downloadQueue.runQueue(status).catch((e) => console.error(e));
}

let poller = null;
/** The main window's poll (skips paused and needing-attention statuses and an open creation). */
export function startDownloadPoll() {
  if (!isMainWindow() || poller) return;
  poller = setInterval(() => pollActiveDownload({ creationOpen: creationOpen() }), POLL_MS);
}

/** The journal banner of a backtest profile. */
export function downloadBanner() {
  const id = profileState.activeProfileId;
  if (profileById(id)?.type !== 'backtest') return '';
  const status = downloadStatusOf(id);
  return html`<div class="bt-download-banner"><strong>Historical market data</strong> <span>${status ? backtestDownloadStatusText(status) : 'Status unavailable'}</span>
<button class="btn btn-sm" data-action="showBacktestDownloadDetails">Details</button></div>`;
}

/** "Historical market data": the summary, one line per market, pause or resume. */
export function showBacktestDownloadDetails() {
  const status = downloadStatusOf(profileState.activeProfileId);
  if (!status) {
    showModal(html`<h3>Historical market data</h3><p>Download status is not available. Reopen this profile in the main Quillmark window to reload its saved download status and recover missing market data.</p>
<div class="modal-btns"><button class="btn" data-action="closeModal">Close</button></div>`);
    return;
  }
  const canPause = status.phase === 'downloading' || status.phase === 'queued' || status.phase === 'preparing';
  const canResume = status.phase === 'paused' || status.phase === 'needs-attention';
  const details = downloadDetailsLines(status);
  showModal(html`<h3>Historical market data</h3><p>${details.summary}</p>
${details.lines.map((line) => html`<p class="modal-note">${line.text}${line.detail ? html`<br>${line.detail}` : ''}${line.error ? html`<br>${line.error}` : ''}</p>`)}
${details.target ? html`<p class="modal-note">${details.target}</p>` : ''}
<div class="modal-btns"><button class="btn" data-action="closeModal">Close</button>
${canPause && !creationOpen() ? html`<button class="btn" data-action="pauseBacktestDownload">Pause download</button>` : ''}
${canResume ? html`<button class="btn btn-primary" data-action="resumeBacktestDownload">Resume download</button>` : ''}</div>`);
}

/** A secondary window's pause or resume goes to the main window, which owns the downloads. */
async function askMainWindow(event, profileId, sent, failed) {
  try {
    await emit(event, { profileId });
    toast(sent);
  } catch (error) {
    console.error('The main window could not be asked', error);
    toast(failed);
  }
}

export async function pauseBacktestDownload() {
  const status = downloadStatusOf(profileState.activeProfileId);
  closeModal();
  if (!status) return;
  if (!isMainWindow()) {
    await askMainWindow(DOWNLOAD_PAUSE_EVENT, status.profileId, 'Pause requested in the main Quillmark window.',
      'Open the main Quillmark window to pause the download.');
    return;
  }
  await downloadQueue.pause(status);
}

export async function resumeBacktestDownload() {
  const status = downloadStatusOf(profileState.activeProfileId);
  closeModal();
  if (!status) return;
  if (!isMainWindow()) {
    await askMainWindow(DOWNLOAD_RESUME_EVENT, status.profileId, 'Resume requested in the main Quillmark window.',
      'Open the main Quillmark window to resume the download.');
    return;
  }
  const refusal = await downloadQueue.resume(status);
  if (refusal) toast(refusal);
}
