// This window's profile service: the profiles slice, filled and saved over the store bridge, and
// the signals other features hear (`profile:loaded`, `trades:changed`).
import { bus, isMainWindow, mountedView, store, toast } from '../app/index.js';
import { emit, hasHost, invokeAsPageLeaves } from '../platform/index.js';
import { profileStorageKey } from './keys.js';
import { PROFILE_MEMBERS, createProfiles } from './profiles.js';
import { WINDOW_ID, profileState, qmStore } from './qm-store.js';
import { editedCopy } from './store-bridge.js';
import { createTypedMemberSave, draftToRestore } from './typed-member-save.js';

function webStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The screen hooks that other features answer (the profile service cannot import them): each
// feature provides its own when it installs, and the boot stops when one is still missing.
const FEATURE_HOOKS = ['isEditorOpen', 'isUpdateInstalling', 'stopReplayTimer'];
const provided = new Map();

/** Provides screen hooks of the profile service, e.g. `{ isEditorOpen: () => … }`, once each. */
export function provideProfileHooks(hooks) {
  for (const [name, fn] of Object.entries(hooks)) {
    if (!FEATURE_HOOKS.includes(name) || typeof fn !== 'function') throw new Error(`no profile screen hook "${name}" to provide`);
    if (provided.has(name)) throw new Error(`the profile screen hook "${name}" is provided twice`);
    provided.set(name, fn);
  }
}

/** Fails when a feature hook of the profile service was not provided by any installed feature. */
export function requireProvidedProfileHooks() {
  const missing = FEATURE_HOOKS.filter((name) => !provided.has(name));
  if (missing.length) throw new Error(`no feature provided the profile screen hooks ${missing.join(', ')}`);
}

const fromFeature = (name) => (...args) => provided.get(name)(...args);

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
    ...Object.fromEntries(FEATURE_HOOKS.map((name) => [name, fromFeature(name)])),
    onProfileTradesRefreshed: (id) => {
      profilesChanged();
      bus.emit('trades:changed', { profileId: id });
    },
  },
  legacyStorage: webStorage(),
});

// What a feature may change of the active profile's document: its saved members and the backtest state.
const DOCUMENT_MEMBERS = new Set([...PROFILE_MEMBERS, 'backtestState']);

/**
 * Changes members of the active profile's document through the store ({member: value}); a member
 * that is no part of the document (screen state, the profile list) is refused. `backtest`: the
 * backtest state that replaces the stored one in the same change (the state is never changed in
 * place; a running session knows itself by `backtestSessionToken()`, not by the object). Saving
 * stays the caller's step (`profiles.saveMembers(names)`, `profiles.saveMemberEdits(edits)`).
 */
export function changeProfileDocument(patch, { backtest = null } = {}) {
  const strangers = Object.keys(patch).filter((member) => !DOCUMENT_MEMBERS.has(member));
  if (strangers.length) throw new Error(`not a member of the profile document: ${strangers.join(', ')}`);
  return store.update('profiles', backtest ? { ...patch, backtestState: backtest } : patch);
}

/** The token of the loaded profile's backtest session: it changes when a profile's document is loaded. */
export const backtestSessionToken = () => profiles.backtestSessionToken();

// What a feature may change of the global document through `changeGlobalDocument`: the first
// start's flags and the AI settings (reasoning effort, credit confirmations, all-time token total).
// The profile list and the active profile change through this folder's operations.
const GLOBAL_MEMBERS = new Set([
  'onboardingSeen', 'tourPendingAfterProfileCreate', 'orvoEffort', 'aiCreditConfirmByAccount', 'totalTokensUsedGlobal',
]);

/** Changes members of the global document through the store; saving stays the caller's step (`profiles.saveGlobal()`). */
export function changeGlobalDocument(patch) {
  const strangers = Object.keys(patch).filter((member) => !GLOBAL_MEMBERS.has(member));
  if (strangers.length) throw new Error(`not a member of the global document a feature changes: ${strangers.join(', ')}`);
  return store.update('profiles', patch);
}

/** Lists a profile whose document is already stored (an imported one) at the end of the profile list. */
export function listProfile(entry) {
  store.update('profiles', (slice) => {
    slice.profiles.push(entry);
  });
}

/**
 * Removes a profile with what it owns when it is listed, and leaves its id active in no case (a
 * cancelled creation may be gone from the list already).
 */
export function discardProfile(id) {
  store.update('profiles', (slice) => {
    if (profileById(id)) profiles.removeProfile(id);
    if (slice.activeProfileId === id) slice.activeProfileId = null;
  });
}

/** Replaces the shared UI settings through the store and writes what changed. */
export function changeSharedUiSettings(next) {
  store.update('profiles', { sharedUiSettings: next });
  return profiles.persistSharedUiSettings();
}

export const profileById = (id) => profileState.profiles.find((p) => p && p.id === id) || null;
export const activeProfile = () => profileById(profileState.activeProfileId);
export const activeProfileType = () => (activeProfile()?.type === 'backtest' ? 'backtest' : 'journal');
export const isBacktestProfileId = (id) => profileById(id)?.type === 'backtest';

