// Loading and saving the global and profile documents of one window, the per-profile write queue,
// recovery from save conflicts, and the refreshes that keep a window current with other windows.
import { applyPathEdit, deepCopy } from '../lib/index.js';
import { normalizeCustomColors } from '../themes/index.js';
import { SHARED_UI_MEMBERS, normalizeSharedUiSettings } from './state.js';
import {
  SHARED_UI_SETTINGS, SK_GLOBAL, backtestStatusKey, isProfileStoreKey, mirrorKeyOfListedKey, profileStorageKey, storeKeyOf,
} from './keys.js';
import { isProfileWriteConflictError, mergeProfileSaveSnapshots, profileSaveEqual } from './profile-merge.js';
import { editedCopy, TAKEN } from './store-bridge.js';
import { syncPersistedScreenshotPaths, tradesForProfileSnapshot } from './screenshots.js';
import {
  THEME_NAMES,
  backtestNeedsMigrationBackup,
  defaultBacktestState,
  defaultProfileState,
  genProfileId,
  globalDocumentEdits,
  globalDocumentOf,
  legacySingleDocumentProfile,
  migrateLegacySharedUiSettings,
  migrationBackupKey,
  newProfileDocument,
  normalizeProfileType,
  profileListEdits,
  readGlobalDocument,
  readProfileDocument,
} from './profile-documents.js';
import { createProfileWriteQueue } from './profile-write-queue.js';

export const LEGACY_SAVE_KEY = 'quillmark_v5';
// Set once the single-document save of earlier versions became a profile, so deleting every
// profile later never brings it back.
export const LEGACY_SAVE_MIGRATED_KEY = 'quillmark.legacySaveMigrated.v1';
export const TRADES_DELETED_EVENT = 'quillmark-profile-trades-deleted';
// Told to every window after this window wrote a document: { key (its mirror key), window }.
export const DOCUMENT_CHANGED_EVENT = 'quillmark-document-changed';
export const JOURNAL_CREATED_EVENT = 'quillmark-backtest-journal-created';
export const BACKTEST_WINDOW_LABEL = 'backtest-charts';
export const LOAD_FAILED_TEXT = 'Profile could not be loaded. Reopen it before making changes.';
export const SAVE_FAILED_TEXT = 'Profile could not be saved. Keep this window open and retry.';
export const PROFILE_UNREADABLE_TEXT =
  'This profile’s file could not be read, so Quillmark left it untouched and did not save this change. Start fresh to keep the damaged file beside a new one.';
export const GLOBAL_UNREADABLE_TEXT =
  'Settings and the profile list could not be read. The damaged file was kept as it is; rebuild the profile list before creating profiles.';
export const RECOVERED_PROFILE_NAME = 'Recovered profile';

