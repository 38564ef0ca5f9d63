// Backup export and import as pure logic; the settings card and the save dialog use these.
export * from './backup-export.js';
export * from './backup-import.js';
