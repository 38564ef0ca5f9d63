// The shared chart preferences of one window: a copy of the stored document, a queue of edits sent
// to the host one after another, and the change announcements that keep every window current.
import {
  APPEARANCE_KEY,
  CHART_TYPE_KEY,
  PREFERENCES_KEY,
  TEMPLATES_KEY,
  decodeToolPreferences,
  differences,
  emptyDocument,
  encodeToolPreferences,
  favoriteChanges,
  favoriteEdits,
  isPlainObject,
  isSendablePath,
  legacyStorageTools,
  mergeLegacy,
  templatesById,
} from './chart-preference-merge.js';
import { applyPathEdit } from '../lib/index.js';

export const CHANGED_EVENT = 'quillmark-chart-preferences-changed';
export const UNAVAILABLE_TEXT = 'Shared chart preferences are unavailable. Restart Quillmark and retry.';
export const INVALID_SETTING_TEXT = 'Invalid shared chart setting.';
export const UNSUPPORTED_SETTING_TEXT = 'Unsupported shared chart setting.';
export const UNSUPPORTED_BACKUP_TEXT = 'Unsupported shared chart settings in this backup.';
export const PREVIOUS_SETTINGS_LABEL = 'Previous settings';
export const IMPORTED_BACKUP_LABEL = 'Imported backup';

const copy = (v) => (v === undefined ? undefined : structuredClone(v));
const revisionOf = (doc) => (typeof doc?.revision === 'number' ? doc.revision : 0);

function chartTypeText(value) {
  if (typeof value !== 'string' || !value) return null;
  try {
    const parsed = JSON.parse(value);
    return typeof parsed === 'string' && parsed ? parsed : value;
  } catch {
    return value;
  }
}

/**
 * host: { available, invoke(cmd, args), emit(event, payload), listen(event, handler) }
 * storage: web storage of this computer (older settings; the document itself without the host)
 * onStorage(key, handler): the browser's storage event for a key (without the host)
 */
