// The backup export's course: the page saves what is pending and names what goes into the file;
// the host reads every profile with its screenshots and writes the file itself. Built from ports so
// it runs without a page.

export const BACKUP_APP = 'QuillmarkTrading';
export const BACKUP_EXPORT_VERSION = 4;
export const BACKUP_FILE_BASE = 'quillmark-trading-full-backup-';
export const BACKUP_FILE_FILTER = { name: 'JSON', extensions: ['json'] };
export const NO_PROFILES_TEXT = 'No profiles to export';
export const PREPARING_TOAST = 'Preparing backup — this can take a moment if you have many screenshots…';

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

/** How the host's refusal over a screenshot file that is not there begins; its text names the profile and the trade. */
export const MISSING_SCREENSHOT_PREFIX = 'Screenshot file missing';

/** Whether an export stopped at a screenshot file that is not there (which the trader may choose to leave out). */
export const isMissingScreenshot = (error) => error?.code === 'not-found' && String(error?.message ?? '').startsWith(MISSING_SCREENSHOT_PREFIX);

/** The question after such a stop: the host's text, which names the profile and the trade, and the two ways on. */
export const MISSING_SCREENSHOT_QUESTION = {
  title: 'A screenshot is missing',
  text: 'Export the backup without the missing screenshots, or stop the export?',
  stop: 'Stop',
  without: 'Export without them',
};

/** The members of a profile entry the host reads a profile by. */
const profileKeys = ({ id, name, type, createdAt }) => ({ id, name, type, createdAt });

/**
 * Runs the export up to a written file. Ports: `saveActiveProfile()` (its replay state persisted
 * first), `prepareSaves(profiles)` (the write queue's retry of earlier failed saves), `toast`,
 * `exportChartPreferences()`, `writeBackup(backup, onProgress)` (the host writes the file: the
 * members in order, `profiles` the profiles' keys; `onProgress({index, count, name, step})` as it
 * reads each), `onStatus(status)`, `now`. Answers {ok: true, fileBase} or {ok: false, message}:
 * no file at all when anything, a missing screenshot included, failed; a missing screenshot answers
 * `missingScreenshot` too (the host's text naming the profile and trade), so the trader may export without it.
 */
export async function runBackupExport({ profiles, theme, customColors }, ports) {
  const { saveActiveProfile, prepareSaves, exportChartPreferences, writeBackup, onStatus = () => {}, toast = () => {}, log = console, now = Date.now } = ports;
  let stage = 'saving the active profile';
  try {
    onStatus(backupExportStatus('exporting', 'Saving profile changes…'));
    await saveActiveProfile();
    stage = 'saving pending profile changes';
    onStatus(backupExportStatus('exporting', 'Saving pending profile changes…'));
    await prepareSaves(profiles);
    toast(PREPARING_TOAST);
    stage = 'exporting chart preferences';
    const chartPreferences = await exportChartPreferences();
    const exportedAt = now();
    stage = 'reading the profiles';
    await writeBackup({
      app: BACKUP_APP,
      exportVersion: BACKUP_EXPORT_VERSION,
      exportedAt: new Date(exportedAt).toISOString(),
      theme,
      customColors: { bg: customColors?.bg, panel: customColors?.panel, ac: customColors?.ac },
      selectedModels: { openai: 'Quillmark AI' },
      chatProvider: 'openai',
      profiles: profiles.map(profileKeys),
      chartPreferences,
    }, ({ index, count, name, step }) => {
      if (step === 'profile') {
        stage = `reading profile "${name}"`;
        onStatus(backupExportStatus('exporting', `Preparing profile ${index} of ${count}: ${name}…`));
      } else {
        stage = `reading screenshots for "${name}"`;
        onStatus(backupExportStatus('exporting', `Preparing screenshots for ${name} (${index} of ${count})…`));
      }
    });
    return { ok: true, fileBase: backupFileBase(exportedAt) };
  } catch (error) {
    log.error('Backup could not be completed', error);
    const missing = isMissingScreenshot(error) ? { missingScreenshot: error.message } : {};
    return { ok: false, message: backupStoppedMessage(stage, error), ...missing };
  }
}
