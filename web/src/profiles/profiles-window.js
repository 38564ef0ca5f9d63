// This window's profile service: the profiles slice, filled and saved over the store bridge, and
// the signals other features hear (`profile:loaded`, `trades:changed`).
import { bus, mountedView, store, toast } from '../app/index.js';
import { emit, hasHost } from '../platform/index.js';
import { createProfiles } from './profiles.js';
import { profileState, qmStore } from './qm-store.js';

function webStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Tells the screens that show the profiles slice to draw it again. */
export const profilesChanged = () => store.update('profiles');

export const profiles = createProfiles({
  state: profileState,
  settings: { read: () => store.get('app'), write: (patch) => store.update('app', patch) },
  store: qmStore,
  host: { emit: (event, payload) => (hasHost() ? emit(event, payload) : Promise.resolve()) },
  ui: {
    toast,
    changed: profilesChanged,
    renderProfileSelector: () => bus.emit('profiles:show-selector'),
    showSaveConflict: (text, id) => bus.emit('profiles:save-conflict', { text, profileId: id }),
    offerProfileFreshStart: (id, text) => bus.emit('profiles:unloadable', { profileId: id, text }),
    isSelectorShown: () => mountedView() === 'profileSelector',
    isStartupComplete: () => Boolean(globalThis.__quillmarkMainStarted),
    onProfileTradesRefreshed: (id) => {
      profilesChanged();
      bus.emit('trades:changed', { profileId: id });
    },
  },
  legacyStorage: webStorage(),
});

export const profileById = (id) => profileState.profiles.find((p) => p && p.id === id) || null;
export const activeProfile = () => profileById(profileState.activeProfileId);
export const activeProfileType = () => (activeProfile()?.type === 'backtest' ? 'backtest' : 'journal');
export const isBacktestProfileId = (id) => profileById(id)?.type === 'backtest';

/** The active profile's name, or "Strategy" when none is active. */
export const currentProfileName = () => activeProfile()?.name || 'Strategy';

/** Makes `id` the active profile, fills the slice from its document and announces it. */
export function activateProfile(id) {
  store.update('profiles', (slice) => {
    slice.activeProfileId = id;
    profiles.loadProfileData(id);
  });
  bus.emit('profile:loaded', { profileId: id, type: activeProfileType() });
}

export const saveGlobalQuietly = () => profiles.saveGlobal().catch(() => {});
