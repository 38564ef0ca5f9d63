// A failed write on demand, for the end-to-end and desktop tests.
import { execFile } from 'node:child_process';
import { chmod, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after } from 'node:test';
import { promisify } from 'node:util';

/**
 * Makes new files in `folder` impossible while the files in it stay readable, as a read-only or
 * full disk would: every write through a temporary file there then fails. Root ignores file
 * modes, so as root the folder is made immutable instead. Answers the function that undoes it;
 * the end of the current test undoes it too, so the folder can always be removed.
 */
export async function refuseNewFilesIn(folder) {
  const asRoot = process.getuid?.() === 0;
  const run = promisify(execFile);
  await (asRoot ? run('chattr', ['+i', folder]) : chmod(folder, 0o555));
  let undone;
  const undo = () => {
    undone ??= asRoot ? run('chattr', ['-i', folder]) : chmod(folder, 0o700);
    return undone;
  };
  after(undo);
  return undo;
}

/**
 * refuseNewFilesIn, and the files already in `folder` refuse writes too, through a descriptor the
 * host holds open as well (the edit log beside a profile, which an edit appends to): as root each
 * is made immutable; otherwise read-only, which a descriptor opened before does not see.
 */
export async function refuseWritesIn(folder) {
  const asRoot = process.getuid?.() === 0;
  const run = promisify(execFile);
  const files = (await readdir(folder, { withFileTypes: true })).filter((entry) => entry.isFile()).map((entry) => join(folder, entry.name));
  await Promise.all(files.map((file) => (asRoot ? run('chattr', ['+i', file]) : chmod(file, 0o444))));
  const allowNewFiles = await refuseNewFilesIn(folder);
  let undone;
  const undo = () => {
    undone ??= allowNewFiles().then(() => Promise.all(files.map((file) => (asRoot ? run('chattr', ['-i', file]) : chmod(file, 0o600)))));
    return undone;
  };
  after(undo);
  return undo;
}
