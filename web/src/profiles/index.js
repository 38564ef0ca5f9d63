// Profiles: the store bridge, the global and profile documents of this window, the profile
// selector and its dialogs, the profile summary of the top bar, and the first screen at start.
import {
  bus, homeView, navigate, registerActions, registerHostEvent, registerQuietToast, registerSettingsSaver, registerSlot,
  registerStartStep, registerView, store, views,
} from '../app/index.js';
import { html } from '../lib/index.js';
import { onPageLeaves } from '../platform/index.js';
import { isProfileWriteConflictError } from './profile-merge.js';
import {
  confirmDeleteProfile, confirmRenameProfile, createLiveProfileFromModal, deleteProfile,
  enterActiveProfile, offerProfileFreshStart, openBacktestProfileCreator, openLiveProfileCreator, openNewProfileChooser, openRenameProfile,
  profileSelectorView, rebuildProfileList, registerProfileCardNote, reloadProfileFromDiskFromModal, renderProfileSelector, selectProfileAndEnter,
  showProfileSaveConflict, startProfileFresh, switchProfile, updateBacktestMarketCount,
} from './profile-selector.js';
import {
  activateProfile, activeProfile, currentProfileName, flushTypedMember, leaveTypedMember, profiles, profilesChanged, requireProvidedProfileHooks,
  restoreTypedDraft, saveGlobalQuietly,
} from './profiles-window.js';
import { WINDOW_ID, profileState, qmStore } from './qm-store.js';
import { DOCUMENT_CHANGED_EVENT } from './profiles.js';

export { profileStorageKey, SK_GLOBAL } from './keys.js';
export { defaultExtraFields } from './state.js';
export {
  BACKTEST_STRATEGY_TEMPLATE, genProfileId, hasCompletedBacktestStrategy, newProfileDocument,
  readBacktestState, readProfileDocument,
} from './profile-documents.js';
export { isProfileWriteConflictError, mergeProfileSaveSnapshots } from './profile-merge.js';
export { chartImagesFromFilesForLoad, hostImagePorts, tradeImages } from './screenshots.js';
export {
  activeProfile, activeProfileType, backtestSessionToken, changeGlobalDocument, changeProfileDocument, changeSharedUiSettings, currentProfileName, discardProfile,
  flushTypedMember, listProfile, openProfileInWindow, profileById, profiles, profilesChanged, provideProfileHooks, settleProfileSaves,
  typedMemberPending, typeProfileMember,
} from './profiles-window.js';
export { profileSnapshotOf, TRADES_DELETED_EVENT } from './profiles.js';
export { requireProvidedProfileHooks };
export { confirmDeleteProfile, registerProfileCardNote, renderProfileSelector, selectProfileAndEnter, switchProfile };
export { profileState, qmStore, WINDOW_ID };

function profileSummary() {
  const count = profileState.trades.length;
  const kind = activeProfile()?.type === 'backtest' ? 'Backtesting' : 'Live Journal';
  return html`<div class="brand-sub"><i class="ti ti-folder"></i> ${currentProfileName()} · ${kind} — ${count} ${count === 1 ? 'trade' : 'trades'}</div>`;
}

const switchProfileButton = () =>
  html`<button class="btn btn-sm" title="Switch strategy profile" aria-label="Switch strategy profile" data-action="renderProfileSelector"><i class="ti ti-switch-horizontal"></i></button>`;

// The first screen: the onboarding for a first start (when built), the selector without
// profiles, else the journal of the active profile (the first one when the saved one is gone).
async function firstScreen() {
  const ids = profileState.profiles.map((p) => p?.id);
  if (!profileState.profiles.length) {
    navigate(!profileState.onboardingSeen && !profileState.globalUnreadable && views.has('onboarding') ? 'onboarding' : 'profileSelector');
    return;
  }
  if (!ids.includes(profileState.activeProfileId)) {
    await activateProfile(ids[0]);
    saveGlobalQuietly();
  } else if (profileState.tourPendingAfterProfileCreate) {
    enterActiveProfile();
    return;
  }
  navigate(store.get('app').view || homeView());
}

