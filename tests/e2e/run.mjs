// Runs the end-to-end tests against one Chromium for the whole run: starting a browser costs
// seconds on a small machine, a fresh context of a running one a fraction of that. Arguments
// are passed to `node --test` (files default to every *.test.mjs here); the exit status is the
// runner's.
//
//   node tests/e2e/run.mjs [--test-concurrency=N] [--test-reporter=spec] [files…]
//
// The whole folder runs longest file first, by the times the last runs took (kept in
// build/default/e2e-durations.json; a fresh clone has none, and takes the seconds committed in
// durations.json beside this file; a file with neither goes first, then larger before smaller):
// a long file started last would leave the other cores idle at the end of the run.
import { execFile, spawn } from 'node:child_process';
import { access, constants, mkdtemp, readdir, readFile, rename, rm, stat, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { BROWSER_ENDPOINT_VARIABLE, launchOptions, lostFeatureSwitches, playwrightChromium } from './chromium.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const durationsFile = join(here, '..', '..', 'build', 'default', 'e2e-durations.json');
// Recorded times only order the files: one missing, or cut short by a killed run, is no times at all.
const timesIn = (file) => readFile(file, 'utf8').then(JSON.parse).catch(() => ({}));
const recorded = await timesIn(durationsFile);
const seed = JSON.parse(await readFile(join(here, 'durations.json'), 'utf8'));
const known = { ...Object.fromEntries(Object.entries(seed).map(([name, s]) => [join(here, name), s * 1000])), ...recorded };

async function longestFirst() {
  const files = (await readdir(here)).filter((name) => name.endsWith('.test.mjs')).map((name) => join(here, name));
  const sizes = new Map(await Promise.all(files.map(async (file) => [file, (await stat(file)).size])));
  const time = (file) => known[file] ?? Infinity;
  return files.sort((a, b) => time(b) - time(a) || sizes.get(b) - sizes.get(a));
}

const given = process.argv.slice(2);
const reporters = given.filter((arg) => arg.startsWith('--test-reporter='));
const destinations = given.filter((arg) => arg.startsWith('--test-reporter-destination='));
const args = given.filter((arg) => !reporters.includes(arg) && !destinations.includes(arg));
if (!args.some((arg) => !arg.startsWith('--'))) args.push(...(await longestFirst()));
// The caller's reporters as asked (spec by default), and the file times beside them.
const timesOut = join(here, '..', '..', 'build', 'default', `.e2e-durations-${process.pid}.json`);
const recording = await access(dirname(durationsFile), constants.W_OK).then(() => true, () => false);
(reporters.length ? reporters : ['--test-reporter=spec']).forEach((reporter, i) => {
  args.unshift(reporter, destinations[i] ?? '--test-reporter-destination=stdout');
});
if (recording) {
  args.unshift(`--test-reporter=${join(here, 'durations-reporter.mjs')}`, `--test-reporter-destination=${timesOut}`);
}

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

const server = await playwrightChromium().launchServer(launchOptions);
const lost = lostFeatureSwitches((await readFile(`/proc/${server.process().pid}/cmdline`, 'utf8')).split('\0'));
if (lost.length) {
  await server.close();
  throw new Error(`playwright-core now also turns off ${lost.join(', ')}: add them to the tests' list in chromium.mjs`);
}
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
if (recording) {
  const times = await timesIn(timesOut);
  await writeFile(`${timesOut}.all`, `${JSON.stringify({ ...recorded, ...times }, null, 1)}\n`);
  await rename(`${timesOut}.all`, durationsFile);
  await rm(timesOut, { force: true });
}
process.exit(status);
