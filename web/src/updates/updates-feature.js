// The updates feature in a window: its store slice, the start-up check of `main`, the check and
// the install with the preparation of every window, the overlay, and the backtest charts
// window's answer to the main window's request to save.
import {
  isMainWindow, isQuitFrozen, quitWindowFacts, runQuitStep, setQuitCloseAllowed, store, toast,
} from '../app/index.js';
import { aiRequestBusy } from '../ai/index.js';
import { backupExportRunning } from '../backup/index.js';
import { batchCaptureRunning } from '../companion/index.js';
import { setMarkup } from '../lib/index.js';
import {
  closeWindow, currentWindowLabel, emit, emitTo, hasHost, invoke, listen, listWindows,
} from '../platform/index.js';
import { profileState, profileStorageKey, profiles, qmStore } from '../profiles/index.js';
import { appUpdatesCardBody, updateOverlayHtml } from './update-card.js';
import {
  BACKTEST_LABEL, answerUpdatePreparation, cancelUpdatePreparation, prepareBacktestWindowForUpdate,
  prepareQuillmarkForUpdate,
} from './update-preparation.js';
import {
  STARTUP_CHECK_DELAY_MS, TEXTS, UPDATE_CANCEL_EVENT, afterCheck, afterCheckFailure, afterProgress, errorText,
  installStarted, statusMessage,
} from './update-state.js';

const OVERLAY_ID = 'quillmark-update-overlay';
let startupScheduled = false;
let preparationId = null;

const state = () => store.get('updates');
const isSecondary = () => store.get('app').isSecondaryQuillmarkWindow;

/** Changes the window's update state and refreshes what shows it. */
function setUpdate(change) {
  store.update('updates', change);
  refreshAppUpdateUi();
}

/**
 * `refreshAppUpdateUi`: the top bar (dot and the settings button's title) follows the slice; the card
 * body and the overlay's status are drawn again here, so an open settings page is not remounted.
 */
export function refreshAppUpdateUi() {
  const body = document.getElementById('quillmark-update-card');
  if (body) setMarkup(body, appUpdatesCardBody(state()));
  const status = document.getElementById('quillmark-update-overlay-status');
  if (status) status.textContent = state().message;
}

/** `setAppUpdateOverlay`: shows or removes the overlay; the page's root is inert meanwhile. */
export function setAppUpdateOverlay(visible) {
  const root = document.getElementById('app');
  let overlay = document.getElementById(OVERLAY_ID);
  if (!visible) {
    overlay?.remove();
    if (root) root.inert = false;
    return;
  }
  if (!overlay) {
    overlay = document.createElement('div');
    overlay.id = OVERLAY_ID;
    overlay.className = 'quillmark-update-overlay';
    overlay.setAttribute('role', 'alertdialog');
    overlay.setAttribute('aria-modal', 'true');
    overlay.setAttribute('aria-labelledby', 'quillmark-update-overlay-title');
    overlay.tabIndex = -1;
    document.body.append(overlay);
  }
  setMarkup(overlay, updateOverlayHtml(state()));
  if (root) root.inert = true;
  overlay.focus();
}

