// Runs the end-to-end tests against one Chromium for the whole run: starting a browser costs
// seconds on a small machine, a fresh context of a running one a fraction of that. Arguments
// are passed to `node --test` (files default to this folder); the exit status is the runner's.
//
//   node tests/e2e/run.mjs [--test-concurrency=N] [--test-reporter=spec] [files…]
import { execFile, spawn } from 'node:child_process';
import { access, constants, mkdtemp, rm } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { BROWSER_ENDPOINT_VARIABLE, chromium, launchOptions } from './chromium.mjs';

const args = process.argv.slice(2);
if (!args.some((arg) => !arg.startsWith('--'))) args.push(fileURLToPath(new URL('.', import.meta.url)));

// Data folders, fakes' files and the browser's profile go to memory when the machine has a RAM
// file system: the host syncs every save to disk, and on a busy shared disk those syncs are
// waits that say nothing about the code under test. The files are still real files.
// As root the tests make folders immutable to fail writes, which older kernels refuse on tmpfs.
const RAM = '/dev/shm';
async function ramScratch() {
  const folder = await access(RAM, constants.W_OK).then(() => mkdtemp(`${RAM}/quillmark-e2e-`), () => null);
  if (!folder || process.getuid?.() !== 0) return folder;
  const run = promisify(execFile);
  const usable = await run('chattr', ['+i', folder]).then(() => run('chattr', ['-i', folder])).then(() => true, () => false);
  if (usable) return folder;
  await rm(folder, { recursive: true, force: true });
  return null;
}
const scratch = await ramScratch();
if (scratch) process.env.TMPDIR = scratch;

const server = await chromium.launchServer(launchOptions);
const runner = spawn(process.execPath, ['--test', ...args], {
  stdio: 'inherit',
  env: { ...process.env, [BROWSER_ENDPOINT_VARIABLE]: server.wsEndpoint() },
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => runner.kill(signal));
const status = await new Promise((resolve) => {
  runner.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)));
});
await server.close();
if (scratch) await rm(scratch, { recursive: true, force: true });
process.exit(status);