const byProfile = (fn) => (element) => fn(element.dataset.profileId);

export function install() {
  store.addSlice('profiles', profileState);
  registerView(profileSelectorView);
  registerQuietToast('profileWriteConflict', isProfileWriteConflictError);
  registerSettingsSaver('globalDocument', () => profiles.saveGlobal());
  registerSlot('topbar:center', 'profileSummary', { render: profileSummary });
  registerSlot('topbar:right', 'switchProfile', { order: 10, render: switchProfileButton });
  registerActions({
    renderProfileSelector: () => renderProfileSelector(),
    selectProfileAndEnter: byProfile(selectProfileAndEnter),
    openRenameProfile: byProfile(openRenameProfile),
    confirmRenameProfile: byProfile(confirmRenameProfile),
    deleteProfile: byProfile(deleteProfile),
    confirmDeleteProfile: byProfile(confirmDeleteProfile),
    reloadProfileFromDiskFromModal: byProfile(reloadProfileFromDiskFromModal),
    openNewProfileChooser: () => openNewProfileChooser(),
    openLiveProfileCreator: () => openLiveProfileCreator(),
    createLiveProfileFromModal: () => createLiveProfileFromModal(),
    openBacktestProfileCreator: () => openBacktestProfileCreator(),
    updateBacktestMarketCount: () => updateBacktestMarketCount(),
    rebuildProfileList: () => rebuildProfileList(),
    startProfileFresh: byProfile(startProfileFresh),
  });
  bus.on('profiles:show-selector', renderProfileSelector);
  bus.on('profiles:unloadable', ({ profileId, text }) => offerProfileFreshStart(profileId, text));
  bus.on('profiles:save-conflict', ({ text, profileId }) => showProfileSaveConflict(text, profileId));
  registerHostEvent(DOCUMENT_CHANGED_EVENT, (payload) => {
    if (payload?.window !== WINDOW_ID && typeof payload?.key === 'string') profiles.refreshChangedDocument(payload.key, payload);
  });
  registerHostEvent('quillmark-profile-trades-deleted', (payload) => profiles.refreshAfterTradeDeletion(payload));
  // The refresh checks which window sent the event, so it gets the whole message.
  registerHostEvent('quillmark-backtest-journal-created', (payload, message) =>
    profiles.refreshActiveProfileAfterBacktestJournal(message));
  // Only the profiles this window shows first are read at start: the active one, and the one a
  // secondary window opens on (its address names it); the others are read when entered.
  registerStartStep('store', 'openStoreBridge', () => {
    requireProvidedProfileHooks();
    return qmStore.init((globalDoc) => [globalDoc?.activeProfileId, new URLSearchParams(location.search).get('profileId')]);
  });
  registerStartStep('window', 'refreshProfilesOnFocus', () => {
    window.addEventListener('focus', () => profiles.refreshProfilesAfterWindowFocus());
    // Hidden, the page may be closed at any moment: what was typed is saved now. A reload or a close: what was
    // typed goes to its draft at once, by a request that outlives the page.
    // Member edits waiting behind another write of a profile go at once, by requests that outlive the page.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'hidden') {
        profiles.pageBack();
        return;
      }
      flushTypedMember();
      profiles.sendWaitingEditsAsPageLeaves();
    });
    onPageLeaves(() => {
      leaveTypedMember();
      profiles.sendWaitingEditsAsPageLeaves();
    });
  });
  registerStartStep('load', 'loadProfiles', () => {
    profiles.load();
    profilesChanged();
    if (profileState.activeProfileId) bus.emit('profile:loaded', { profileId: profileState.activeProfileId });
  });
  registerStartStep('ready', 'firstScreen', firstScreen);
  registerStartStep('ready', 'restoreTypedDraft', () => {
    restoreTypedDraft();
  });
}
