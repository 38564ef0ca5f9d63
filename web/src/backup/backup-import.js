// Importing a backup: the file as the host read it (its images already set aside as files),
// checking every id it brings, and turning each profile of it into a new profile. Every text of the
// file stays data; ids that could not be used safely as ids, keys or path parts get fresh ones.
import { deepCopy, newTradeId } from '../lib/index.js';
import { genProfileId, readBacktestState, readProfileDocument } from '../profiles/index.js';
import { profileSnapshotOf } from '../profiles/index.js';
import { tradeIdText } from '../trades/index.js';
import { addCounts, countLongTexts, cutLongTexts, longTextNotice } from './long-texts.js';

export const IMPORTED_PROFILE_NAME = 'Imported Strategy';
export const NOT_JSON_TEXT = 'That file is not a valid backup — could not read it';
export const NOT_A_BACKUP_TEXT = 'This file does not look like a Quillmark Trading Journal backup';
export const READ_FAILED_TEXT = 'Could not read that file';
export const IMPORT_FAILED_TEXT = 'Import could not finish. Existing profiles were kept; any completed imports remain available.';
/** The import's failure as the user reads it: what was kept, then why it stopped. */
export const importFailedText = (error) => `${IMPORT_FAILED_TEXT} Reason: ${String(error?.message ?? error)}`;
export const OLD_API_KEYS_TEXT = 'This backup contains old API keys. Quillmark will ignore them.';

/** An id the journal keeps as it is: ASCII letters, digits, "_" and "-", 1 to 64 of them. */
export const SAFE_ID = /^[A-Za-z0-9_-]{1,64}$/;
export const isSafeId = (id) => typeof id === 'string' && SAFE_ID.test(id);

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The message for a file the host could not read: its own text for a file that is no backup. */
export const unreadableFileText = (error) => {
  if (error?.code !== 'invalid-args') return READ_FAILED_TEXT;
  return error.message === NOT_JSON_TEXT ? NOT_JSON_TEXT : `${NOT_JSON_TEXT}: ${error.message}`;
};

/** Removes the stored paths from the trades (in place): paths belong to the computer that wrote them. */
export function withoutPersistedPaths(trades) {
  for (const trade of trades) {
    if (trade?.entryEvidence && typeof trade.entryEvidence === 'object') delete trade.entryEvidence.persistedPath;
    for (const slot of Object.values(trade?.charts && typeof trade.charts === 'object' ? trade.charts : {})) {
      if (!slot || typeof slot !== 'object') continue;
      delete slot.persistedPath;
      delete slot.persistedPaths;
    }
  }
  return trades;
}

/**
 * The file's data as read: {ok, data, kind: 'full' | 'single'} or {ok: false, message}. A list of
 * profiles without one profile in it is no backup: asking to import it would end in "0 profiles imported! ✓".
 */