export function createChartPreferences({ host, storage, onStorage = () => {}, randomUUID, log = console }) {
  let saved = null;
  let pending = [];
  let tail = Promise.resolve();
  let initialized = false;
  let initializing = null;
  const listeners = new Set();

  const notify = () => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        log.error('Chart preference listener failed', error);
      }
    }
  };

  /** The held document with every queued edit applied, so screens see their own edits at once. */
  function snapshot() {
    const doc = copy(saved) ?? emptyDocument();
    for (const job of pending) {
      for (const update of job.updates) applyPathEdit(doc, update);
    }
    return doc;
  }

  /** Takes a document unless it is older than the one held. */
  function accept(doc) {
    if (!isPlainObject(doc) || typeof doc.revision !== 'number') return false;
    if (saved && doc.revision < revisionOf(saved)) return false;
    saved = copy(doc);
    notify();
    return true;
  }

  // Without the host the document lives in web storage under the same key.
  function readLocal() {
    try {
      const text = storage?.getItem(PREFERENCES_KEY);
      return text ? JSON.parse(text) : null;
    } catch {
      return null;
    }
  }

  function patchLocal(updates) {
    const doc = readLocal() ?? copy(saved) ?? emptyDocument();
    for (const update of updates) applyPathEdit(doc, update);
    doc.revision = revisionOf(doc) + 1;
    storage?.setItem(PREFERENCES_KEY, JSON.stringify(doc));
    return doc;
  }

  async function runJob(job, migrationId) {
    if (!host.available) {
      accept(patchLocal(job.updates));
      return;
    }
    accept(await host.invoke('patch_chart_preferences', { updates: job.updates, seed: null, migrationId: migrationId ?? null }));
  }

  async function announce() {
    if (!host.available) return;
    try {
      await host.emit(CHANGED_EVENT, { revision: revisionOf(saved) });
    } catch (error) {
      log.warn('Could not announce shared chart preferences', error);
    }
  }

  /** Queues edits; answers the snapshot once the host stored them, or the host's text. */
  function submit(updates, migrationId = null) {
    if (!initialized) return Promise.reject(new Error(UNAVAILABLE_TEXT));
    if (!updates.every((u) => isSendablePath(u.path))) return Promise.reject(new Error(INVALID_SETTING_TEXT));
    if (!updates.length) return Promise.resolve(snapshot());
    const job = { updates };
    pending.push(job);
    notify();
    const run = tail.then(async () => {
      try {
        await runJob(job, migrationId);
      } finally {
        pending = pending.filter((j) => j !== job);
        notify();
      }
      await announce();
      return snapshot();
    });
    tail = run.then(() => undefined, () => undefined);
    return run.catch((error) => {
      throw error instanceof Error ? error : new Error(String(error));
    });
  }

  function globalToolPreferences() {
    return decodeToolPreferences(snapshot().preferences);
  }

  function saveGlobalToolPreferences(before, after) {
    const b = encodeToolPreferences(before);
    const a = encodeToolPreferences(after);
    // Favourites change item by item: the host applies each to the list as stored, under its store
    // lock, so two windows toggling different favourites at once keep both.
    const favorites = favoriteEdits(favoriteChanges(b.favorites, a.favorites));
    delete b.favorites;
    delete a.favorites;
    return submit([...differences(b, a, ['preferences']), ...favorites]);
  }

  function readGlobalChartSetting(key, fallback) {
    const doc = snapshot();
    if (key === APPEARANCE_KEY) {
      return copy(isPlainObject(doc.appearance) && Object.keys(doc.appearance).length ? doc.appearance : fallback);
    }
    if (key === TEMPLATES_KEY) return copy(isPlainObject(doc.chartTemplates) ? Object.values(doc.chartTemplates) : []);
    if (key === CHART_TYPE_KEY) return copy(doc.chartType ?? fallback);
    return copy(fallback);
  }

  function saveGlobalChartSetting(key, value, before) {
    if (key === APPEARANCE_KEY) return submit(differences(before ?? {}, value, ['appearance']));
    if (key === TEMPLATES_KEY) {
      const previous = before === undefined ? readGlobalChartSetting(TEMPLATES_KEY, []) : before;
      return submit(differences(templatesById(previous), templatesById(value), ['chartTemplates']));
    }
    if (key === CHART_TYPE_KEY) return submit([{ path: ['chartType'], value }]);
    return Promise.reject(new Error(UNSUPPORTED_SETTING_TEXT));
  }

  function subscribeChartPreferences(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  }

  const flushChartPreferences = () => tail;

  function importProfileChartPreferences(id, tools, label = id) {
    if (!initialized || !id) return Promise.resolve(snapshot());
    const current = snapshot();
    if (current.migratedProfiles?.[id] === true) return Promise.resolve(current);
    const merged = copy(current);
    mergeLegacy(merged, tools, label || id, randomUUID);
    if (!isPlainObject(merged.migratedProfiles)) merged.migratedProfiles = {};
    merged.migratedProfiles[id] = true;
    return submit(mergeEdits(current, merged), id);
  }

  async function reread() {
    if (!host.available) return accept(readLocal());
    return accept(await host.invoke('read_json', { key: PREFERENCES_KEY }));
  }

  async function exportGlobalChartPreferences() {
    await flushChartPreferences();
    await reread();
    const doc = snapshot();
    return {
      version: 1,
      preferences: decodeToolPreferences(doc.preferences),
      appearance: copy(isPlainObject(doc.appearance) ? doc.appearance : {}),
      chartTemplates: isPlainObject(doc.chartTemplates) ? copy(Object.values(doc.chartTemplates)) : [],
      chartType: doc.chartType || 'candles',
    };
  }

  function importGlobalChartPreferences(backup) {
    if (backup === undefined || backup === null) return Promise.resolve(snapshot());
    if (!isPlainObject(backup) || backup.version !== 1 || !isPlainObject(backup.preferences)) {
      return Promise.reject(new Error(UNSUPPORTED_BACKUP_TEXT));
    }
    const current = snapshot();
    const merged = copy(current);
    const appearanceWasEmpty = !isPlainObject(current.appearance) || !Object.keys(current.appearance).length;
    mergeLegacy(merged, {
      preferences: backup.preferences,
      chartStorage: { [APPEARANCE_KEY]: backup.appearance, [TEMPLATES_KEY]: backup.chartTemplates },
    }, IMPORTED_BACKUP_LABEL, randomUUID);
    if (appearanceWasEmpty && typeof backup.chartType === 'string') merged.chartType = backup.chartType;
    return submit(mergeEdits(current, merged));
  }

  /**
   * The edits that bring older settings merged into a copy of `current` to the stored document:
   * the sections compared member by member (never the whole document), and the favourites item
   * by item, since this window's copy may lack favourites another window added meanwhile.
   */
  function mergeEdits(current, merged) {
    const [before, after] = [copy(current), copy(merged)];
    const favorites = favoriteEdits(favoriteChanges(before.preferences?.favorites, after.preferences?.favorites));
    for (const doc of [before, after]) if (isPlainObject(doc.preferences)) delete doc.preferences.favorites;
    return [...differences(before, after, []).filter((update) => update.path.length), ...favorites];
  }

  function buildSeed(ordered) {
    const seed = emptyDocument();
    for (const profile of ordered) {
      mergeLegacy(seed, profile.tools, profile.name || profile.id, randomUUID);
      seed.migratedProfiles[profile.id] = true;
    }
    const legacy = legacyStorageTools(storage);
    mergeLegacy(seed, legacy, PREVIOUS_SETTINGS_LABEL, randomUUID);
    const first = ordered[0]?.tools?.preferences?.showFavorites;
    const legacyShow = legacy.preferences?.showFavorites;
    seed.preferences.showFavorites = typeof first === 'boolean' ? first : !!legacyShow;
    seed.chartType = chartTypeText(legacy.chartType) ?? 'candles';
    return seed;
  }

  async function fetchOrCreate(seed, startFresh) {
    if (!host.available) {
      if (!readLocal()) storage?.setItem(PREFERENCES_KEY, JSON.stringify(seed));
      return readLocal() ?? seed;
    }
    const args = { updates: [], seed, migrationId: null };
    if (startFresh) args.startFresh = true;
    return host.invoke('patch_chart_preferences', args);
  }

  async function initialize(profiles, activeProfileId, startFresh) {
    const list = (Array.isArray(profiles) ? profiles : []).filter((p) => p && p.id);
    const ordered = [...list.filter((p) => p.id === activeProfileId), ...list.filter((p) => p.id !== activeProfileId)];
    const seed = buildSeed(ordered);
    saved = seed;
    saved = copy(await fetchOrCreate(seed, startFresh));
    initialized = true;
    for (const profile of ordered) {
      await importProfileChartPreferences(profile.id, profile.tools, profile.name || profile.id);
    }
    if (host.available) {
      await host.listen(CHANGED_EVENT, () => {
        reread().catch((error) => log.warn('Could not reload shared chart preferences', error));
      });
    } else {
      onStorage(PREFERENCES_KEY, () => accept(readLocal()));
    }
    notify();
  }

  /** Once per window; a failed start may be retried. `startFresh` sets a damaged file aside first. */
  function initializeChartPreferences(profiles, activeProfileId, { startFresh = false } = {}) {
    if (initialized) return Promise.resolve(snapshot());
    if (initializing) return initializing;
    initializing = initialize(profiles, activeProfileId, startFresh).then(
      () => {
        initializing = null;
        return snapshot();
      },
      (error) => {
        initializing = null;
        throw error instanceof Error ? error : new Error(String(error));
      },
    );
    return initializing;
  }

  return {
    initializeChartPreferences,
    globalToolPreferences,
    saveGlobalToolPreferences,
    readGlobalChartSetting,
    saveGlobalChartSetting,
    subscribeChartPreferences,
    flushChartPreferences,
    importProfileChartPreferences,
    exportGlobalChartPreferences,
    importGlobalChartPreferences,
    snapshot,
    isInitialized: () => initialized,
  };
}