/** `initializeQuillmarkUpdater`: key blocking while installing; without a host, updates are off. */
export async function initializeQuillmarkUpdater() {
  window.addEventListener('keydown', (event) => {
    if (!state().installing) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, { capture: true });
  if (!hasHost()) setUpdate({ supported: false, message: TEXTS.noHost });
}

/** The download-progress event: counted only while installing. */
export function onUpdateProgress(payload) {
  if (state().installing) setUpdate(afterProgress(state(), payload));
}

/** The update-status event: its message while installing. */
export function onUpdateStatus(payload) {
  const message = statusMessage(payload?.status);
  if (state().installing && message) setUpdate({ message });
}

/** `checkQuillmarkAppUpdate`: one check; `quiet` keeps a failure out of the toast. */
export async function checkQuillmarkAppUpdate(quiet = false) {
  const now = state();
  if (!isMainWindow() || now.checking || now.installing || now.supported === false || !hasHost()) return;
  setUpdate({ checking: true, error: '', message: TEXTS.checking });
  try {
    setUpdate(afterCheck(await invoke('check_app_update')));
  } catch (error) {
    setUpdate(afterCheckFailure(error));
    if (!quiet) toast(TEXTS.checkFailedToast);
  } finally {
    setUpdate({ checking: false });
  }
}

/** `scheduleQuillmarkUpdateCheck`: the quiet check 5 s after the main window's start, once. */
export function scheduleQuillmarkUpdateCheck() {
  if (startupScheduled || !isMainWindow() || !hasHost()) return;
  startupScheduled = true;
  setTimeout(() => checkQuillmarkAppUpdate(true), STARTUP_CHECK_DELAY_MS);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function strategyUnsaved() {
  const area = document.getElementById('settings-bt-strategy');
  if (!area) return false;
  const stored = String(profileState.backtestState?.strategyDefinition ?? '');
  return area.value.trim() !== stored.trim();
}

function activeProfileWriting() {
  const id = profileState.activeProfileId;
  return Boolean(id) && qmStore.isWriting(profileStorageKey(id));
}

const preparationPorts = () => ({
  facts: () => ({
    ...quitWindowFacts(currentWindowLabel()),
    profileWriting: activeProfileWriting(),
    aiRequest: aiRequestBusy(),
    batchCapture: batchCaptureRunning(),
    backupExport: backupExportRunning(),
    profileRefresh: profiles.isRefreshRunning(),
    strategyUnsaved: strategyUnsaved(),
  }),
  windows: () => listWindows(),
  setMessage: (message) => setUpdate({ message }),
  runStep: (step) => runQuitStep(step),
  prepareProfileSaves: () => profiles.prepareProfileSavesForBackup(profileState.profiles),
  closeWindow: (label) => closeWindow(label),
  prepareBacktestWindow: () => prepareBacktestWindowForUpdate({
    listen, emitTo, closeWindow, setTimer: setTimeout, clearTimer: clearTimeout,
    onSaved: () => setUpdate({ secondarySaved: true }), now: Date.now, random: Math.random,
  }),
  sleep,
  now: Date.now,
});

/**
 * After the backtest charts window saved for an attempt that did not end the process: the main
 * window takes the profile from disk, so the chart window's newer replay state is shown and never
 * overwritten by this window's older copy (not while the editor is open or a save failed).
 */
async function refreshAfterBacktestSave() {
  const id = profileState.activeProfileId;
  const failed = () => profiles.queue.hasFailedSave(id);
  if (!state().secondarySaved || !id || quitWindowFacts(currentWindowLabel()).editorOpen || failed()) return;
  try {
    await profiles.queue.waitForProfileWrites([id]);
    if (!failed()) await profiles.reloadProfileFromDisk(id);
  } catch (error) {
    console.error('Could not refresh after update preparation', error);
  }
}

/** `installQuillmarkAppUpdate`: confirms, prepares every window, then asks the host to install. */
export async function installQuillmarkAppUpdate() {
  const now = state();
  if (!now.available || now.checking || now.installing || !isMainWindow() || isQuitFrozen()) return;
  if (!window.confirm(TEXTS.confirm)) return;
  setUpdate(installStarted());
  setAppUpdateOverlay(true);
  try {
    await prepareQuillmarkForUpdate(preparationPorts());
    setUpdate({ message: TEXTS.downloading });
    await invoke('install_app_update');
    setUpdate({ available: false, message: TEXTS.installedNoRestart });
  } catch (error) {
    setUpdate({ message: TEXTS.notCompleted, error: errorText(error) });
    toast(errorText(error));
  } finally {
    await emit(UPDATE_CANCEL_EVENT).catch(() => {});
    await refreshAfterBacktestSave();
    setUpdate({ installing: false });
    setAppUpdateOverlay(false);
  }
}

const secondaryPorts = () => ({
  label: currentWindowLabel(),
  preparationId: () => preparationId,
  setPreparationId: (id) => {
    preparationId = id;
  },
  ready: () => Boolean(profileState.activeProfileId) && !quitWindowFacts(currentWindowLabel()).marketRecoveryRunning,
  show: (message) => {
    setUpdate({ installing: true, message });
    setAppUpdateOverlay(true);
  },
  hide: () => {
    setUpdate({ installing: false });
    setAppUpdateOverlay(false);
  },
  save: async () => {
    await runQuitStep('stop-playback');
    await runQuitStep('flush-backtest-replay');
    await runQuitStep('flush-chart-preferences');
  },
  setCloseAllowed: (yes) => setQuitCloseAllowed(yes),
  emit,
});

/** "quillmark-update-prepare-window": only the backtest charts window answers. */
export function onUpdatePrepare(payload) {
  if (!isSecondary() || currentWindowLabel() !== BACKTEST_LABEL) return;
  answerUpdatePreparation(payload, secondaryPorts()).catch((error) => console.error('Update preparation failed', error));
}

/** "quillmark-update-cancel-preparation": a secondary window lets go of its preparation. */
export function onUpdateCancel() {
  if (isSecondary()) cancelUpdatePreparation(secondaryPorts());
}