/** The active profile's name, or "Strategy" when none is active. */
export const currentProfileName = () => activeProfile()?.name || 'Strategy';

// ---- members typed a key at a time ----

/** The document holding what was typed and not yet saved, so a kill loses none of it. */
export const TYPED_DRAFT_KEY = 'typed_member_draft';

const typedSave = createTypedMemberSave({
  writeDraft: (entry) => (hasHost() ? qmStore.invoke('write_json', { key: TYPED_DRAFT_KEY, value: entry }) : Promise.resolve()),
  // As the page goes the draft is sent by a request that outlives the page, and kept in the tab's own storage
  // too, which a reload of the page reads even when the browser had no room left for the request.
  writeDraftAsPageLeaves: (entry) => {
    if (hasHost()) invokeAsPageLeaves('write_json', { key: TYPED_DRAFT_KEY, value: entry }).catch(() => {});
    sessionStorage.setItem(TYPED_DRAFT_KEY, JSON.stringify(entry));
  },
  readDraft: () => (hasHost() ? qmStore.invoke('read_json', { key: TYPED_DRAFT_KEY }) : Promise.resolve(null)),
  deleteDraft: () => (hasHost() ? qmStore.invoke('delete_json', { key: TYPED_DRAFT_KEY }) : Promise.resolve()),
  windowId: WINDOW_ID,
  save: (path, value) => profiles.saveMemberEdits([{ path, value }]),
  profileId: () => profileState.activeProfileId,
});

const valueAt = (path) => path.reduce((value, segment) => (value !== null && typeof value === 'object' ? value[segment] : undefined), profileState);

/**
 * Sets one key of a member of the active profile's document as the trader types it (`path`:
 * [member, key, …]); it is saved as an edit of that key alone after a short pause, on blur
 * (`flushTypedMember`) and before the page goes, with a draft kept meanwhile.
 */
export function typeProfileMember(path, value) {
  const [member] = path;
  if (!PROFILE_MEMBERS.includes(member) || path.length < 2) throw new Error(`not a key of a profile member: ${path.join('.')}`);
  store.update('profiles', { [member]: editedCopy({ [member]: profileState[member] }, [{ path, value }])[member] });
  typedSave.change(path, value);
}

/** Saves what was typed now; answers once it is saved. */
export const flushTypedMember = () => typedSave.flush();

/** Whether a key typed here waits for its pause before it is saved. */
export const typedMemberPending = () => typedSave.pending();

/** The page goes (a reload or a close): what was typed goes to its draft at once, and is saved. */
export const leaveTypedMember = () => typedSave.leave();

// The draft this tab kept as its page went (a reload), taken out of the tab's storage; null when none.
function leftInThisTab() {
  try {
    const text = sessionStorage.getItem(TYPED_DRAFT_KEY);
    sessionStorage.removeItem(TYPED_DRAFT_KEY);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

/**
 * Before the active profile is left or read from disk (a switch, a backup, the charts window
 * opening): what was typed is saved now and every member save asked for reaches the disk; nothing
 * else is sent (see `profiles.settleProfileSaves`). Fails when the profile could not be saved.
 */
export async function settleProfileSaves() {
  await flushTypedMember();
  await profiles.settleProfileSaves();
}

/**
 * At start: what a kill left in the typing draft for the loaded profile is taken into it and
 * saved; a draft the profile already holds is dropped.
 */
export async function restoreTypedDraft() {
  if (!hasHost() || !isMainWindow() || !profileState.activeProfileId) return;
  try {
    const stored = leftInThisTab() ?? await qmStore.invoke('read_json', { key: TYPED_DRAFT_KEY });
    if (stored?.profileId !== profileState.activeProfileId) return;
    const draft = draftToRestore(stored, profileState.activeProfileId, valueAt);
    if (!draft) {
      await qmStore.invoke('delete_json', { key: TYPED_DRAFT_KEY });
      return;
    }
    typeProfileMember(draft.path, draft.value);
    await flushTypedMember();
  } catch (error) {
    console.warn('The typing draft could not be restored', error);
  }
}

let activations = 0;

/**
 * Makes `id` the active profile, fills the slice from its document (read first when this window has
 * not read it yet) and announces it; of activations overlapping, the last one asked for wins.
 */
export async function activateProfile(id) {
  typedSave.flush();
  activations += 1;
  const ticket = activations;
  await qmStore.loadItem(profileStorageKey(id));
  if (ticket !== activations) return;
  // What was typed while the document was read still belongs to the profile being left.
  typedSave.flush();
  store.update('profiles', (slice) => {
    slice.activeProfileId = id;
    profiles.loadProfileData(id);
  });
  bus.emit('profile:loaded', { profileId: id, type: activeProfileType() });
}

/**
 * Makes `id` this window's profile, read fresh from the store, without the `profile:loaded` signal
 * of the main window's activation (a secondary window opening on its profile).
 */
export function openProfileInWindow(id) {
  store.update('profiles', (slice) => {
    slice.activeProfileId = id;
    profiles.loadProfileData(id);
  });
}

export const saveGlobalQuietly = () => profiles.saveGlobal().catch(() => {});
