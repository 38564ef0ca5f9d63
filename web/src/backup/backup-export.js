// The backup file: every profile with its screenshots embedded as data URLs, the custom colours
// and the shared chart preferences, built from ports so it runs without a page.
import { chartImagesFromFilesForLoad } from '../profiles/index.js';
import { normalizeProfileType } from '../profiles/index.js';

export const BACKUP_APP = 'QuillmarkTrading';
export const BACKUP_EXPORT_VERSION = 4;
export const BACKUP_FILE_BASE = 'quillmark-trading-full-backup-';
export const BACKUP_FILE_FILTER = { name: 'JSON', extensions: ['json'] };
export const NO_PROFILES_TEXT = 'No profiles to export';
export const PREPARING_TOAST = 'Preparing backup — this can take a moment if you have many screenshots…';
export const MISSING_PROFILE_TEXT = 'Error: Saved profile file is missing.';

/** The file name base the save dialog offers: the UTC date of the export. */
export const backupFileBase = (now = Date.now()) => BACKUP_FILE_BASE + new Date(now).toISOString().slice(0, 10);

/** The export status line's state: `busy` exactly while exporting. */
export const backupExportStatus = (state = 'idle', message = '') => ({ busy: state === 'exporting', state, message });

/** The status after the file was handed to the save dialog or the download; a failure throws. */
export function backupSaveOutcome(answer) {
  switch (answer?.status) {
    case 'saved':
      // The desktop shell keeps the chosen path to itself (the page holds a one-use handle only).
      return backupExportStatus('saved', answer.path ? `Backup saved successfully. ${answer.path}` : 'Backup saved successfully.');
    case 'cancelled':
      return backupExportStatus('cancelled', 'Export cancelled. No backup file was saved.');
    case 'download-started':
      return backupExportStatus('download-started', 'Backup download started. Check your browser downloads to confirm it finished.');
    default:
      throw new Error(answer?.error ? String(answer.error?.message ?? answer.error) : 'The backup save could not be confirmed.');
  }
}

/** The message of an export that ended early at `stage`. */
export const backupStoppedMessage = (stage, error) =>
  `Backup stopped while ${stage}: ${error?.message ?? String(error)} Your data was not removed.`;

const PAYLOAD_MEMBERS = [
  'sections', 'conversations', 'activeConvoId', 'weeklyReflections', 'weeklyReflectionPreset', 'autoSummaryEnabled',
  'autoTraderSummary', 'autoSummaryUpdatedAt', 'autoSummaryJournalFingerprint', 'autoSummaryLastNyDate',
  'markdownCompaction', 'aiContextMode', 'extraFields', 'removedSectionLabels', 'chartLayoutMode', 'tradingRules',
];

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
 * The profile payload of one stored profile document, members in their written order, every
 * image file embedded through `readImage(relPath)` (a data URL; a failure fails the payload).
 */
export async function profileBackupPayload(entry, document, { readImage, log = console }) {
  const type = normalizeProfileType(entry.type);
  const trades = structuredClone(Array.isArray(document.trades) ? document.trades : []);
  await chartImagesFromFilesForLoad(trades, true, { readImage, log });
  const payload = {
    profileName: entry.name,
    profileId: entry.id,
    profileType: type,
    createdAt: entry.createdAt ?? null,
    backtest: type === 'backtest' ? structuredClone(document.backtest ?? null) : null,
    trades: withoutPersistedPaths(trades),
  };
  for (const member of PAYLOAD_MEMBERS) payload[member] = structuredClone(document[member]);
  return payload;
}

/**
 * Builds the backup file. Ports: `saveActiveProfile()` (its replay state persisted first),
 * `prepareSaves(profiles)` (the write queue's retry of earlier failed saves), `toast`, `readProfile(entry)` (the stored document, null when missing), `readImage`,
 * `exportChartPreferences()`, `onStatus(status)`, `now`. Answers {ok: true, document, fileBase} or
 * {ok: false, message} — no document at all when anything, a missing screenshot included, failed.
 */
export async function buildBackupDocument({ profiles, theme, customColors }, ports) {
  const { saveActiveProfile, prepareSaves, readProfile, readImage, exportChartPreferences, onStatus = () => {}, toast = () => {}, log = console, now = Date.now } = ports;
  let stage = 'saving the active profile';
  try {
    onStatus(backupExportStatus('exporting', 'Saving profile changes…'));
    await saveActiveProfile();
    stage = 'saving pending profile changes';
    onStatus(backupExportStatus('exporting', 'Saving pending profile changes…'));
    await prepareSaves(profiles);
    toast(PREPARING_TOAST);
    const payloads = [];
    for (const [i, entry] of profiles.entries()) {
      const n = i + 1;
      stage = `reading profile "${entry.name}"`;
      onStatus(backupExportStatus('exporting', `Preparing profile ${n} of ${profiles.length}: ${entry.name}…`));
      let document;
      try {
        document = await readProfile(entry);
      } catch (error) {
        throw new Error(`Could not read profile ${entry.name} for backup: ${String(error)}`);
      }
      if (!document) throw new Error(`Could not read profile ${entry.name} for backup: ${MISSING_PROFILE_TEXT}`);
      stage = `reading screenshots for "${entry.name}"`;
      onStatus(backupExportStatus('exporting', `Preparing screenshots for ${entry.name} (${n} of ${profiles.length})…`));
      payloads.push(await profileBackupPayload(entry, document, { readImage, log }));
    }
    stage = 'exporting chart preferences';
    const chartPreferences = await exportChartPreferences();
    const exportedAt = now();
    return {
      ok: true,
      fileBase: backupFileBase(exportedAt),
      document: {
        app: BACKUP_APP,
        exportVersion: BACKUP_EXPORT_VERSION,
        exportedAt: new Date(exportedAt).toISOString(),
        theme,
        customColors: { bg: customColors?.bg, panel: customColors?.panel, ac: customColors?.ac },
        selectedModels: { openai: 'Quillmark AI' },
        chatProvider: 'openai',
        profiles: payloads,
        chartPreferences,
      },
    };
  } catch (error) {
    log.error('Backup could not be completed', error);
    return { ok: false, message: backupStoppedMessage(stage, error) };
  }
}

/** The backup file's text: JSON with two-space indentation. */
export const backupFileText = (document) => JSON.stringify(document, null, 2);
