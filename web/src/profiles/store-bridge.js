// The store bridge: a synchronous in-memory mirror of the host's JSON documents with merging write-through.
import {
  mergeProfileSaveSnapshots,
  isProfileWriteConflictError,
  profileSaveContent,
  profileSaveContentEqual,
  profileSaveEqual,
} from './profile-merge.js';
import {
  PROFILE_MIRROR_PREFIX, SHARED_UI_SETTINGS, SK_GLOBAL, isProfileStoreKey, mirrorKeyOfListedKey, profileStorageKey, storeKeyOf,
} from './keys.js';
import { applyPathEdit } from '../lib/index.js';
import { errorCode } from '../platform/index.js';
import {
  chartImagesFromFilesForLoad as imagesFromFiles,
  chartImagesToFilesForSave as imagesToFiles,
  hostImagePorts,
} from './screenshots.js';

export const SAVE_FAILED_TEXT = 'Quillmark could not save this change. Please retry.';
export const CHART_PREFERENCES_TOAST =
  'Shared chart settings could not load. Your saved profiles remain available. Restart Quillmark and retry.';


/** The refusal for a key whose file could not be read at start: the damaged file must never be replaced. */
export function unreadableDocumentText(storeKey) {
  return `The saved file for "${storeKey}" could not be read, so Quillmark left it untouched and did not save this change. Repair or move that file, then restart Quillmark.`;
}

// A read_json reply with its fingerprint, when the host sent the stored bytes as they are: this head, the
// document, this tail (in the last few characters of the reply).
const STORED_READ_HEAD = '{"value":';
const STORED_READ_TAIL = /,"fingerprint":("[0-9a-f]{64}"|null)\}$/;
const STORED_READ_TAIL_ROOM = 100;

// Reads of the hydration that may be under way at once.
const HYDRATION_READS_IN_FLIGHT = 4;

// An edit names the stored bytes it was made over by the first half of their fingerprint (the
// host takes 128 bits as surely as 256 here), and sends a plain member set in the host's short
// [path, value] form: a backtest step's edits are a few dozen bytes, and the wrapping was most of
// what went.
const EXPECTED_FINGERPRINT_DIGITS = 32;
// How many times a merged save is made again when another window wrote between its read and its write.
const MERGE_ROUNDS = 8;
const isPlainSet = (edit) => Object.keys(edit).every((name) => name === 'path' || name === 'value');
const wireEdit = (edit) => (isPlainSet(edit) ? [edit.path, edit.value] : edit);

const errorText = (error) => (typeof error === 'string' ? error : String(error?.message ?? error));
const isObject = (v) => v !== null && typeof v === 'object';

/** What adoptEdits answers for edits this window already took in with its own edit's answer. */
export const TAKEN = Object.freeze({ taken: true });

/**
 * The document with `edits` applied, sharing what they leave alone: every object on an edit's way
 * is copied, so the document they were made over stays as it was.
 */
export function editedCopy(document, edits) {
  const next = { ...document };
  for (const edit of edits) {
    let container = next;
    for (const segment of edit.path.slice(0, -1)) {
      container[segment] = isObject(container[segment]) && !Array.isArray(container[segment]) ? { ...container[segment] } : {};
      container = container[segment];
    }
    applyPathEdit(container, { ...edit, path: edit.path.slice(-1) });
  }
  return next;
}

/**
 * Builds a store bridge over a host.
 * host: {hasHost(), invoke(cmd, args), invokeWithBytes(cmd, args, bytes), invokeAsPageLeaves(cmd, args)}; toast(text); log: console-like;
 * onSharedUiSettings(document) receives the stored shared UI settings;
 * startChartPreferences(seeds, activeProfileId) (optional) starts the shared chart preferences;
 * profileRead(seed) (optional) hears of a profile document read after the start ({id, name, tools}), so
 * the chart tools it carries from older versions join the shared chart preferences as the start's did;
 * later(fn, ms) schedules the delayed toast; written(key, change) hears of every write or delete
 * of a document that reached the disk, with what an entry edit changed ({edits, from, fingerprint}:
 * the edits, and the fingerprints of the stored bytes before and after) or undefined for a whole
 * document.
 */
