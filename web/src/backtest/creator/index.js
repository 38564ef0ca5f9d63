// The backtest profile creator and the main window's background downloads, wired into the kernel.
import {
  bus, registerActions, registerHostEvent, registerQuitParticipant, registerSlot, registerStartStep,
} from '../../app/index.js';
import {
  downloadQuitParticipant, DOWNLOAD_PAUSE_EVENT, DOWNLOAD_RESUME_EVENT, DOWNLOAD_STATUS_EVENT, WINDOW_REQUEST_EVENT,
} from '../setup/index.js';
import {
  downloadBanner, ensureBackgroundDownload, pauseBacktestDownload, resumeBacktestDownload, showBacktestDownloadDetails,
  startDownloadPoll,
} from './background.js';
import { creationDraftActions } from './creation-draft.js';
import { creatorActions, openCreator } from './creator-dialog.js';
import { installDownloadIndicator } from './download-indicator.js';
import {
  openBacktestProfileOptions, openEditBacktestProfile, saveBacktestProfileOptions, saveEditedBacktestProfile,
} from './edit-dialog.js';
import {
  cancelBacktestPreparation, confirmCancelBacktestProfileCreation, continueBacktestPreparation, retryBacktestCreationCleanup,
  createBacktestProfileFromModal, onStatusSaved, retryBacktestProfilePreparation,
} from './creation.js';
import {
  downloadQueue, downloadStatusOf, handlePauseRequest, handleResumeRequest, handleWindowRequest, receiveDownloadProgress,
  receiveDownloadStatus, statusWritesSettled,
} from './download-service.js';
import { installSelectorSummary } from './selector-summary.js';

export { downloadBusy, downloadQueue, downloadStatusOf, readDownloadStatus } from './download-service.js';
export { resumeBacktestDownload } from './background.js';
export { markBacktestDataDeleted } from './deleted-data.js';

const report = (promise) => Promise.resolve(promise).catch((error) => console.error('Backtest download action failed', error));

export function installCreator() {
  registerActions({
    ...creatorActions,
    ...creationDraftActions,
    createBacktestProfileFromModal: () => report(createBacktestProfileFromModal()),
    cancelBacktestPreparation: () => cancelBacktestPreparation(),
    continueBacktestPreparation: () => continueBacktestPreparation(),
    confirmCancelBacktestProfileCreation: () => report(confirmCancelBacktestProfileCreation()),
    retryBacktestCreationCleanup: () => report(retryBacktestCreationCleanup()),
    retryBacktestProfilePreparation: () => retryBacktestProfilePreparation(),
    showBacktestDownloadDetails: () => showBacktestDownloadDetails(),
    pauseBacktestDownload: () => report(pauseBacktestDownload()),
    resumeBacktestDownload: () => report(resumeBacktestDownload()),
    saveEditedBacktestProfile: () => report(saveEditedBacktestProfile()),
    openBacktestProfileOptions: (element) => openBacktestProfileOptions(element),
    saveBacktestProfileOptions: () => report(saveBacktestProfileOptions()),
  });
  registerSlot('journal:banner', 'backtestDownload', { order: 10, render: downloadBanner });
  registerHostEvent(DOWNLOAD_PAUSE_EVENT, (payload, message) => report(handlePauseRequest(payload, message)));
  registerHostEvent(DOWNLOAD_RESUME_EVENT, (payload, message) => report(handleResumeRequest(payload, message)));
  registerHostEvent(WINDOW_REQUEST_EVENT, (payload, message) => report(handleWindowRequest(payload, message)));
  bus.on(`host:${DOWNLOAD_STATUS_EVENT}`, (message) => receiveDownloadStatus(message?.payload));
  bus.on('host:dukascopy-progress', (message) => receiveDownloadProgress(message?.payload));
  bus.on('profiles:backtest-creator-opened', () => openCreator());
  bus.on('profiles:edit-backtest', ({ profileId } = {}) => openEditBacktestProfile(profileId));
  bus.on('market:download-status', onStatusSaved);
  bus.on('profile:loaded', ({ profileId } = {}) => report(ensureBackgroundDownload(profileId)));
  registerStartStep('ready', 'backtestDownloadPoll', () => startDownloadPoll());
  registerQuitParticipant('backgroundDownloads', downloadQuitParticipant({
    queue: downloadQueue, statusOf: downloadStatusOf, writesSettled: statusWritesSettled,
  }));
  installDownloadIndicator();
  installSelectorSummary();
}
