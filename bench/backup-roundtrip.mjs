// Benchmark (run by hand): backup export and import of one profile with 1,000 trades and 500
// screenshots (about 100 MB of images) through the settings card in headless Chromium against the
// real host, and in the same run, alternating, the same bytes read and written as plain files by
// a separate process (the floor any backup pays; it does not flush to disk, where the host's image
// writes are atomic and flushed). Prints wall time and peak memory (VmHWM: the
// page's renderer, the host, the file copier), median and range over the runs, each step's time
// against the copy's (and against the copy with one flush of its file system, as the host's import
// flushes its images), and the page's peak against its memory with the profile open (VmRSS once
// every screenshot of the profile is shown, before the first export) and against its memory when the
// step starts.
//
// With `--against PATH` the host binary of another build takes turns with this one, each with a
// data folder, host and page of its own, one at a time.
//
//   node bench/backup-roundtrip.mjs [--runs N] [--screenshots N] [--against PATH]   (N screenshots, twice as many trades)
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chooseBackupFile } from '../tests/e2e/backup_card.mjs';
import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { buildsArgument, medianAndRange, quickOr, runsArgument, seededRandom } from './bench-helpers.mjs';

const screenshotsArgument = process.argv.indexOf('--screenshots');
const SCREENSHOTS = screenshotsArgument > 0 ? Number(process.argv[screenshotsArgument + 1]) : quickOr(500, 5);
const TRADES = 2 * SCREENSHOTS;
const IMAGE_BYTES = quickOr(200, 20) * 1024;
const runs = runsArgument(3);
let random;

function imageBytes() {
  const bytes = Buffer.alloc(IMAGE_BYTES);
  for (let i = 0; i < bytes.length; i += 4) bytes.writeUInt32LE(Math.floor(random() * 2 ** 32), i);
  // A PNG signature in front; the store keeps the bytes as they are.
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
  return bytes;
}

// Every build's folder holds the same bytes, so their exports can be compared.
async function makeDataFolder() {
  random = seededRandom(106);
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-bench-backup-'));
  const app = join(xdg, 'com.quillmark.trading');
  await mkdir(join(app, 'data', 'profiles'), { recursive: true });
  const trades = [];
  for (let i = 0; i < TRADES; i += 1) {
    const day = new Date(Date.UTC(2024, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);
    const trade = { id: `t${i}`, pair: i % 2 ? 'EURUSD' : 'XAUUSD', date: day, result: i % 3 ? 'Win' : 'Loss', mainConf: 'Retest of the level.', charts: {} };
    if (i < SCREENSHOTS) {
      const bytes = imageBytes();
      const name = `executed-${createHash('sha256').update(bytes).digest('hex')}.png`;
      await mkdir(join(app, 'screenshots', 'p0', trade.id), { recursive: true });
      await writeFile(join(app, 'screenshots', 'p0', trade.id, name), bytes);
      const path = `p0/${trade.id}/${name}`;
      trade.charts.executed = { img: `file:${path}`, persistedPath: path, note: '' };
    }
    trades.push(trade);
  }
  await writeFile(join(app, 'data', 'profiles', 'p0.json'), JSON.stringify({ trades }));
  await writeFile(join(app, 'data', 'global.json'), JSON.stringify({
    profiles: [{ id: 'p0', name: 'Bench', type: 'journal', createdAt: '2024-01-01T00:00:00.000Z' }], activeProfileId: 'p0', onboardingSeen: true,
  }));
  return { xdg, app };
}

// ---- peak memory from the kernel's high-water mark, reset before each measured step ----

const peakKiB = async (pid) => Number(/VmHWM:\s+(\d+)/.exec(await readFile(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const residentKiB = async (pid) => Number(/VmRSS:\s+(\d+)/.exec(await readFile(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const resetPeak = (pid) => writeFile(`/proc/${pid}/clear_refs`, '5').catch(() => {});

// Every process as {pid, ppid, argv, environ}.
async function processes() {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    const argv = (await readFile(`/proc/${entry}/cmdline`, 'utf8').catch(() => '')).split('\0');
    const environ = await readFile(`/proc/${entry}/environ`, 'utf8').catch(() => '');
    found.push({ pid: Number(entry), ppid, argv, environ });
  }
  return found;
}

// The renderer processes of the Chromium this process started (its direct child and below).
async function ourRenderers() {
  const all = await processes();
  const ours = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!ours.has(p.pid) && ours.has(p.ppid)) grew = ours.add(p.pid) && true;
  }
  // Chromium rewrites its command line into one text, so the switch is looked for in all of it.
  return all.filter((p) => ours.has(p.pid) && p.argv.join(' ').includes('--type=renderer')).map((p) => p.pid);
}

// Runs `work` with the page's renderers' and the host's peaks reset first; answers the wall time and both peaks.
async function measured(renderers, hostPid, work) {
  await Promise.all([...renderers, hostPid].map(resetPeak));
  const pageStart = Math.max(0, ...(await Promise.all(renderers.map((pid) => residentKiB(pid).catch(() => 0))))) / 1024;
  const started = performance.now();
  await work();
  const ms = performance.now() - started;
  const pagePeak = Math.max(0, ...(await Promise.all(renderers.map((pid) => peakKiB(pid).catch(() => 0))))) / 1024;
  return { ms, pageStart, pagePeak, hostPeak: (await peakKiB(hostPid)) / 1024 };
}

// ---- the same bytes as plain files, in a process of its own ----

const COPIER = `
const fs = require('node:fs');
const path = require('node:path');
const [mode, from, to] = process.argv.slice(1);
const started = performance.now();
if (mode === 'gather') {
  // Every image file and the profile document read, then written out as one file.
  const parts = [fs.readFileSync(path.join(from, 'data', 'profiles', 'p0.json'))];
  const shots = path.join(from, 'screenshots', 'p0');
  for (const trade of fs.readdirSync(shots)) for (const name of fs.readdirSync(path.join(shots, trade))) parts.push(fs.readFileSync(path.join(shots, trade, name)));
  fs.writeFileSync(to, Buffer.concat(parts));
} else {
  // The gathered file read back and written out as the same files again.
  const all = fs.readFileSync(from);
  const size = ${IMAGE_BYTES};
  for (let i = 0, offset = all.length - ${SCREENSHOTS} * size; i < ${SCREENSHOTS}; i += 1, offset += size) {
    fs.mkdirSync(path.join(to, 't' + i), { recursive: true });
    fs.writeFileSync(path.join(to, 't' + i, 'image.png'), all.subarray(offset, offset + size));
  }
  fs.writeFileSync(path.join(to, 'p0.json'), all.subarray(0, all.length - ${SCREENSHOTS} * size));
}
const ms = performance.now() - started;
// The host stores imported images durably with one flush of their file system; the same flush
// here (coreutils' sync -f) gives a second, steadier floor that does not depend on how much of
// the written bytes the page cache still holds.
let flushMs = 0;
if (mode === 'spread') {
  require('node:child_process').execFileSync('sync', ['-f', to]);
  flushMs = performance.now() - started - ms;
}
const hwm = Number(/VmHWM:\\s+(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
process.stdout.write(JSON.stringify({ ms, flushMs, peakMiB: hwm / 1024 }));
`;

function copier(mode, from, to) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', COPIER, mode, from, to], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
    });
    child.on('exit', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`copier exited ${code}`))));
  });
}