export function parseBackupData(data) {
  if (isPlainObject(data) && Array.isArray(data.profiles) && data.profiles.some(isPlainObject)) return { ok: true, data, kind: 'full' };
  if (isPlainObject(data) && Array.isArray(data.trades)) return { ok: true, data, kind: 'single' };
  return { ok: false, message: NOT_A_BACKUP_TEXT };
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
const tradeCount = (payload) => (Array.isArray(payload?.trades) ? payload.trades.length : 0);

/** The profiles of a parsed backup, in file order (the older form holds one). */
export const backupProfilesOf = ({ data, kind }) => (kind === 'full' ? data.profiles.filter(isPlainObject) : [data]);

/** The import question's facts (texts, never markup): counts, one line per profile, the key warning, what will be shortened. */
export function backupImportSummary(parsed) {
  const profiles = backupProfilesOf(parsed);
  const total = profiles.reduce((sum, p) => sum + tradeCount(p), 0);
  const keys = parsed.data.apiKeys;
  const hasOldKeys = isPlainObject(keys) && Object.values(keys).some((v) => typeof v === 'string' && v.trim());
  return {
    full: parsed.kind === 'full',
    profileCount: plural(profiles.length, 'profile'),
    tradeTotal: plural(total, 'trade'),
    lines: profiles.map((p) => `• ${typeof p.profileName === 'string' && p.profileName ? p.profileName : 'Unnamed'} (${tradeCount(p)} trades)`),
    warning: hasOldKeys ? OLD_API_KEYS_TEXT : '',
    shortened: longTextNotice(addCounts(profiles.map(countLongTexts)), false),
  };
}

/** The name an imported profile gets: its own (or "Imported Strategy"), then " (2)", " (3)"… until free. */
export function importedProfileName(name, existingNames) {
  const base = typeof name === 'string' && name.trim() ? name : IMPORTED_PROFILE_NAME;
  const taken = new Set(existingNames);
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base} (${n})`)) return `${base} (${n})`;
}

/**
 * Checks the ids of a list: a kept id is safe and not seen before in the list; any other gets a
 * fresh one from `fresh()`. Answers the list with ids set and the map from each old id (its first
 * use) to the id it now has.
 */
function checkedIds(list, fresh) {
  const seen = new Set();
  const renamed = new Map();
  const items = list.map((item) => {
    if (!isPlainObject(item)) return item;
    const old = tradeIdText(item.id);
    let id = old;
    while (!isSafeId(id) || seen.has(id)) id = fresh();
    seen.add(id);
    if (!renamed.has(old)) renamed.set(old, id);
    return id === item.id ? item : { ...item, id };
  });
  return { items, renamed };
}

const remapKeys = (record, renamed) =>
  isPlainObject(record) ? Object.fromEntries(Object.entries(record).map(([k, v]) => [renamed.get(k) ?? k, v])) : record;

/**
 * The new profile a payload of the file becomes: {entry, document, chartTools, shortened}. `newProfileId`
 * and `newId` (trade, section and criterion ids) are the generators; images stay embedded for
 * the runner to store as files of the new profile. Free texts longer than the editors take are cut
 * to that length; `shortened` counts them (cutLongTexts).
 */
export function planProfileImport(payload, { existingNames, newProfileId = () => genProfileId(), newId = () => newTradeId(), now = Date.now() }) {
  const file = deepCopy(payload);
  const shortened = cutLongTexts(file);
  const id = newProfileId();
  const type = (file.profileType ?? file.type) === 'backtest' ? 'backtest' : 'journal';
  const name = importedProfileName(file.profileName, existingNames);

  const sections = checkedIds(Array.isArray(file.sections) ? file.sections : [], newId);
  const trades = checkedIds(Array.isArray(file.trades) ? file.trades : [], newId);
  const members = { ...file, trades: trades.items, sections: sections.items.length ? sections.items : undefined };
  members.removedSectionLabels = remapKeys(file.removedSectionLabels, sections.renamed);
  if (isPlainObject(file.tradingRules) && Array.isArray(file.tradingRules.criteria)) {
    members.tradingRules = { ...file.tradingRules, criteria: checkedIds(file.tradingRules.criteria, newId).items };
  }
  for (const trade of members.trades) {
    if (!isPlainObject(trade)) continue;
    if (isPlainObject(trade.charts)) trade.charts = remapKeys(trade.charts, sections.renamed);
    if (Array.isArray(trade.linkedIds)) {
      const self = trade.id;
      trade.linkedIds = [...new Set(trade.linkedIds.map((l) => trades.renamed.get(tradeIdText(l))).filter((l) => l && l !== self))];
    }
    if (isPlainObject(trade.simulation)) trade.simulation.profileId = id;
  }
  withoutPersistedPaths(members.trades.filter(isPlainObject));

  let chartTools = null;
  if (type === 'backtest') {
    const backtest = readBacktestState(file.backtest, now);
    backtest.dataPreparation = { status: 'pending', symbols: [], errors: [] };
    chartTools = backtest.chartTools ?? null;
    members.backtest = backtest;
  } else {
    members.backtest = null;
  }
  const state = readProfileDocument(members, now);
  const document = profileSnapshotOf({ ...state, backtestState: members.backtest });
  const createdAt = typeof file.createdAt === 'string' && file.createdAt ? file.createdAt : new Date(now).toISOString();
  return { entry: { id, name, type, createdAt }, document, chartTools, shortened };
}

// The screenshots the trades of a backup carry, as the host stores them: an entry-evidence image, each chart
// slot's image, the gallery's images.
function screenshotCount(trades) {
  const images = (list) => (Array.isArray(list) ? list : [list]).filter((image) => typeof image === 'string' && image !== '').length;
  let count = 0;
  for (const trade of Array.isArray(trades) ? trades : []) {
    if (!isPlainObject(trade)) continue;
    if (isPlainObject(trade.entryEvidence)) count += images(trade.entryEvidence.image);
    for (const [key, slot] of Object.entries(isPlainObject(trade.charts) ? trade.charts : {})) {
      if (isPlainObject(slot)) count += images(key === 'annotated' ? slot.imgs ?? [] : slot.img);
    }
  }
  return count;
}

/** The import's progress line: the profile on its way of all, and the screenshots stored of all. */
export const importProgressText = ({ index, count, name, screenshotsDone, screenshotsTotal }) =>
  `Importing profile ${index} of ${count}: ${name}${screenshotsTotal ? ` — ${screenshotsDone} of ${screenshotsTotal} screenshots stored` : ''}…`;

/**
 * Imports every profile of a parsed backup, one after another. Ports: `existingNames`,
 * `storeImages(profileId, trades)` (the images the host set aside, embedded images and file references to files under screenshots/<id>/<trade>/),
 * `writeProfile(profileId, document)`, `addProfile(entry, chartTools)`, `onProgress({index, count, name,
 * screenshotsDone, screenshotsTotal})` before and after each profile's screenshots, and the generators of
 * planProfileImport. A failure stops the import; the profiles imported before it stay, and
 * `imported` says which. The message of a finished import also says which texts were shortened.
 */
export async function importBackupProfiles(parsed, ports) {
  const names = [...ports.existingNames];
  const imported = [];
  const shortened = [];
  const payloads = backupProfilesOf(parsed);
  const screenshotsTotal = payloads.reduce((sum, payload) => sum + screenshotCount(payload.trades), 0);
  let screenshotsDone = 0;
  try {
    for (const [index, payload] of payloads.entries()) {
      const { entry, document, chartTools, shortened: cut } = planProfileImport(payload, { ...ports, existingNames: names, now: ports.now?.() ?? Date.now() });
      const progress = () => ports.onProgress?.({ index: index + 1, count: payloads.length, name: entry.name, screenshotsDone, screenshotsTotal });
      progress();
      const screenshots = screenshotCount(document.trades);
      document.trades = await ports.storeImages(entry.id, withoutPersistedPaths(document.trades));
      screenshotsDone += screenshots;
      progress();
      await ports.writeProfile(entry.id, document);
      await ports.addProfile(entry, chartTools);
      names.push(entry.name);
      imported.push(entry);
      shortened.push(cut);
    }
  } catch (error) {
    return { ok: false, imported, message: importFailedText(error), error };
  }
  const count = imported.length;
  const notice = longTextNotice(addCounts(shortened));
  return { ok: true, imported, message: `${count} profile${count === 1 ? '' : 's'} imported! ✓${notice ? ` ${notice}` : ''}` };
}
