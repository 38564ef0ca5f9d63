// Backup export and import: the pure logic, and the settings page's "Backup & Restore" card.
import { closeModal, registerActions, registerSlot } from '../app/index.js';
import { backupCard, cancelImport, confirmImport, exportAllProfiles, triggerImport } from './backup-card.js';

export { backupExportRunning } from './backup-card.js';
export { backupSaveOutcome, runBackupExport } from './backup-export.js';
export {
  backupImportSummary, importBackupProfiles, importedProfileName, NOT_A_BACKUP_TEXT, parseBackupData,
  planProfileImport,
} from './backup-import.js';

export function install() {
  registerSlot('settings:card', 'backup', { order: 30, render: backupCard });
  registerActions({
    exportAllProfiles: () => exportAllProfiles(),
    exportBackupWithoutMissing: () => {
      closeModal();
      return exportAllProfiles({ withoutMissingImages: true });
    },
    triggerImport: () => triggerImport(),
    confirmImport: () => confirmImport(),
    cancelImport: () => cancelImport(),
  });
}