export function createStoreBridge({
  host,
  toast = () => {},
  log = console,
  onSharedUiSettings = () => {},
  startChartPreferences = null,
  profileRead = () => {},
  later = (fn, ms) => setTimeout(fn, ms),
  written = () => {},
}) {
  // Per key the document's text, or, after an entry edit, the edited document itself
  // ({ lazyValue, text }), serialised only when someone reads its text.
  const mirror = new Map();
  // Per profile key, what the disk is known to hold: the fingerprint of the stored bytes while the
  // mirror holds `held` (the mirror's entry as it was set), and the document parsed once it was
  // needed. A later record from this window's own write is linked as `next`.
  const onDisk = new Map();
  const rejected = new Map();
  const unreadable = new Map();
  const lastChange = new Map(); // key -> its latest write or delete, settled either way
  // Per profile key, the entry edit on its way and not answered yet: {edits, fingerprint} (of the
  // bytes it was made over).
  const unanswered = new Map();
  // Profile documents the disk lists that this window has not read yet: only the ones a window
  // shows are read at start, the others when first needed (`loadItem`). Per key the read under
  // way, or null before it began. A synchronous read of such a key is refused (null would say
  // "no document", and a change made from it would replace the stored one).
  const unread = new Map();
  let ready = false;
  const hasInvoke = () => Boolean(host && host.hasHost());
  const invoke = (cmd, args) => host.invoke(cmd, args);

  /**
   * Remembers that the disk holds the fingerprinted document whose mirror entry is `held`; `own`:
   * this window's own write put it there.
   */
  function noteOnDisk(mirrorKey, held, fingerprint, value = null, own = false) {
    const before = onDisk.get(mirrorKey);
    if (typeof fingerprint === 'string' && held !== null) {
      const known = { held, fingerprint, value };
      if (own && before) before.next = known;
      onDisk.set(mirrorKey, known);
    } else onDisk.delete(mirrorKey);
  }

  const textOf = (held) => {
    if (typeof held === 'string') return held;
    held.text ??= JSON.stringify(held.lazyValue);
    return held.text;
  };

  /** Reads one document from disk with the fingerprint of its stored bytes, leaving the mirror as it is. */
  async function readItem(mirrorKey) {
    if (!hasInvoke()) return { value: null, text: getItem(mirrorKey), fingerprint: undefined };
    const reply = await invoke('read_json', { key: storeKeyOf(mirrorKey), withFingerprint: true });
    const value = reply?.value ?? null;
    return { value, text: value === null ? null : JSON.stringify(value), fingerprint: reply?.fingerprint };
  }

  /**
   * A document read at start, kept as the text the host sent: { text, fingerprint, value } with `value`
   * parsed when first asked for. The host answers a stored document as its own bytes inside
   * {"value":…,"fingerprint":…}; any other form of the reply is parsed whole.
   */
  async function readForStart(mirrorKey) {
    const reply = await host.invokeForText('read_json', { key: storeKeyOf(mirrorKey), withFingerprint: true });
    const tail = STORED_READ_TAIL.exec(reply.slice(-STORED_READ_TAIL_ROOM));
    if (!reply.startsWith(STORED_READ_HEAD) || !tail) {
      const { value = null, fingerprint } = JSON.parse(reply) ?? {};
      return { value, text: value === null ? null : JSON.stringify(value), fingerprint };
    }
    const text = reply.slice(STORED_READ_HEAD.length, reply.length - tail[0].length);
    let value;
    return {
      text: text.trim() === 'null' ? null : text,
      fingerprint: JSON.parse(tail[1]),
      get value() {
        value ??= JSON.parse(text);
        return value;
      },
    };
  }

  async function readFingerprinted(mirrorKey) {
    const read = await readItem(mirrorKey);
    onDisk.delete(mirrorKey);
    return read;
  }

  /**
   * Reads one document into the mirror's form (`read`: how); an unreadable one is remembered so that no write can
   * replace it.
   */
  async function readForMirror(mirrorKey, read = readItem) {
    try {
      const answer = await read(mirrorKey);
      onDisk.delete(mirrorKey);
      unreadable.delete(mirrorKey);
      return answer;
    } catch (error) {
      unreadable.set(mirrorKey, errorText(error));
      log.error(`Could not read the saved document "${storeKeyOf(mirrorKey)}"; it is left untouched`, error);
      return null;
    }
  }

  /**
   * Reads the listed documents, each on its own, a few at a time: the host answers one after another,
   * but the transfer and parsing of one document overlap with the reading of the next.
   */
  async function readAllForMirror(mirrorKeys) {
    const docs = new Array(mirrorKeys.length).fill(null);
    let next = 0;
    const worker = async () => {
      while (next < mirrorKeys.length) {
        const index = next;
        next += 1;
        docs[index] = await readForMirror(mirrorKeys[index], readForStart);
      }
    };
    await Promise.all(Array.from({ length: Math.min(HYDRATION_READS_IN_FLIGHT, mirrorKeys.length) }, worker));
    return docs;
  }

  async function startPreferences(seeds, activeProfileId) {
    if (typeof startChartPreferences !== 'function') return;
    try {
      await startChartPreferences(seeds, activeProfileId);
    } catch (error) {
      log.warn('Shared chart preferences are unavailable; existing profile data was kept.', error);
      later(() => toast(CHART_PREFERENCES_TOAST), 1500);
    }
  }

  /** The chart tools a profile document carries from older versions, parsed only when it names a backtest. */
  function seedOf(mirrorKey, read) {
    const id = mirrorKey.slice(PROFILE_MIRROR_PREFIX.length);
    let entries = [];
    try {
      const globalDoc = JSON.parse(getItem(SK_GLOBAL) ?? 'null');
      if (isObject(globalDoc) && Array.isArray(globalDoc.profiles)) entries = globalDoc.profiles;
    } catch {
      // A global document that does not parse names no profile.
    }
    const entry = entries.find((p) => p && p.id === id);
    const tools = read.text.includes('"backtest"') ? read.value?.backtest?.chartTools : undefined;
    return { id, name: entry?.name || id, tools };
  }

  /**
   * init(readAtStart): `readAtStart(globalDocument)` names the profiles this window shows first (the
   * active one, the one a secondary window opens on; the active one when not given); only those
   * profile documents are read now.
   */
  async function init(readAtStart = (globalDoc) => [globalDoc?.activeProfileId]) {
    if (!hasInvoke()) {
      await startPreferences([], null);
      ready = true;
      return;
    }
    const keys = await invoke('list_json_keys', {});
    // The global document is small and kept in the compact form a refresh compares its reads with;
    // the shared UI settings are kept as the text the host sent.
    const globalDoc = (await readForMirror(SK_GLOBAL))?.value ?? null;
    if (globalDoc !== null) mirror.set(SK_GLOBAL, JSON.stringify(globalDoc));
    const uiRead = await readForMirror(SHARED_UI_SETTINGS, readForStart);
    if (uiRead?.text) {
      mirror.set(SHARED_UI_SETTINGS, uiRead.text);
      onSharedUiSettings(uiRead.value);
    }
    const seeds = [];
    const shown = new Set((readAtStart(globalDoc) ?? []).filter((id) => typeof id === 'string' && id).map(profileStorageKey));
    const listed = (Array.isArray(keys) ? keys : []).map(String);
    const now = listed.filter((storeKey) => !isProfileStoreKey(storeKey) || shown.has(mirrorKeyOfListedKey(storeKey)));
    for (const storeKey of listed) if (!now.includes(storeKey)) unread.set(mirrorKeyOfListedKey(storeKey), null);
    const docs = await readAllForMirror(now.map(mirrorKeyOfListedKey));
    for (const [index, storeKey] of now.entries()) {
      const mirrorKey = mirrorKeyOfListedKey(storeKey);
      const read = docs[index];
      if (!read || read.text === null) continue;
      // Kept as the text read: a document is parsed only when someone needs it.
      mirror.set(mirrorKey, read.text);
      noteOnDisk(mirrorKey, read.text, read.fingerprint);
      if (isProfileStoreKey(storeKey)) seeds.push(seedOf(mirrorKey, read));
    }
    await startPreferences(seeds, isObject(globalDoc) ? globalDoc.activeProfileId ?? null : null);
    ready = true;
  }

  function getItem(key) {
    if (unread.has(key)) throw new Error(`the document "${storeKeyOf(key)}" was not read yet; load it first`);
    return mirror.has(key) ? textOf(mirror.get(key)) : null;
  }

  /**
   * The document of `key` as getItem gives it, read first when the disk lists it and this window
   * has not read it yet (once, however many ask at the same time).
   */
  async function loadItem(key) {
    if (!unread.has(key)) return getItem(key);
    let reading = unread.get(key);
    if (!reading) {
      reading = readForMirror(key, readForStart).then((read) => {
        // A write, delete or adoption meanwhile settled what the mirror holds: the read is dropped.
        if (unread.get(key) !== reading) return;
        unread.delete(key);
        if (!read || read.text === null) return;
        mirror.set(key, read.text);
        noteOnDisk(key, read.text, read.fingerprint);
        profileRead(seedOf(key, read));
      });
      unread.set(key, reading);
    }
    await reading;
    return getItem(key);
  }

  /** Whether the disk lists the document of `key` and this window has not read it yet. */
  const isUnread = (key) => unread.has(key);

  async function peekItem(key) {
    if (!hasInvoke()) return getItem(key);
    const value = await invoke('read_json', { key: storeKeyOf(key) });
    return value === null ? null : JSON.stringify(value);
  }

  /** The mirror takes a document read from disk by readItem; answers its text. */
  function adoptItem(key, { text, fingerprint, value = null }) {
    unread.delete(key);
    unreadable.delete(key);
    if (text === null) mirror.delete(key);
    else mirror.set(key, text);
    noteOnDisk(key, text, fingerprint, value);
    return text;
  }

  async function refreshItem(key) {
    if (!hasInvoke()) return getItem(key);
    return adoptItem(key, await readFingerprinted(key));
  }

  function refuseUnreadable(key) {
    const text = unreadableDocumentText(storeKeyOf(key));
    log.error('Storage write refused', unreadable.get(key));
    toast(text);
    return Promise.reject(text);
  }

  // The host serves commands on several threads, so two overlapping writes of one document could
  // land in either order and leave the older copy on disk. Each key's writes and deletes therefore
  // reach the host one after another, in the order they were made. `change(result)` names what
  // the write changed, for the notice other windows hear (nothing: the whole document).
  function inOrder(key, work, change = () => undefined) {
    const before = lastChange.get(key);
    const run = (before ? before.then(work) : new Promise((resolve) => resolve(work()))).then((result) => {
      if (result !== false) written(key, change(result));
      return result;
    });
    const settled = run.then(() => {}, () => {});
    lastChange.set(key, settled);
    settled.then(() => {
      if (lastChange.get(key) === settled) lastChange.delete(key);
    });
    return run;
  }

  /**
   * Writes a document through the mirror. A profile's change is merged over the text it was made
   * from: what the mirror held, or `base` when the caller names one (a change made from a document
   * read fresh from disk, or a save taken before a reload from disk); such a write always reads the
   * disk and merges before its compare-and-save.
   */
  function setItem(key, text, base = undefined) {
    // A document not read yet is read first, so the write takes the same path as if it had been
    // read at start: merged over what is stored, never written blind over it.
    if (unread.has(key)) return loadItem(key).then(() => setItem(key, text, base));
    if (unreadable.has(key)) return refuseUnreadable(key);
    const held = mirror.get(key);
    const previous = getItem(key);
    mirror.set(key, text);
    let proposed;
    try {
      proposed = JSON.parse(text);
    } catch (error) {
      restore(key, text, held);
      return Promise.reject(error);
    }
    if (!hasInvoke()) return Promise.resolve();
    return inOrder(key, () => writeThrough(key, text, { previous, held }, proposed, base)).then(() => undefined);
  }

  /** The mirror's entry `held` comes back when `text`, which replaced it, is still there. */
  function restore(key, text, held) {
    if (mirror.get(key) !== text) return;
    if (held === undefined) mirror.delete(key);
    else mirror.set(key, held);
  }

  function failed(key, text, { held }, error) {
    log.error('Storage write failed', error);
    restore(key, text, held);
    if (!isProfileWriteConflictError(error)) toast(SAVE_FAILED_TEXT);
    return error;
  }

  /**
   * The save of a profile whose stored document is known to be this window's previous text: no merge
   * is needed, so the write names that document by its fingerprint. Answers false when the disk has
   * changed since (nothing was written), so that the caller reads, merges and writes.
   */
  async function writeOverKnownDisk(key, text, before, proposed) {
    const known = onDisk.get(key);
    if (!known || known.held !== before.held || rejected.has(key)) return false;
    known.value ??= JSON.parse(before.previous);
    if (profileSaveContentEqual(known.value, proposed)) return true;
    let reply;
    try {
      reply = await invoke('write_json', {
        key: storeKeyOf(key),
        value: proposed,
        expectedFingerprint: known.fingerprint,
        withFingerprint: true,
      });
    } catch (error) {
      if (errorCode(error) === 'stale') return false; // the disk moved on; nothing was written
      throw failed(key, text, before, error);
    }
    noteOnDisk(key, text, reply?.holdsValue ? reply.fingerprint : null, proposed, true);
    return true;
  }

  // `base` undefined: the change was made from the mirror's text, which the disk may still hold.
  async function writeThrough(key, text, before, proposed, base) {
    const storeKey = storeKeyOf(key);
    const origin = base === undefined ? before.previous : base;
    const hasBaseline = isProfileStoreKey(storeKey) && origin !== null;
    if (hasBaseline && base === undefined && (await writeOverKnownDisk(key, text, before, proposed))) return;
    onDisk.delete(key);
    const baseline = hasBaseline ? JSON.parse(origin) : null;
    let attempt = null;
    try {
      for (let round = 1; ; round += 1) {
        const merged = baseline === null ? null : await mergedOverDisk(key, storeKey, baseline, proposed);
        attempt = merged?.attempt ?? null;
        const value = merged?.value ?? proposed;
        if (attempt && profileSaveEqual(attempt.current, profileSaveContent(value))) break;
        // A merge names the disk it was made over by its fingerprint: when another window wrote in
        // between, nothing is written and the merge is made again over what that window left.
        // The last round sends the disk itself, so a window that never stops writing meets the
        // host's compare-and-save instead of an endless loop.
        const overFingerprint = merged?.fingerprint && round < MERGE_ROUNDS;
        let reply;
        try {
          reply = await invoke('write_json', overFingerprint
            ? { key: storeKey, value, expectedFingerprint: merged.fingerprint, withFingerprint: true }
            : { key: storeKey, value, expected: merged?.expected ?? baseline, withFingerprint: true });
        } catch (error) {
          if (overFingerprint && errorCode(error) === 'stale') continue;
          throw error;
        }
        // Only this window's own text, stored as it is, leaves the disk holding what the mirror holds.
        if (value === proposed && reply?.holdsValue && isProfileStoreKey(storeKey)) {
          noteOnDisk(key, text, reply.fingerprint, proposed, true);
        }
        break;
      }
      rejected.delete(key);
    } catch (error) {
      if (attempt && isProfileWriteConflictError(error)) rejected.set(key, { attempt, error });
      throw failed(key, text, before, error);
    }
  }

  /**
   * Reads profile `key` from disk and merges `proposed`, made from `baseline`, over it: answers
   * {attempt, value, expected, fingerprint} (`fingerprint` only when the two merged), or null when
   * there is no document to merge over. A clash this window already met is refused again.
   */
  async function mergedOverDisk(key, storeKey, baseline, proposed) {
    const read = await invoke('read_json', { key: storeKey, withFingerprint: true });
    const disk = read?.value;
    if (!isObject(disk)) return null;
    const attempt = {
      base: profileSaveContent(baseline),
      current: profileSaveContent(disk),
      proposed: profileSaveContent(proposed),
    };
    const last = rejected.get(key);
    if (last && profileSaveEqual(last.attempt, attempt)) throw last.error;
    try {
      const fingerprint = typeof read.fingerprint === 'string' ? read.fingerprint : undefined;
      return { attempt, value: mergeProfileSaveSnapshots(baseline, disk, proposed), expected: disk, fingerprint };
    } catch {
      // A genuine clash: let the host's compare-and-save keep this window's copy and report it.
      return { attempt, value: proposed, expected: baseline };
    }
  }

  /**
   * Applies path edits ({path, value} / {path, remove} / {path, addItem} / {path, removeItem}) to a
   * shared document in one step on the host (`patch_json`, under its store lock), so two windows
   * editing different members or list items at once both keep their edit. The mirror shows the
   * edits at once and then takes the stored document; answers that document.
   */
  async function patchItem(key, updates) {
    if (unreadable.has(key)) return refuseUnreadable(key);
    const held = mirror.get(key);
    const previous = getItem(key);
    let doc = {};
    try {
      const parsed = previous === null ? null : JSON.parse(previous);
      if (isObject(parsed) && !Array.isArray(parsed)) doc = parsed;
    } catch {
      // A mirror entry that does not parse is replaced by what the host stores.
    }
    for (const edit of updates) applyPathEdit(doc, edit);
    const text = JSON.stringify(doc);
    mirror.set(key, text);
    if (!hasInvoke()) return doc;
    try {
      const stored = await inOrder(key, () => invoke('patch_json', { key: storeKeyOf(key), updates }));
      if (mirror.get(key) === text) mirror.set(key, JSON.stringify(stored));
      return stored;
    } catch (error) {
      log.error('Storage patch failed', error);
      restore(key, text, held);
      toast(SAVE_FAILED_TEXT);
      throw error;
    }
  }

  /**
   * What this window knows the disk holds for `key`, taken when a change is made: a token for
   * editItem and baseTextOf, or null when the disk's bytes are not known to be the mirror's
   * document (then the change is saved whole).
   */
  function knownDisk(key) {
    const known = onDisk.get(key);
    if (!hasInvoke() || !known || known.held !== mirror.get(key) || rejected.has(key) || unreadable.has(key)) return null;
    return known;
  }

  /** The text of the document `since` (from knownDisk) names. */
  const baseTextOf = (since) => textOf(since.held);

  /** Whether the disk is known to hold the mirror's document of `key` with that fingerprint. */
  function isKnownOnDisk(key, fingerprint) {
    const known = onDisk.get(key);
    return Boolean(known) && known.held === mirror.get(key) && known.fingerprint === fingerprint;
  }

  /**
   * Entry edits (path edits of the root: a member set, an entry of a list put or removed) of the
   * document of `key`, made on the host (`edit_json`) over the bytes that `since` (from knownDisk,
   * taken when the change was made) names, or over what this window's own later writes left. The
   * host applies them, in arrival order, also when other windows' edits came since, as long as none
   * of those touched what these touch; its answer then names those edits (`between`), and the
   * mirror takes them with these. The mirror takes the edited document without serialising it.
   * Answers the change ({edits, from, fingerprint, between}: `between` the other windows' edits this
   * window had not taken in yet), or false, writing nothing, when what the edits touch moved on disk
   * or the disk is not known (the caller then saves the whole document, merged over what it saw);
   * rejects with the host's error otherwise.
   */
  function editItem(key, edits, since) {
    return inOrder(key, async () => {
      let known = since;
      while (known?.next) known = known.next;
      // What the disk holds now as this window knows it: its own writes, or other windows' edits taken in.
      const current = onDisk.get(key);
      if (!known || !current || current.held !== mirror.get(key) || rejected.has(key)) return false;
      let reply;
      const sent = { edits, fingerprint: known.fingerprint };
      unanswered.set(key, sent);
      try {
        reply = await invoke('edit_json', {
          key: storeKeyOf(key), updates: edits.map(wireEdit), expectedFingerprint: known.fingerprint.slice(0, EXPECTED_FINGERPRINT_DIGITS),
        });
      } catch (error) {
        if (errorCode(error) === 'stale') return false;
        log.error('Storage write failed', error);
        toast(SAVE_FAILED_TEXT);
        throw error;
      } finally {
        if (unanswered.get(key) === sent) unanswered.delete(key);
      }
      // The document the edits were made over is parsed (when no one needed it yet) only once
      // the file is written: the save does not wait for it.
      known.value ??= JSON.parse(textOf(known.held));
      const between = Array.isArray(reply?.between) ? reply.between : [];
      let next = known.value;
      for (const step of between) next = editedCopy(next, step.edits);
      next = editedCopy(next, edits);
      const held = { lazyValue: next, text: null };
      if (mirror.get(key) === current.held) mirror.set(key, held);
      noteOnDisk(key, held, reply?.fingerprint, next, true);
      known.next = onDisk.get(key);
      const fresh = between.filter((step) => !forgetTaken(key, step.fingerprint));
      for (const step of fresh) awaitedNotice(key).add(step.fingerprint);
      return { edits, from: reply?.over ?? known.fingerprint, fingerprint: reply?.fingerprint, between: fresh };
    }, (change) => (change ? { edits: change.edits, from: change.from, fingerprint: change.fingerprint } : undefined));
  }

  /**
   * The page is going: `edits`, made over the bytes `since` names and waiting behind another write
   * of `key`, are sent at once by a request that outlives the page, over the bytes of this window's
   * last answered write (those the write still on its way was made over). When that write is an
   * entry edit, its edits go first in the same request: the host takes them as done when the write
   * landed, so these are judged only against what came after it (a whole member set, then an entry
   * of it edited, both land). Nothing here hears the answer: the page may be gone.
   * Answers the request's promise (false when the disk is not known).
   */
  function editItemAsPageLeaves(key, edits, since) {
    let known = since;
    while (known?.next) known = known.next;
    if (!known || !hasInvoke() || typeof host.invokeAsPageLeaves !== 'function') return Promise.resolve(false);
    const before = unanswered.get(key);
    return host.invokeAsPageLeaves('edit_json', {
      key: storeKeyOf(key),
      updates: [...(before?.edits ?? []), ...edits].map(wireEdit),
      expectedFingerprint: (before?.fingerprint ?? known.fingerprint).slice(0, EXPECTED_FINGERPRINT_DIGITS),
    });
  }

  // Other windows' edits this window took in through its own edit's answer, per key: their notices
  // come later (or came while the edit was on its way) and are passed over once. And those it took
  // in from their notices, which a later answer of its own may name again.
  const awaited = new Map();
  const taken = new Map();
  const awaitedNotice = (key) => awaited.get(key) ?? awaited.set(key, new Set()).get(key);
  function forgetTaken(key, fingerprint) {
    const set = taken.get(key);
    return Boolean(set?.delete(fingerprint));
  }
  function noteTaken(key, fingerprint) {
    const set = taken.get(key) ?? taken.set(key, new Set()).get(key);
    set.add(fingerprint);
    // Only the latest few matter: an answer names the edits of the last moments.
    if (set.size > 256) set.delete(set.values().next().value);
  }

  /**
   * Another window made `edits` over the stored bytes of fingerprint `from`, leaving `fingerprint`:
   * when this window knows the disk held exactly those bytes and writes nothing to the key, its
   * mirror takes the edits without reading the document. Answers the edited document, TAKEN when
   * this window's own edit already took them in, or null when the document must be read again.
   */
  function adoptEdits(key, edits, from, fingerprint) {
    if (awaited.get(key)?.delete(fingerprint)) return TAKEN;
    const known = onDisk.get(key);
    if (!known || known.fingerprint !== from || known.held !== mirror.get(key) || lastChange.has(key) ||
      rejected.has(key) || typeof fingerprint !== 'string') return null;
    known.value ??= JSON.parse(textOf(known.held));
    const next = editedCopy(known.value, edits);
    const held = { lazyValue: next, text: null };
    mirror.set(key, held);
    noteOnDisk(key, held, fingerprint, next);
    noteTaken(key, fingerprint);
    return next;
  }

  async function removeItem(key, requireAcknowledgement = false) {
    unread.delete(key);
    if (unreadable.has(key)) {
      if (requireAcknowledgement) return refuseUnreadable(key);
      log.error('Storage delete refused', unreadable.get(key));
      return undefined;
    }
    mirror.delete(key);
    onDisk.delete(key);
    if (!hasInvoke()) return undefined;
    try {
      await inOrder(key, () => invoke('delete_json', { key: storeKeyOf(key) }));
    } catch (error) {
      log.error('Storage delete failed', error);
      if (requireAcknowledgement) throw error;
    }
    return undefined;
  }

  const imageHost = { ...hostImagePorts({ invokeWithBytes: (cmd, args, bytes) => host.invokeWithBytes(cmd, args, bytes) }), log };
  return {
    init,
    isReady: () => ready,
    getItem,
    loadItem,
    isUnread,
    peekItem,
    readItem,
    adoptItem,
    refreshItem,
    setItem,
    patchItem,
    knownDisk,
    baseTextOf,
    isKnownOnDisk,
    editItem,
    editItemAsPageLeaves,
    adoptEdits,
    removeItem,
    hasInvoke,
    invoke,
    /** Whether a write or delete of the key is waiting or running (the disk may still lag the mirror). */
    isWriting: (key) => lastChange.has(key),
    /** Whether the document of a key could not be read and is therefore protected from writes. */
    isUnreadable: (key) => unreadable.has(key),
    /** The read error of such a document. */
    unreadableReason: (key) => unreadable.get(key) ?? '',
    chartImagesToFilesForSave: (profileId, trades) =>
      hasInvoke() ? imagesToFiles(profileId, trades, imageHost) : Promise.resolve(trades),
    /** Stored images become their addresses (no image is read); without a host they stay file references. */
    chartImagesFromFilesForLoad: (trades) => Promise.resolve(hasInvoke() ? imagesFromFiles(trades) : trades),
  };
}
