// This window's profile service over its store bridge, and the profile names screens call.
import { callIfPresent } from '../shell/optional.js';
import { state } from '../shell/state.js';
import { emit, hasHost } from '../platform/bridge.js';
import { profileStorageKey } from './keys.js';
import { qmStore } from './qm-store.js';
import {
  BACKTEST_STRATEGY_TEMPLATE,
  defaultBacktestState,
  genProfileId,
  hasCompletedBacktestStrategy,
  migrateLegacySharedUiSettings,
  normalizeProfileType,
} from './profile-documents.js';
import { createProfiles } from './profiles.js';

function webStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const profiles = createProfiles({
  state,
  store: qmStore,
  host: { emit: (event, payload) => (hasHost() ? emit(event, payload) : Promise.resolve()) },
  ui: {
    toast: (text) => callIfPresent('toast', text),
    render: () => callIfPresent('render'),
    renderProfileSelector: () => callIfPresent('renderProfileSelector'),
    showSaveConflict: (text, id) => callIfPresent('showProfileSaveConflict', text, id),
    isSelectorShown: () => Boolean(document.querySelector('#app .profile-selector')),
    isEditorOpen: () => Boolean(callIfPresent('isTradeEditorOpen')),
    isUpdateInstalling: () => Boolean(globalThis.__quillmarkUpdateInstalling),
    isStartupComplete: () => Boolean(globalThis.__quillmarkMainStarted),
    afterProfileLoaded: (id) => callIfPresent('afterBacktestStateLoaded', id),
    stopReplayTimer: () => callIfPresent('stopBarReplay'),
    onProfileTradesRefreshed: () => {
      if (state.isSecondaryQuillmarkWindow) {
        callIfPresent('refreshBacktestExecutionPanels');
        callIfPresent('redrawReplayDrawings');
      } else if (state.view === 'journal' && document.getElementById('view-content')) {
        callIfPresent('renderView');
      }
    },
  },
  legacyStorage: webStorage(),
});

export const activeProfile = () => state.profiles.find((p) => p && p.id === state.activeProfileId) || null;
export const activeProfileType = () => (activeProfile()?.type === 'backtest' ? 'backtest' : 'journal');
export const isBacktestProfileId = (id) => state.profiles.some((p) => p && p.id === id && p.type === 'backtest');

globalThis.addEventListener?.('focus', () => {
  profiles.refreshProfilesAfterWindowFocus();
});

const eventPayload = (event) => event?.payload ?? event;

Object.assign(globalThis, {
  load: profiles.load,
  loadGlobal: profiles.loadGlobal,
  saveGlobal: profiles.saveGlobal,
  loadProfileData: profiles.loadProfileData,
  save: profiles.save,
  saveProfileData: profiles.saveProfileData,
  queueProfileWrite: profiles.queueProfileWrite,
  prepareProfileSavesForBackup: profiles.prepareProfileSavesForBackup,
  reloadProfileFromDisk: profiles.reloadProfileFromDisk,
  refreshAfterTradeDeletion: (event) => profiles.refreshAfterTradeDeletion(eventPayload(event)),
  refreshActiveProfileAfterBacktestJournal: profiles.refreshActiveProfileAfterBacktestJournal,
  refreshProfilesAfterWindowFocus: profiles.refreshProfilesAfterWindowFocus,
  announceBacktestJournalCreated: profiles.announceBacktestJournalCreated,
  persistSharedUiSettings: profiles.persistSharedUiSettings,
  migrateLegacySharedUiSettings,
  profileRecoveryBarriers: profiles.profileRecoveryBarriers,
  failedProfileSaves: profiles.failedProfileSaves,
  profileStorageKey,
  genProfileId,
  defaultBacktestState,
  hasCompletedBacktestStrategy,
  BACKTEST_STRATEGY_TEMPLATE,
  normalizeProfileType,
  activeProfileType,
  isBacktestProfileId,
});
