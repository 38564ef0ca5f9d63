// The main window's background downloads of backtest profiles: one queue per profile over the
// host, status documents stamped, stored and announced to the other windows, the creations in
// progress (cancelled ones stop every later write), the 5-second poll, and the pause, resume and
// data requests the app's own windows send.
import { bus, isMainWindow, store, toast } from '../../app/index.js';
import { emit, hasHost, invoke } from '../../platform/index.js';
import { profileById, profileState, qmStore } from '../../profiles/index.js';
import {
  applyProgressToStatus, backtestDownloadKey, createDownloadQueue, DOWNLOAD_STATUS_EVENT, REQUEST_ACK_EVENT, stampStatus,
  statusStays,
} from '../setup/index.js';

const log = (text, error) => console.error(text, error);
// A page of a window kind of its own (the charts window) keeps no download statuses; any tab of
// the main page may, since a trader's change there (a creation, an edit, a deletion) is stored at once.
const runsWindowKind = () => !!store.get('app').isSecondaryQuillmarkWindow;

/** The windows, besides second tabs of the main page, whose pause, resume and data requests are acted on. */
export const APP_WINDOWS = new Set(['main', 'backtest-charts']);
export const POLL_MS = 5000;

let running = false;
const cancelled = new Set();
const statuses = new Map(); // profile id → the last status saved or received
let writes = Promise.resolve();

/** The window's shared market-data download flag (one download at a time across features). */
export const downloadBusy = {
  running: () => running,
  set(flag) {
    running = !!flag;
    bus.emit('market:download-running', { running });
  },
};

export const markCreationCancelled = (profileId) => cancelled.add(profileId);
export const isCreationCancelled = (profileId) => cancelled.has(profileId);

/** The status this window holds of a profile, else the stored one, else null. */
export function downloadStatusOf(profileId) {
  if (statuses.has(profileId)) return statuses.get(profileId);
  try {
    const text = qmStore.getItem(backtestDownloadKey(profileId));
    const status = text ? JSON.parse(text) : null;
    if (status?.profileId !== profileId) return null;
    statuses.set(profileId, status);
    return status;
  } catch {
    return null;
  }
}

/** Drops the status held of a profile (its creation was cancelled and removed). */
export const forgetDownloadStatus = (profileId) => statuses.delete(profileId);

/** The status held, else the one on disk (status documents are not read at start), else null. */
export async function readDownloadStatus(profileId) {
  if (statuses.has(profileId)) return statuses.get(profileId);
  try {
    const text = await qmStore.peekItem(backtestDownloadKey(profileId));
    const status = text ? JSON.parse(text) : null;
    if (status?.profileId !== profileId) return null;
    if (!statuses.has(profileId)) statuses.set(profileId, status);
    return statuses.get(profileId);
  } catch {
    return null;
  }
}

/**
 * Stamps, stores and announces a status on the window's write chain; nothing for a cancelled
 * creation or in a window kind of its own. Only the main window downloads, so only its queue
 * saves progress; the trader's own changes are saved from whichever tab they are made in.
 */
export function saveDownloadStatus(status, completedSymbol = null) {
  const id = status.profileId;
  if (cancelled.has(id) || runsWindowKind()) return writes;
  const key = backtestDownloadKey(id);
  writes = writes.then(async () => {
    if (cancelled.has(id)) return;
    let stored = 0;
    try {
      stored = JSON.parse(qmStore.getItem(key) ?? 'null')?.revision ?? 0;
    } catch {
      stored = 0;
    }
    stampStatus(status, stored, Date.now());
    statuses.set(id, status);
    await qmStore.setItem(key, JSON.stringify(status));
    const snapshot = structuredClone(status);
    bus.emit('market:download-status', { status: snapshot, completedSymbol });
    if (hasHost()) {
      emit(DOWNLOAD_STATUS_EVENT, { profileId: id, status: snapshot, completedSymbol }).catch((error) => log('Download status could not be announced', error));
    }
  });
  return writes;
}

/** Waits for every status write of this window. */
export const statusWritesSettled = () => writes.catch(() => {});

/**
 * A status another window announced: kept only when it is newer than the held one. The main
 * window hears its own saves too; an echo is no newer, so the queue's live object stays held.
 */
export function receiveDownloadStatus(payload) {
  const status = payload?.status;
  if (!status?.profileId || status.profileId !== payload.profileId) return;
  const held = statuses.get(status.profileId);
  if (held && !statusStays(status, held)) return;
  statuses.set(status.profileId, status);
}

/**
 * A `dukascopy-progress` event of this window's downloads: folded into the status of the profile
 * it names (retrying or downloading), saved when that changed. Only the main window downloads.
 */
export function receiveDownloadProgress(progress) {
  const status = statuses.get(progress?.profileId);
  if (!isMainWindow() || !applyProgressToStatus(status, progress)) return;
  saveDownloadStatus(status).catch((error) => log('Download progress could not be saved', error));
}

let cleanupHook = async () => {};
/** Who removes a creation cancelled while its queue ran, once the queue stops. */
export const setCreationCleanup = (fn) => {
  cleanupHook = fn;
};

export const downloadQueue = createDownloadQueue({
  call: (command, args) => invoke(command, args),
  now: () => Date.now(),
  save: saveDownloadStatus,
  busy: downloadBusy,
  isCancelled: (id) => cancelled.has(id),
  profileExists: (id) => !!profileById(id),
  needsAttention: (id, symbol, text) => {
    if (id === profileState.activeProfileId) toast(text);
  },
  coverageChanged: (id, symbol) => bus.emit('backtest:coverage-changed', { profileId: id, symbol }),
  cleanup: (id) => cleanupHook(id),
});

// A second tab of the main page, which the host labels `page-<n>`, asks the main window too.
const SECOND_TAB_LABEL = /^page-\d+$/;

// Only the main window acts on requests, and only on those the app's own windows sent.
const fromAppWindow = (message) =>
  (APP_WINDOWS.has(message?.source) || SECOND_TAB_LABEL.test(message?.source ?? '')) && isMainWindow();

/** Pause or resume asked by one of the app's windows. */
export async function handlePauseRequest(payload, message) {
  if (!fromAppWindow(message)) return;
  const status = await readDownloadStatus(payload?.profileId);
  if (status) await downloadQueue.pause(status);
}

export async function handleResumeRequest(payload, message) {
  if (!fromAppWindow(message)) return;
  const status = await readDownloadStatus(payload?.profileId);
  if (!status) return;
  const refusal = await downloadQueue.resume(status);
  if (refusal) toast(refusal);
}

/** A chart window's data request: acted on for the app's windows, always acknowledged with its outcome. */
export async function handleWindowRequest(payload, message) {
  if (!fromAppWindow(message)) return;
  const profileId = payload?.profileId;
  const status = await readDownloadStatus(profileId);
  let accepted = false;
  let error = '';
  try {
    accepted = status?.windowed ? await downloadQueue.handleWindowRequest(status, payload) : false;
  } catch (e) {
    error = String(e?.message ?? e);
  }
  if (payload?.requestId && hasHost()) {
    emit(REQUEST_ACK_EVENT, { requestId: payload.requestId, profileId, accepted, error }).catch((e) => log('Acknowledgement failed', e));
  }
}

/** The poll: restarts the active windowed profile's queue while some market lacks data. */
export function pollActiveDownload({ creationOpen = false } = {}) {
  const id = profileState.activeProfileId;
  if (!id || profileById(id)?.type !== 'backtest') return false;
  const status = downloadStatusOf(id);
  return status?.windowed ? downloadQueue.poll(status, { creationOpen }) : false;
}