// Members of a saved profile document, in the order a save writes them, with the state member each comes from.
export const PROFILE_MEMBERS = [
  'trades', 'sections', 'conversations', 'activeConvoId', 'weeklyReflections', 'lastJournalPair',
  'weeklyReflectionPreset', 'autoSummaryEnabled', 'autoTraderSummary', 'autoSummaryUpdatedAt',
  'autoSummaryJournalFingerprint', 'autoSummaryLastNyDate', 'markdownCompaction', 'aiContextMode', 'extraFields',
  'removedSectionLabels', 'chartLayoutMode', 'tradingRules',
];

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const errorText = (error) => (typeof error === 'string' ? error : String(error?.message ?? error));
const parseOrNull = (text) => {
  if (text === null || text === undefined) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

/** The document a save writes for the page state: a deep copy taken at the moment of the call. */
export function profileSnapshotOf(s) {
  const doc = { trades: deepCopy(tradesForProfileSnapshot(s.trades)) };
  for (const member of PROFILE_MEMBERS.slice(1)) doc[member] = deepCopy(s[member]);
  doc.backtest = deepCopy(s.backtestState);
  return doc;
}

const tradeHasFileImage = (t) => {
  const isRef = (v) => typeof v === 'string' && v.startsWith('file:');
  if (isRef(t?.entryEvidence?.image)) return true;
  return Object.values(isPlainObject(t?.charts) ? t.charts : {}).some(
    (slot) => isRef(slot?.img) || (Array.isArray(slot?.imgs) && slot.imgs.some(isRef)),
  );
};

/**
 * What this module tells or asks the screens; every one is required, so a window that forgets one
 * fails when its service is made instead of skipping a guard in the user's hands:
 * toast(text), changed() (the slice changed; draw it again), renderProfileSelector(),
 * showSaveConflict(text, id), offerProfileFreshStart(id, text), isSelectorShown(),
 * isEditorOpen(tradeIds) (a trade is open in the editor, or with ids one of those: refreshes leave the profile alone),
 * isUpdateInstalling(), isStartupComplete(), stopReplayTimer() (a secondary window's replay
 * playback, stopped before its trades change underneath), onProfileTradesRefreshed(id).
 */
export const SCREEN_HOOKS = Object.freeze([
  'toast', 'changed', 'renderProfileSelector', 'showSaveConflict', 'offerProfileFreshStart', 'isSelectorShown',
  'isEditorOpen', 'isUpdateInstalling', 'isStartupComplete', 'stopReplayTimer', 'onProfileTradesRefreshed',
]);

function requireScreenHooks(ui) {
  const missing = SCREEN_HOOKS.filter((name) => typeof ui?.[name] !== 'function');
  if (missing.length) throw new Error(`the profile service needs the screen hooks ${missing.join(', ')}`);
}

/**
 * state: the profiles slice, which this module fills; settings: {read(), write(patch)} over the
 * window's settings (theme, customColors, view, isSecondaryQuillmarkWindow); store: the store
 * bridge (qmStore); host: {emit(event, payload)}; ui: the screen hooks (SCREEN_HOOKS);
 * legacyStorage: the web storage that older versions saved into.
 */
export function createProfiles({
  state,
  settings,
  store,
  host = {},
  ui,
  log = console,
  legacyStorage = null,
  now = () => Date.now(),
  random = Math.random,
}) {
  requireScreenHooks(ui);
  const queue = createProfileWriteQueue();
  // Member edits queued in a profile's write queue and not yet begun ({id, edits, since, sent}), and
  // whether the page is going (see sendWaitingEditsAsPageLeaves).
  const waitingEdits = new Set();
  let pageLeaving = false;
  const handledTradeDeletions = new Set();
  let tradeDeletionRefresh = Promise.resolve();
  let profileSyncInProgress = false;
  let profileFocusRefreshRunning = false;
  let legacyUiScanned = false;
  let sharedUiBaseline = null;
  let sharedUiWrite = Promise.resolve();
  let globalWrite = Promise.resolve();
  let globalSavesPending = 0;
  // Global saves begun so far: a read of the global document answered after one of them began may
  // be older than what that save wrote.
  let globalSavesBegun = 0;
  // A refresh gave way to this window's global save; it runs once no such save is on its way.
  let refreshAfterGlobalSave = false;
  // A save of the global document on its way: the disk's copy may still lag this window's state.
  const savingGlobal = () => globalSavesPending > 0 || store.isWriting(SK_GLOBAL);
  /** profile id -> why its document could not be loaded; its saves are blocked until it starts fresh */
  const unloadableProfiles = new Map();
  /**
   * profile id -> {loads, base}: how often its state was loaded from the mirror, and the text its
   * state was last made from (the loaded document, then each save's snapshot). A save queued
   * before a reload from disk is merged over its own base rather than written over what was
   * reloaded.
   */
  const stateOrigins = new Map();
  const globalUnreadable = () => store.isUnreadable(SK_GLOBAL);

  const call = (name, ...args) => ui[name](...args);
  const toast = (text) => call('toast', text);
  const isSecondary = () => !!settings.read().isSecondaryQuillmarkWindow;
  const inBacktestCharts = () => settings.read().view === 'backtestCharts';

  // ---- global document ----

  function readLegacyEntries() {
    const entries = [];
    try {
      for (let i = 0; i < legacyStorage.length; i += 1) {
        const key = legacyStorage.key(i);
        entries.push([key, legacyStorage.getItem(key)]);
      }
    } catch {
      // A storage that cannot be read ends the scan; what was read still counts.
    }
    return entries;
  }

  function migrateLegacySingleDocument() {
    if (!legacyStorage || state.profiles.length || globalUnreadable()) return;
    try {
      if (legacyStorage.getItem(LEGACY_SAVE_MIGRATED_KEY)) return;
      const legacy = legacySingleDocumentProfile(legacyStorage.getItem(LEGACY_SAVE_KEY), now(), random);
      if (!legacy) return;
      state.profiles.push(legacy.entry);
      state.activeProfileId = legacy.entry.id;
      if (THEME_NAMES.includes(legacy.theme)) settings.write({ theme: legacy.theme });
      if (legacy.customColors) settings.write({ customColors: normalizeCustomColors(legacy.customColors) });
      Promise.all([
        store.setItem(profileStorageKey(legacy.entry.id), JSON.stringify(legacy.document)),
        saveGlobal(),
      ]).then(() => legacyStorage.setItem(LEGACY_SAVE_MIGRATED_KEY, legacy.entry.id), () => {});
    } catch {
      // The older save stays where it is; this window simply starts without it.
    }
  }

  /** Fills the global state from the mirror's global document and shared UI settings. */
  function loadGlobal() {
    state.globalUnreadable = globalUnreadable();
    const text = store.getItem(SK_GLOBAL);
    if (text !== null) {
      try {
        const { theme, customColors, ...read } = readGlobalDocument(JSON.parse(text));
        Object.assign(state, read);
        settings.write({ theme, customColors: normalizeCustomColors(customColors) });
      } catch {
        // An unparsable global document leaves the state as it was.
      }
    }
    state.sharedUiSettings = normalizeSharedUiSettings(parseOrNull(store.getItem(SHARED_UI_SETTINGS)));
    sharedUiBaseline = deepCopy(state.sharedUiSettings);
    if (legacyStorage && !legacyUiScanned) {
      legacyUiScanned = true;
      if (migrateLegacySharedUiSettings(state.sharedUiSettings, readLegacyEntries())) persistSharedUiSettings();
    }
    migrateLegacySingleDocument();
  }

  const globalDocumentOfState = () => {
    const { theme, customColors } = settings.read();
    return globalDocumentOf({ ...state, theme, customColors });
  };

  /**
   * After a save of the global document: the window takes what other windows stored meanwhile
   * (their profiles, and every member this window has not changed since it sent `sent`), keeping
   * its own later changes and its active profile.
   */
  function adoptStoredGlobal(sent, stored) {
    const now = globalDocumentOfState();
    const read = readGlobalDocument(stored);
    const list = { profiles: read.profiles };
    for (const edit of profileListEdits(sent.profiles, now.profiles)) applyPathEdit(list, edit);
    let changed = JSON.stringify(list.profiles) !== JSON.stringify(state.profiles);
    state.profiles = list.profiles;
    for (const member of Object.keys(sent)) {
      if (member === 'profiles' || member === 'activeProfileId') continue;
      const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
      if (!same(now[member], sent[member]) || same(read[member], sent[member])) continue;
      if (member === 'theme' || member === 'customColors') settings.write({ [member]: read[member] });
      else state[member] = read[member];
      changed = true;
    }
    if (changed) call('changed');
  }

  // The global document is changed on the host in one step, by edits of what this window changed
  // against the stored document it holds (a member set whole, a profile entry by entry), one save
  // after another: two windows creating or renaming profiles at once both keep their change.
  function saveGlobal() {
    globalSavesPending += 1;
    globalSavesBegun += 1;
    const run = globalWrite.then(async () => {
      const sent = globalDocumentOfState();
      const edits = globalDocumentEdits(parseOrNull(store.getItem(SK_GLOBAL)), sent);
      if (!edits.length) return;
      adoptStoredGlobal(sent, await store.patchItem(SK_GLOBAL, edits));
    });
    globalWrite = run.catch(() => {}).finally(() => {
      globalSavesPending -= 1;
      if (refreshAfterGlobalSave && !profileFocusRefreshRunning && !savingGlobal()) {
        refreshAfterGlobalSave = false;
        refreshProfilesAfterWindowFocus();
      }
    });
    return run.catch((error) => {
      log.error('Global settings could not be saved', error);
      throw error;
    });
  }

  // Only the entries this window changed since it last read the document are sent, as path edits
  // the host applies to the document as stored, in one step under its store lock: two windows
  // changing different entries at the same moment both keep their change.
  function persistSharedUiSettings() {
    const run = sharedUiWrite.then(async () => {
      const baseline = sharedUiBaseline ?? normalizeSharedUiSettings(null);
      const updates = [];
      for (const member of SHARED_UI_MEMBERS) {
        const mine = state.sharedUiSettings[member] ?? {};
        const before = baseline[member];
        for (const scope of new Set([...Object.keys(mine), ...Object.keys(before)])) {
          if (JSON.stringify(mine[scope]) === JSON.stringify(before[scope])) continue;
          updates.push(scope in mine ? { path: [member, scope], value: deepCopy(mine[scope]) } : { path: [member, scope], remove: true });
        }
      }
      if (!updates.length) return;
      adoptSharedUiSettings(normalizeSharedUiSettings(await store.patchItem(SHARED_UI_SETTINGS, updates)));
    });
    sharedUiWrite = run.catch((error) => log.warn('Could not save shared UI settings', error));
    return sharedUiWrite;
  }

  // The shared document as stored becomes this window's, but for the entries this window changed
  // and has not sent yet, which its next save sends over what is stored.
  function adoptSharedUiSettings(stored) {
    const baseline = sharedUiBaseline ?? normalizeSharedUiSettings(null);
    const adopted = { ...state.sharedUiSettings };
    for (const member of SHARED_UI_MEMBERS) {
      const mine = state.sharedUiSettings[member] ?? {};
      const next = deepCopy(stored[member] ?? {});
      for (const scope of new Set([...Object.keys(mine), ...Object.keys(baseline[member] ?? {})])) {
        if (JSON.stringify(mine[scope]) === JSON.stringify(baseline[member]?.[scope])) continue;
        if (scope in mine) next[scope] = deepCopy(mine[scope]);
        else delete next[scope];
      }
      adopted[member] = next;
    }
    state.sharedUiSettings = adopted;
    sharedUiBaseline = stored;
  }

  // Another window saved the shared document (a backtest's session settings, chart settings or
  // drawing defaults): without taking it, this window would keep showing and using its older
  // copy, and its next save of the same scope would put that copy back over the other's change.
  function refreshSharedUiSettings() {
    if (!store.hasInvoke()) return Promise.resolve();
    const run = sharedUiWrite.then(async () => {
      const read = await store.readItem(SHARED_UI_SETTINGS);
      if (!store.isWriting(SHARED_UI_SETTINGS)) store.adoptItem(SHARED_UI_SETTINGS, read);
      adoptSharedUiSettings(normalizeSharedUiSettings(read.value));
    });
    sharedUiWrite = run.catch((error) => log.warn('Could not read the shared UI settings another window saved', error));
    return sharedUiWrite;
  }

  // ---- profile documents ----

  // The backtest session of the loaded document: a new token each time a profile's document is
  // loaded, so work begun for an earlier one (a candle read, a step) can tell that it is no longer
  // current. Taking another window's copy of the same document keeps the session.
  let backtestSession = 0;

  function applyProfileState(read) {
    const { backtestState, ...members } = read;
    Object.assign(state, members);
    state.backtestState = backtestState;
    backtestSession += 1;
  }

  /** Takes the stored backtest state of the loaded profile as the new state (the session goes on). */
  function adoptBacktestState(next) {
    if (isPlainObject(next) && isPlainObject(state.backtestState)) state.backtestState = next;
  }

  /** The state of `id` was just taken from the mirror's document. */
  function noteStateLoaded(id) {
    stateOrigins.set(id, { loads: (stateOrigins.get(id)?.loads ?? 0) + 1, base: store.getItem(profileStorageKey(id)) });
  }

  /** Fills the profile globals from the mirror's document of `id`. */
  function loadProfileData(id) {
    // A document not read yet would load as an empty profile: whoever enters one reads it first.
    if (store.isUnread(profileStorageKey(id))) throw new Error(`the profile ${id} was not read before it was loaded`);
    queue.removeRecoveryBarrier(id);
    unloadableProfiles.delete(id);
    noteStateLoaded(id);
    try {
      if (store.isUnreadable(profileStorageKey(id))) throw new Error(`The saved file of this profile could not be read: ${store.unreadableReason(profileStorageKey(id))}`);
      const text = store.getItem(profileStorageKey(id));
      if (text === null) {
        applyProfileState(defaultProfileState(now()));
      } else {
        const doc = JSON.parse(text);
        const backedUp = backtestNeedsMigrationBackup(doc) && store.hasInvoke();
        if (backedUp) {
          const backup = Promise.resolve(store.invoke('write_json', { key: migrationBackupKey(id), value: doc, expected: null }))
            .catch((error) => {
              log.error('Migration backup failed; saving is blocked', error);
              throw error;
            });
          queue.setRecoveryBarrier(id, backup);
        }
        // The backup's write may still read the parsed document: the state then takes copies.
        applyProfileState(readProfileDocument(doc, now(), { taken: !backedUp }));
      }
    } catch (error) {
      queue.setRecoveryBarrier(id, Promise.reject(error));
      unloadableProfiles.set(id, errorText(error));
      log.error('Profile load failed; saving is blocked to preserve its file', error);
      toast(LOAD_FAILED_TEXT);
      applyProfileState(defaultProfileState(now()));
      call('offerProfileFreshStart', id, errorText(error));
    }
    if (!isPlainObject(state.extraFields)) state.extraFields = defaultProfileState(now()).extraFields;
    if (state.extraFields.setupGrade === undefined) state.extraFields.setupGrade = true;
    if (state.trades.some(tradeHasFileImage)) {
      const trades = state.trades;
      store.chartImagesFromFilesForLoad(trades, false).then(() => {
        if (state.activeProfileId === id && state.trades === trades && !isSecondary()) call('changed');
      }, (error) => log.warn('Could not resolve saved screenshots', error));
    }
  }

  function load() {
    loadGlobal();
    if (state.activeProfileId) loadProfileData(state.activeProfileId);
  }

  // ---- saving ----

  const queueProfileWrite = (id, work) => queue.queueProfileWrite(id, work);

  async function writeSnapshot(id, snapshot, base = undefined) {
    snapshot.trades = await store.chartImagesToFilesForSave(id, snapshot.trades);
    await store.setItem(profileStorageKey(id), JSON.stringify(snapshot), base);
    return snapshot;
  }

  /** Where a snapshot of the state comes from; the state's origin becomes the snapshot itself. */
  function takeOrigin(id, snapshot) {
    const origin = stateOrigins.get(id) ?? { loads: 0, base: undefined };
    stateOrigins.set(id, { loads: origin.loads, base: JSON.stringify(snapshot) });
    return origin;
  }

  // A snapshot taken before the state was reloaded from disk (a recovery, a refresh) is merged over
  // the text it was made from, so what the reload brought in is never written over.
  function baseForWrite(id, origin) {
    if ((stateOrigins.get(id)?.loads ?? 0) === origin.loads) return undefined;
    return typeof origin.base === 'function' ? origin.base() : origin.base ?? null;
  }

  function saveProfileData() {
    const id = state.activeProfileId;
    if (!id) return Promise.resolve();
    const snapshotTrades = tradesForProfileSnapshot(state.trades);
    const snapshot = profileSnapshotOf(state);
    const origin = takeOrigin(id, snapshot);
    const write = queue.queueProfileWrite(id, () => writeSnapshot(id, snapshot, baseForWrite(id, origin)));
    return write.then(
      (saved) => {
        if (state.activeProfileId === id) syncPersistedScreenshotPaths(saved.trades, snapshotTrades, state.trades);
        queue.clearFailedSave(id);
      },
      (error) => failedSave(id, error, snapshot),
    );
  }

  function save() {
    const both = Promise.all([saveGlobal(), saveProfileData()]);
    both.catch(() => {});
    return both;
  }

  function failedSave(id, error, snapshot) {
    queue.recordFailedSave(id, error, snapshot);
    log.error('Profile save failed', error);
    if (isProfileWriteConflictError(error)) call('showSaveConflict', errorText(error), id);
    else toast(unloadableProfiles.has(id) ? PROFILE_UNREADABLE_TEXT : SAVE_FAILED_TEXT);
    throw error;
  }

  /** What the disk holds of profile `id` when a change may be saved as an edit of it, else null. */
  function editableSince(id) {
    if (!id || unloadableProfiles.has(id) || queue.hasFailedSave(id)) return null;
    return store.knownDisk(profileStorageKey(id));
  }

  /**
   * Writes edits of the stored document of `id` over the bytes `since` names, in the profile's
   * write queue: `build()` answers {edits, …} there. When the disk moved on meanwhile (another
   * window, a reload), the whole document is saved instead, merged over what the mirror holds
   * now: the document the state was made from, with what this window's own saves queued before
   * it left (the document `since` names lacks those, and a member they changed that the state
   * changed again since would clash with itself). Answers {built} (what `build` answered) or {whole} (the
   * document saved whole).
   */
  function writeEdits(id, since, build) {
    const key = profileStorageKey(id);
    const loads = stateOrigins.get(id)?.loads ?? 0;
    return queue.queueProfileWrite(id, async () => {
      const built = await build();
      const edited = (stateOrigins.get(id)?.loads ?? 0) === loads && (await store.editItem(key, built.edits, since));
      if (edited) {
        // Other windows' edits of other things landed first: the state takes them as from their notices.
        if (edited.between.length && state.activeProfileId === id) takeOtherWindowsEdits(id, edited.between.flatMap((step) => step.edits));
        const after = store.knownDisk(key);
        stateOrigins.set(id, { loads, base: after ? () => store.baseTextOf(after) : store.getItem(key) });
        return { built };
      }
      const whole = profileSnapshotOf(state);
      takeOrigin(id, whole);
      return { whole: await writeSnapshot(id, whole, store.getItem(key)) };
    });
  }

  /**
   * Saves the members of the active profile that a feature changed, named by that feature as
   * path edits of the document: `{path: [member], value}`, `{path: [member, key, …], value}`
   * for one key of a member that is an object (a week's reflection, a member of the backtest
   * state), or `{path: [member], putEntry | removeEntry}` for one entry of a list of entries by
   * id (a coach conversation, a trade). Only those edits are copied and sent while this window knows the bytes on disk;
   * nothing compares or copies the rest of the profile. When the disk moved on, the whole
   * document is saved, merged (see writeEdits). Answers the save's promise.
   */
  function saveMemberEdits(edits) {
    const id = state.activeProfileId;
    const since = editableSince(id);
    if (!since) return saveProfileData();
    const copies = edits.map((edit) => deepCopy(edit));
    const waiting = { id, edits: copies, since, sent: false };
    const behind = queue.profileWriteQueues.has(id);
    waitingEdits.add(waiting);
    const write = writeEdits(id, since, () => {
      waitingEdits.delete(waiting);
      return { edits: copies };
    });
    // Made as the page goes, behind another write of the profile: it goes at once too.
    if (pageLeaving && behind) sendWaitingEditsAsPageLeaves();
    return write.then(
      () => queue.clearFailedSave(id),
      (error) => failedSave(id, error, profileSnapshotOf(state)),
    );
  }

  /**
   * The page is going (hidden, closing, reloading): the member edits still waiting in a profile's
   * write queue behind another write would never be sent, since the page that would hear that write
   * answered may be gone. They go at once, each profile's in one request that outlives the page,
   * over the bytes the write before them was made over: the host applies them there as it applies
   * any edit over older bytes, unless that write changed what they change. When that write is an
   * entry edit, the request carries its edits first, which the host takes as done when it landed
   * (see editItemAsPageLeaves); a whole save before them is not carried. Until the page is back,
   * edits made behind another write go the same way. Should the page stay, each edit is still sent
   * in its turn; when the early one landed the host answers that one stale and the profile is saved
   * whole, merged, which keeps it.
   */
  function sendWaitingEditsAsPageLeaves() {
    pageLeaving = true;
    const byProfile = new Map();
    for (const waiting of waitingEdits) {
      if (waiting.sent) continue;
      waiting.sent = true;
      const batch = byProfile.get(waiting.id) ?? byProfile.set(waiting.id, { since: waiting.since, edits: [] }).get(waiting.id);
      batch.edits.push(...waiting.edits);
    }
    for (const [id, { since, edits }] of byProfile) {
      store.editItemAsPageLeaves(profileStorageKey(id), edits, since).catch((error) => log.warn('Edits sent as the page went were not taken', error));
    }
  }

  /** The page is shown again: edits wait for their turn as before. */
  function pageBack() {
    pageLeaving = false;
  }

  /** The edit setting state member `name` (a document member, or `backtestState`) as it is now. */
  const memberEdit = (name) =>
    (name === 'backtestState' ? { path: ['backtest'], value: state.backtestState } : { path: [name], value: state[name] });

  /** Saves the state members `names` as they are now (see saveMemberEdits). */
  const saveMembers = (names) => saveMemberEdits(names.map(memberEdit));

  /**
   * Saves the active profile after `trades` (entries of its list, already in the state) changed,
   * the trades of ids `removedIds` left the list and the state members `members` were set anew,
   * as entries put and removed and members set (see saveMemberEdits); the trades' images are
   * stored as files first. A trade whose id is no text (an old save) cannot be named as an entry,
   * so the profile is then saved whole.
   */
  function saveProfileEdits(trades, members = [], removedIds = []) {
    const id = state.activeProfileId;
    const since = editableSince(id);
    const byId = trades.every((trade) => typeof trade?.id === 'string') && removedIds.every((tradeId) => typeof tradeId === 'string');
    if (!since || !byId) return saveProfileData();
    const snapshotTrades = tradesForProfileSnapshot(trades);
    const values = members.map((member) => deepCopy(memberEdit(member)));
    const removals = removedIds.map((tradeId) => ({ path: ['trades'], removeEntry: tradeId }));
    const write = writeEdits(id, since, async () => {
      const entries = await store.chartImagesToFilesForSave(id, deepCopy(snapshotTrades));
      return { edits: [...removals, ...entries.map((entry) => ({ path: ['trades'], putEntry: entry })), ...values], entries };
    });
    return write.then(
      ({ whole, built }) => {
        const saved = whole ? whole.trades : built.entries;
        if (state.activeProfileId === id) syncPersistedScreenshotPaths(saved, whole ? tradesForProfileSnapshot(whole.trades) : snapshotTrades, state.trades);
        queue.clearFailedSave(id);
      },
      (error) => failedSave(id, error, profileSnapshotOf(state)),
    );
  }

  /**
   * Before the active profile is left or read from disk (a switch, a backup, the charts window
   * opening): waits for the member saves already asked for. Each change went out as an edit of
   * its member when it was made, so nothing else is sent; only when a save failed is the profile
   * saved whole, merged, since what that save carried is not known to be on disk.
   */
  async function settleProfileSaves() {
    const id = state.activeProfileId;
    if (!id) return;
    await queue.waitForProfileWrites([id]);
    if (queue.hasFailedSave(id) && state.activeProfileId === id) await saveProfileData();
  }

  /** The global document and the edits of the active profile together (see saveProfileEdits). */
  function saveEdits(trades, members, removedIds) {
    const both = Promise.all([saveGlobal(), saveProfileEdits(trades, members, removedIds)]);
    both.catch(() => {});
    return both;
  }

  /**
   * Writes a change made from the profile as stored now, in the profile's write queue (after its
   * earlier writes and its recovery barrier): `change(current)` answers the document to store from
   * the document read fresh from disk. The write names that read as its base, so a save by another
   * window in between is merged or, when the two clash, refused with the store's conflict (nothing
   * is overwritten). This window's state then follows what was written. Answers the document
   * written; fails with `missingText` when the profile has no document.
   */
  function writeProfileFromDisk(id, change, missingText) {
    const key = profileStorageKey(id);
    return queue.queueProfileWrite(id, async () => {
      const read = await store.peekItem(key);
      if (read === null) throw new Error(missingText);
      const document = await change(JSON.parse(read));
      document.trades = await store.chartImagesToFilesForSave(id, document.trades);
      await store.setItem(key, JSON.stringify(document), read);
      if (state.activeProfileId === id) {
        loadProfileData(id);
        call('changed');
      }
      return document;
    });
  }

  /** After a conflict: the profile as stored on disk becomes this window's copy again. */
  async function reloadProfileFromDisk(id = state.activeProfileId) {
    if (!id) return;
    await queue.waitForProfileWrites([id]);
    await store.refreshItem(profileStorageKey(id));
    queue.clearFailedSave(id);
    if (state.activeProfileId === id) {
      loadProfileData(id);
      call('changed');
    }
  }

  /**
   * A profile whose document could not be loaded starts over: the damaged file is set aside beside
   * the new one (its bytes stay for the user) and a new document of the profile's type is written.
   */
  async function startProfileFresh(id) {
    const entry = state.profiles.find((p) => p?.id === id);
    if (!entry || !unloadableProfiles.has(id)) return;
    await queue.waitForProfileWrites([id]);
    const key = profileStorageKey(id);
    await store.invoke('set_aside_json', { key: storeKeyOf(key) });
    await store.refreshItem(key);
    await store.setItem(key, JSON.stringify(newProfileDocument(entry.type, now())));
    queue.clearFailedSave(id);
    if (state.activeProfileId === id) loadProfileData(id);
    else unloadableProfiles.delete(id);
    call('changed');
  }

  /**
   * Rebuilds the profile list from the profile documents on disk into a fresh global document; the
   * damaged global document is set aside beside it. A document names its type by its backtest.
   */
  async function rebuildProfileList() {
    if (!globalUnreadable()) return;
    const listed = await store.invoke('list_json_keys', {});
    const found = [];
    for (const storeKey of (Array.isArray(listed) ? listed : []).map(String).sort()) {
      if (!isProfileStoreKey(storeKey)) continue;
      const doc = parseOrNull(await store.loadItem(mirrorKeyOfListedKey(storeKey)));
      if (!isPlainObject(doc)) continue;
      const id = storeKey.slice('profile_'.length);
      const type = isPlainObject(doc.backtest) ? 'backtest' : 'journal';
      found.push({ id, name: `${RECOVERED_PROFILE_NAME} ${found.length + 1}`, type, createdAt: new Date(now()).toISOString() });
    }
    await store.invoke('set_aside_json', { key: storeKeyOf(SK_GLOBAL) });
    await store.refreshItem(SK_GLOBAL);
    state.globalUnreadable = false;
    state.profiles = found;
    if (!found.some((p) => p.id === state.activeProfileId)) state.activeProfileId = null;
    await saveGlobal();
    call('changed');
    return found.length;
  }

  const prepareProfileSavesForBackup = (profiles) => queue.prepareProfileSavesForBackup(profiles, writeSnapshot);

  // ---- refreshes from other windows ----

  function refreshAfterTradeDeletion(payload) {
    const id = payload?.profileId;
    const token = payload?.token;
    if (!id || id !== state.activeProfileId || handledTradeDeletions.has(token)) return tradeDeletionRefresh;
    handledTradeDeletions.add(token);
    if (isSecondary()) call('stopReplayTimer');
    const key = profileStorageKey(id);
    tradeDeletionRefresh = tradeDeletionRefresh
      .then(() => queue.queueProfileWrite(id, async () => {
        if (state.activeProfileId !== id) return;
        const mirrorText = store.getItem(key);
        const diskText = await store.peekItem(key);
        if (mirrorText === null || diskText === null || state.activeProfileId !== id) return;
        const base = JSON.parse(mirrorText);
        const local = {
          ...deepCopy(base),
          trades: await store.chartImagesToFilesForSave(id, deepCopy(tradesForProfileSnapshot(state.trades))),
          backtest: deepCopy(state.backtestState),
        };
        const merged = mergeProfileSaveSnapshots(base, JSON.parse(diskText), local);
        await store.setItem(key, JSON.stringify(merged));
        if (state.activeProfileId !== id) return;
        state.trades = Array.isArray(merged.trades) ? merged.trades : [];
        adoptBacktestState(merged.backtest);
        noteStateLoaded(id);
        await store.chartImagesFromFilesForLoad(state.trades, false);
        queue.clearFailedSave(id);
        call('onProfileTradesRefreshed', id);
      }))
      .catch((error) => log.warn('Could not reconcile trade deletion from another window', error));
    return tradeDeletionRefresh;
  }

  /** Tells every window that a closed position became the given journal trade. */
  async function announceBacktestJournalCreated(trade) {
    if (!trade || typeof host.emit !== 'function') return;
    try {
      await host.emit(JOURNAL_CREATED_EVENT, { profileId: state.activeProfileId, journalTradeId: String(trade.id), journalTrade: deepCopy(trade) });
    } catch (error) {
      log.warn('Could not notify the journal window', error);
    }
  }

  // The trade is read back from the profile's file; the event only says where to look.
  async function refreshActiveProfileAfterBacktestJournal(event) {
    const payload = event?.payload ?? event;
    if (isSecondary() || event?.source !== BACKTEST_WINDOW_LABEL) return;
    const id = payload?.profileId;
    if (!id || id !== state.activeProfileId || profileSyncInProgress) return;
    profileSyncInProgress = true;
    try {
      await queue.waitForProfileWrites([id]);
      if (queue.hasFailedSave(id) || state.activeProfileId !== id) return;
      const text = await store.refreshItem(profileStorageKey(id));
      if (text === null || state.activeProfileId !== id) return;
      const doc = JSON.parse(text);
      state.trades = Array.isArray(doc.trades) ? doc.trades : [];
      if (isPlainObject(doc.backtest)) adoptBacktestState({ ...defaultBacktestState(now()), ...deepCopy(doc.backtest) });
      noteStateLoaded(id);
      call('onProfileTradesRefreshed', id);
      const trades = state.trades;
      await store.chartImagesFromFilesForLoad(trades, false);
      if (state.activeProfileId === id && state.trades === trades) call('onProfileTradesRefreshed', id);
    } catch (error) {
      log.warn('Could not refresh an automatically journaled backtest trade', error);
    } finally {
      profileSyncInProgress = false;
    }
  }

  const refreshBlocked = () =>
    call('isUpdateInstalling') || isSecondary() || !call('isStartupComplete') ||
    !store.hasInvoke() || savingGlobal() || call('isEditorOpen') ||
    (state.activeProfileId && queue.hasFailedSave(state.activeProfileId));

  // A refresh asked for while one runs runs again after it, so a change announced meanwhile is seen.
  let refreshAgain = false;
  // A refresh was held back by an open editor; it runs when the editor closes.
  let refreshHeld = false;

  /**
   * Brings the window to what the disk holds: the global document and the profile to show (the
   * active one while the disk still lists it), each read once and taken only when it differs from
   * what the window holds. Held back while the editor is open, so what it holds stays as it is.
   */
  async function refreshProfilesAfterWindowFocus() {
    if (profileFocusRefreshRunning) {
      refreshAgain = true;
      return;
    }
    if (refreshBlocked()) {
      if (call('isEditorOpen')) refreshHeld = true;
      else if (savingGlobal()) refreshAfterGlobalSave = true;
      return;
    }
    profileFocusRefreshRunning = true;
    const startId = state.activeProfileId;
    const savesAtStart = globalSavesBegun;
    // A save of the global document on its way, or one begun since this refresh read the disk,
    // would make the disk look changed by another window: the refresh runs again after it.
    const moved = () => {
      if (savingGlobal() || globalSavesBegun !== savesAtStart) {
        refreshAfterGlobalSave = true;
        return true;
      }
      // The backtest chart opened meanwhile: what changed is merged into its live state instead.
      if (inBacktestCharts()) {
        refreshAgain = true;
        return true;
      }
      return state.activeProfileId !== startId || call('isEditorOpen') || (startId && queue.hasFailedSave(startId));
    };
    try {
      if (inBacktestCharts()) {
        await mergeActiveProfileIntoCharts(startId);
        return;
      }
      if (startId) await queue.waitForProfileWrites([startId]);
      if (moved()) return;
      const globalRead = await store.readItem(SK_GLOBAL);
      if (moved()) return;
      const disk = parseOrNull(globalRead.text);
      const list = Array.isArray(disk?.profiles) ? disk.profiles : state.profiles;
      const has = (pid) => !!pid && list.some((p) => p?.id === pid);
      const chosen = has(startId) ? startId : has(disk?.activeProfileId) ? disk.activeProfileId : list[0]?.id ?? null;
      const profileKey = chosen ? profileStorageKey(chosen) : null;
      const profileRead = chosen ? await store.readItem(profileKey) : null;
      if (moved() || (profileKey && store.isWriting(profileKey))) return;
      const globalChanged = globalRead.text !== store.getItem(SK_GLOBAL);
      const profileChanged = chosen !== null && !store.isKnownOnDisk(profileKey, profileRead.fingerprint) &&
        (store.isUnread(profileKey) || profileRead.text !== store.getItem(profileKey));
      if (!globalChanged && !profileChanged && chosen === startId) return;
      // Both documents reach the mirror first, so the state never pairs one profile's id with
      // another profile's trades.
      if (globalChanged) store.adoptItem(SK_GLOBAL, globalRead);
      if (chosen) store.adoptItem(profileKey, profileRead);
      if (globalChanged) loadGlobal();
      state.activeProfileId = chosen;
      if (chosen) loadProfileData(chosen);
      if (call('isSelectorShown')) call('renderProfileSelector');
      else if (chosen) call('changed');
      else call('renderProfileSelector');
    } catch (error) {
      log.warn('Could not refresh profile changes from another window', error);
    } finally {
      profileFocusRefreshRunning = false;
      if (refreshAfterGlobalSave && !savingGlobal()) {
        refreshAfterGlobalSave = false;
        refreshAgain = true;
      }
      if (refreshAgain) {
        refreshAgain = false;
        refreshProfilesAfterWindowFocus();
      }
    }
  }

  /**
   * With the backtest chart open the window is never reloaded, since its chart and session run on
   * the live state. Another window's save of the active profile is merged into that state instead:
   * each member the disk changed is taken, and the backtest session is merged over the document
   * this window last read, so a change it has not written yet stays and is written next. A clash
   * is left to this window's next save, which reports it. The global document waits until the
   * trader leaves the chart.
   */
  async function mergeActiveProfileIntoCharts(id) {
    if (!id || unloadableProfiles.has(id)) return;
    const key = profileStorageKey(id);
    const stillOpen = () => state.activeProfileId === id && inBacktestCharts() && !queue.hasFailedSave(id);
    let read;
    for (;;) {
      await queue.waitForProfileWrites([id]);
      const held = store.getItem(key);
      read = await store.readItem(key);
      if (!stillOpen()) return;
      // A save of the playing session that went out while the read was on its way may have landed
      // after the host answered it: merged over the mirror that save left, that older disk would
      // take the session's present and account back, or clash with where it played on. Read again.
      if (!queue.profileWriteQueues.has(id) && !store.isWriting(key) && store.getItem(key) === held) break;
    }
    if (store.isKnownOnDisk(key, read.fingerprint) || read.text === store.getItem(key)) return;
    const base = parseOrNull(store.getItem(key));
    const disk = parseOrNull(read.text);
    if (!isPlainObject(base) || !isPlainObject(disk)) return;
    let merged;
    try {
      merged = mergeProfileSaveSnapshots(base, disk, { ...base, backtest: state.backtestState });
    } catch (error) {
      log.warn('Another window\'s save clashes with this backtest session; the next save reports it', error);
      return;
    }
    store.adoptItem(key, read);
    noteStateLoaded(id);
    const changed = (member) => !profileSaveEqual(base[member], disk[member]);
    if (changed('backtest')) adoptBacktestState(merged.backtest);
    for (const member of PROFILE_MEMBERS.filter(changed)) state[member] = merged[member];
    if (changed('trades')) {
      if (!Array.isArray(state.trades)) state.trades = [];
      resolveTakenTrades(id);
    }
    call('changed');
  }

  /** Trades taken from another window's save: their saved screenshots are resolved, then shown. */
  function resolveTakenTrades(id) {
    const trades = state.trades;
    store.chartImagesFromFilesForLoad(trades, false).then(() => {
      if (state.trades === trades) call('onProfileTradesRefreshed', id);
    }, (error) => log.warn('Could not resolve saved screenshots', error));
  }

  /**
   * Another window wrote the document of `key`: the global document or the active profile's is
   * taken at once (as on focus); another profile's is read into the mirror, so switching to it
   * shows what is stored.
   */
  async function refreshChangedDocument(key, change = undefined) {
    if (key === SHARED_UI_SETTINGS) return refreshSharedUiSettings();
    if (Array.isArray(change?.edits)) {
      if (adoptOtherWindowsEdits(key, change)) return undefined;
      // Edits built on a write of this window that was still on its way: they are taken once it
      // is written, rather than reading the whole document again.
      const id = state.activeProfileId;
      if (id && key === profileStorageKey(id) && queue.profileWriteQueues.has(id)) {
        await queue.waitForProfileWrites([id]);
        if (adoptOtherWindowsEdits(key, change)) return undefined;
      }
    }
    if (key === SK_GLOBAL || (state.activeProfileId && key === profileStorageKey(state.activeProfileId))) {
      return refreshProfilesAfterWindowFocus();
    }
    // A profile this window has not read yet is read as stored when it is first needed.
    if (!String(key).startsWith(profileStorageKey('')) || store.isUnread(key) || store.isWriting(key) || !store.hasInvoke()) return undefined;
    try {
      const read = await store.readItem(key);
      if (!store.isWriting(key)) store.adoptItem(key, read);
    } catch (error) {
      log.warn('Could not refresh profile changes from another window', error);
    }
    return undefined;
  }

  /**
   * Another window made entry edits of the profile document `key` over bytes this window knows:
   * the mirror and, for the active profile, the state take those edits alone, with nothing read.
   * Answers false when the document must be read again instead (this window writes it, the
   * trades changed under an open editor, the bytes before are not the ones this window knows).
   */
  function adoptOtherWindowsEdits(key, { edits, from, fingerprint }) {
    if (!isProfileStoreKey(storeKeyOf(key)) || !edits.every((edit) => Array.isArray(edit?.path) && edit.path.length)) return false;
    const id = state.activeProfileId;
    if (!id || key !== profileStorageKey(id)) return store.adoptEdits(key, edits, from, fingerprint) !== null;
    const touchesTrades = edits.some((edit) => edit.path[0] === 'trades');
    if (unloadableProfiles.has(id) || queue.hasFailedSave(id) || queue.profileWriteQueues.has(id) ||
      (touchesTrades && editorHoldsAnyOf(edits))) return false;
    const adopted = store.adoptEdits(key, edits, from, fingerprint);
    if (adopted === null) return false;
    if (adopted !== TAKEN) takeOtherWindowsEdits(id, edits);
    return true;
  }

  /** The active profile's state takes other windows' edits of its members (its mirror already holds them). */
  function takeOtherWindowsEdits(id, edits) {
    if (edits.some((edit) => edit.path[0] === 'trades') && editorHoldsAnyOf(edits)) {
      refreshProfilesAfterWindowFocus();
      return;
    }
    const stateMember = (member) => (member === 'backtest' ? 'backtestState' : member);
    const members = [...new Set(edits.map((edit) => edit.path[0]))];
    const view = Object.fromEntries(members.map((member) => [member, state[stateMember(member)]]));
    const next = editedCopy(view, edits);
    for (const member of members) {
      if (member === 'backtest') adoptBacktestState(next.backtest);
      else if (member === 'trades' || PROFILE_MEMBERS.includes(member)) state[member] = next[member];
    }
    if (members.includes('trades')) resolveTakenTrades(id);
    call('changed');
  }

  // Whether the open editor may hold a trade the edits change: trades put whole that are not the open one
  // leave it alone, so they are taken in (a save in this window then builds on them instead of clashing).
  function editorHoldsAnyOf(edits) {
    if (!call('isEditorOpen')) return false;
    const ids = [];
    for (const edit of edits.filter((e) => e.path[0] === 'trades')) {
      if (edit.path.length !== 1 || edit.putEntry?.id === undefined) return true;
      ids.push(String(edit.putEntry.id));
    }
    return call('isEditorOpen', ids);
  }

  /** The editor closed: a refresh it held back runs now. */
  function resumeHeldRefresh() {
    if (!refreshHeld) return undefined;
    refreshHeld = false;
    return refreshProfilesAfterWindowFocus();
  }

  // ---- profile list operations ----

  /** Creates the entry and the document of a new profile; answers its id, or null when it cannot be listed. */
  function createProfile(name, type, document = null) {
    // A profile the global document cannot list would be out of reach after a restart.
    if (globalUnreadable()) {
      toast(GLOBAL_UNREADABLE_TEXT);
      return null;
    }
    const id = genProfileId(now(), random);
    const kind = normalizeProfileType(type);
    state.profiles.push({ id, name, type: kind, createdAt: new Date(now()).toISOString() });
    const written = store.setItem(profileStorageKey(id), JSON.stringify(document ?? newProfileDocument(kind, now())));
    const done = Promise.all([written, saveGlobal()]);
    done.catch((error) => log.error('Profile could not be created', error));
    return id;
  }

  /** Names another profile already has (case as typed); a profile may keep its own name. */
  const nameTakenByOther = (id, name) => state.profiles.some((p) => p.id !== id && p.name === name);

  /** Collects the trades of a profile before its entry goes (read first when this window has not read it). */
  async function profileTradesForDeletion(id) {
    const doc = parseOrNull(await store.loadItem(profileStorageKey(id)));
    return Array.isArray(doc?.trades) ? doc.trades : [];
  }

  /** Removes a profile with its document, Markdown, market-data copies and trade images. */
  function removeProfile(id) {
    const entry = state.profiles.find((p) => p.id === id);
    if (!entry) return;
    const trades = id === state.activeProfileId ? Promise.resolve([...state.trades]) : profileTradesForDeletion(id);
    state.profiles = state.profiles.filter((p) => p.id !== id);
    trades.catch(() => []).then((list) => {
      store.removeItem(profileStorageKey(id)).catch(() => {});
      if (entry.type === 'backtest') store.removeItem(backtestStatusKey(id)).catch(() => {});
      if (!store.hasInvoke()) return;
      const quietly = (cmd, args) => Promise.resolve(store.invoke(cmd, args)).catch((error) => log.warn(`${cmd} failed`, error));
      quietly('delete_profile_markdown', { profileId: id });
      if (entry.type === 'backtest') quietly('delete_backtest_profile_data', { profileId: id });
      for (const trade of list) if (trade?.id) quietly('delete_trade_images', { profileId: id, tradeId: String(trade.id) });
    });
    if (state.activeProfileId === id) activateNext(state.profiles[0]?.id ?? null);
  }

  // The profile after a deleted active one: loaded at once when this window holds its document,
  // else active once it was read (no profile is active meanwhile, so nothing is saved into it).
  function activateNext(next) {
    if (!next || !store.isUnread(profileStorageKey(next))) {
      state.activeProfileId = next;
      if (next) loadProfileData(next);
      return;
    }
    state.activeProfileId = null;
    store.loadItem(profileStorageKey(next)).then(() => {
      if (state.activeProfileId !== null || !state.profiles.some((p) => p.id === next)) return;
      state.activeProfileId = next;
      loadProfileData(next);
      call('changed');
    }, (error) => log.warn('The next profile could not be read', error));
  }

  return {
    queue,
    loadGlobal,
    saveGlobal,
    loadProfileData,
    load,
    persistSharedUiSettings,
    /** The token of the backtest session of the loaded profile document (see `applyProfileState`). */
    backtestSessionToken: () => backtestSession,
    queueProfileWrite,
    writeProfileFromDisk,
    saveProfileData,
    save,
    saveProfileEdits,
    saveMemberEdits,
    saveMembers,
    sendWaitingEditsAsPageLeaves,
    pageBack,
    settleProfileSaves,
    saveEdits,
    reloadProfileFromDisk,
    startProfileFresh,
    rebuildProfileList,
    isProfileUnloadable: (id) => unloadableProfiles.has(id),
    prepareProfileSavesForBackup,
    refreshAfterTradeDeletion,
    announceBacktestJournalCreated,
    refreshActiveProfileAfterBacktestJournal,
    refreshProfilesAfterWindowFocus,
    /** Whether a refresh on focus or one announced by another window is running. */
    isRefreshRunning: () => profileFocusRefreshRunning || profileSyncInProgress,
    refreshChangedDocument,
    resumeHeldRefresh,
    createProfile,
    nameTakenByOther,
    removeProfile,
    profileRecoveryBarriers: queue.profileRecoveryBarriers,
    failedProfileSaves: queue.failedProfileSaves,
  };
}
