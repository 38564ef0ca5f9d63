// This page's store bridge over the host, and the store helpers that screens call by name.
import { createStoreBridge } from './store-bridge.js';
import { SHARED_UI_SETTINGS, SK_GLOBAL, profileStorageKey } from './keys.js';
import {
  isProfileWriteConflictError, mergeProfileSaveSnapshots, profileSaveContent, profileSaveEqual,
} from './profile-merge.js';
import { syncPersistedScreenshotPaths as syncPaths, tradesForProfileSnapshot } from './screenshots.js';
import { hasHost, invoke } from '../platform/bridge.js';
import { optionalFunction } from '../shell/optional.js';
import { normalizeSharedUiSettings, state } from '../shell/state.js';

export const qmStore = createStoreBridge({
  host: { hasHost, invoke },
  toast: (text) => optionalFunction('toast')?.(text),
  onSharedUiSettings: (doc) => {
    state.sharedUiSettings = normalizeSharedUiSettings(doc);
  },
  // The shared chart preferences start only in builds that include their module.
  startChartPreferences: (seeds, activeProfileId) =>
    optionalFunction('initializeChartPreferences')?.(seeds, activeProfileId),
});

export const chartImagesToFilesForSave = (profileId, trades) => qmStore.chartImagesToFilesForSave(profileId, trades);
export const chartImagesFromFilesForLoad = (trades, strict = false) => qmStore.chartImagesFromFilesForLoad(trades, strict);

/** After a save: the stored paths reach this page's live trades whose images did not change meanwhile. */
export const syncPersistedScreenshotPaths = (savedTrades, snapshotTrades) =>
  syncPaths(savedTrades, snapshotTrades, state.trades);

Object.assign(globalThis, {
  qmStore, SK_GLOBAL, SHARED_UI_SETTINGS, profileStorageKey, isProfileWriteConflictError, profileSaveContent,
  profileSaveEqual, mergeProfileSaveSnapshots, tradesForProfileSnapshot, syncPersistedScreenshotPaths,
  chartImagesToFilesForSave, chartImagesFromFilesForLoad,
});