// ---- the page: export and import through the settings card ----

async function exportOnce(page, target) {
  const download = page.waitForEvent('download', { timeout: 600_000 });
  await page.click('#backup-export-button');
  await (await download).saveAs(target);
}

async function importOnce(page, file) {
  await page.evaluate(() => {
    window.__imported = false;
    const el = document.getElementById('toast');
    new MutationObserver(() => {
      if (el.textContent.endsWith(' imported! ✓')) window.__imported = true;
    }).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await chooseBackupFile(page, file);
  // The question appears once the host has read the whole file.
  await page.click('#modal [data-action="confirmImport"]', { timeout: 600_000 });
  await page.waitForFunction(() => window.__imported === true, null, { timeout: 600_000, polling: 50 });
}

// One side's round: its host started, its page opened at the settings card, export and import
// measured with the file copies of the same bytes between them; the page closes and the host stops
// after, so only that page's renderer is running while it is measured.
async function round(browser, build, run, rows) {
  const host = await startHost({ binary: build.binary, dataDir: build.xdg });
  try {
    const [hostPid] = (await processes()).filter((p) => p.ppid === process.pid && p.argv.includes('--browser') && p.environ.includes(`XDG_DATA_HOME=${build.xdg}`)).map((p) => p.pid);
    const page = await openAppPage(browser, host);
    await page.waitForFunction(() => window.__quillmarkStartupComplete === true, null, { timeout: 120_000 });
    await page.click('#tour-settings-btn');
    await page.waitForSelector('#backup-card');
    // The profile is open once every screenshot is shown by its stored address (the page reads no
    // image file for that).
    await page.waitForFunction((count) => window.qm.profiles.profileState.trades
      .filter((t) => window.qm.lib.storedImagePathOfUrl(t.charts?.executed?.img) !== null).length === count, SCREENSHOTS, { timeout: 600_000, polling: 250 });
    const renderers = await ourRenderers();
    rows.pageOpen.push(Math.max(0, ...(await Promise.all(renderers.map((pid) => residentKiB(pid).catch(() => 0))))) / 1024);
    const backup = join(scratch, `backup-${run}.json`);
    rows.pageExport.push(await measured(renderers, hostPid, () => exportOnce(page, backup)));
    const bytes = await readFile(backup);
    rows.backupHash.push(createHash('sha256').update(bytes.toString().replace(/"(exportedAt|lastCompactedAt)": "[^"]*"/g, '')).digest('hex'));
    backupBytes = bytes.length;
    rows.filesGather.push(await copier('gather', build.app, join(scratch, `gathered-${run}.bin`)));

    rows.pageImport.push(await measured(renderers, hostPid, () => importOnce(page, backup)));
    rows.filesSpread.push(await copier('spread', join(scratch, `gathered-${run}.bin`), join(scratch, `spread-${run}`)));

    // The imported profile goes again, so every run exports the same single profile.
    await page.evaluate(async () => {
      const { profiles, profileState } = window.qm.profiles;
      for (const entry of profileState.profiles.filter((p) => p.id !== 'p0')) profiles.removeProfile(entry.id);
      await profiles.saveGlobal();
    });
    await page.close();
    await rm(backup, { force: true });
    await rm(join(scratch, `gathered-${run}.bin`), { force: true });
    await rm(join(scratch, `spread-${run}`), { recursive: true, force: true });
  } finally {
    await host.stop();
  }
}

const builds = buildsArgument();
for (const build of builds) {
  Object.assign(build, await makeDataFolder());
  build.rows = { pageOpen: [], pageExport: [], filesGather: [], pageImport: [], filesSpread: [], backupHash: [] };
}
const scratch = await mkdtemp(join(tmpdir(), 'quillmark-bench-backup-files-'));
const browser = await launchBrowser();
let backupBytes = 0;
try {
  for (let run = 0; run < runs; run += 1) {
    // The builds take turns, the first one alternating, so a drift in the machine's load falls on both.
    const order = run % 2 ? [...builds].reverse() : builds;
    for (const build of order) await round(browser, build, run, build.rows);
  }
} finally {
  await browser.close();
  for (const build of builds) await rm(build.xdg, { recursive: true, force: true });
  await rm(scratch, { recursive: true, force: true });
}

const mib = (list, key) => {
  const sorted = list.map((r) => (key ? r[key] : r)).sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} MiB, range ${sorted[0].toFixed(0)}–${sorted.at(-1).toFixed(0)} MiB`;
};
// Each run's step against the copy of the same run, and the page's peaks against the page with the profile open.
const ratios = (steps, copies) => steps.map((r, i) => r.ms / copies[i].ms);
const flushedRatios = (steps, copies) => steps.map((r, i) => r.ms / (copies[i].ms + copies[i].flushMs));
const overOpen = (steps, open) => steps.map((r, i) => r.pagePeak / open[i]);
const overStart = (steps) => steps.map((r) => r.pagePeak / r.pageStart);
console.log(`1 profile, ${TRADES} trades, ${SCREENSHOTS} screenshots of ${IMAGE_BYTES / 1024} KiB; backup file ${(backupBytes / 2 ** 20).toFixed(1)} MiB; ${runs} runs per build, alternating`);
for (const { name, rows } of builds) {
  // The same run of each build exports the same document (the page re-saves the profile after the
  // first import); the times the page stamps (the export's, the profile's last compaction) aside.
  const same = builds.every((other) => other.rows.backupHash.join() === rows.backupHash.join());
  console.log(`-- ${name}; exports (without their times) ${same ? 'byte-identical to the other build run by run' : 'differ from the other build'}`);
  console.log(`export (page → download)   ${medianAndRange(rows.pageExport.map((r) => r.ms), 0)}; page at its start ${mib(rows.pageExport, 'pageStart')}, peak ${mib(rows.pageExport, 'pagePeak')}; host peak ${mib(rows.pageExport, 'hostPeak')}`);
  console.log(`  same bytes as files      ${medianAndRange(rows.filesGather.map((r) => r.ms), 0)}; peak ${mib(rows.filesGather, 'peakMiB')}`);
  console.log(`import (file → profile)    ${medianAndRange(rows.pageImport.map((r) => r.ms), 0)}; page at its start ${mib(rows.pageImport, 'pageStart')}, peak ${mib(rows.pageImport, 'pagePeak')}; host peak ${mib(rows.pageImport, 'hostPeak')}`);
  console.log(`  same bytes as files      ${medianAndRange(rows.filesSpread.map((r) => r.ms), 0)}, then one flush ${medianAndRange(rows.filesSpread.map((r) => r.flushMs), 0)}; peak ${mib(rows.filesSpread, 'peakMiB')}`);
  console.log(`export ÷ copy               ${medianAndRange(ratios(rows.pageExport, rows.filesGather), 2, '×')}`);
  console.log(`import ÷ copy               ${medianAndRange(ratios(rows.pageImport, rows.filesSpread), 2, '×')}; ÷ copy and one flush ${medianAndRange(flushedRatios(rows.pageImport, rows.filesSpread), 2, '×')}`);
  console.log(`page with the profile open  ${mib(rows.pageOpen)}; export peak ÷ open ${medianAndRange(overOpen(rows.pageExport, rows.pageOpen), 2, '×')}; import peak ÷ open ${medianAndRange(overOpen(rows.pageImport, rows.pageOpen), 2, '×')}`);
  // What the page holds when a step starts includes what the step before it left.
  console.log(`page peak ÷ the step's start export ${medianAndRange(overStart(rows.pageExport), 2, '×')}; import ${medianAndRange(overStart(rows.pageImport), 2, '×')}`);
}
