// The save of one edited trade, measured from the click on "Save" to the page's answer (its "Trade
// saved! ✓", after the host renamed the file into place and flushed its folder), against an atomic
// write of the same document (temporary sibling, write, fsync, rename, fsync of the folder),
// alternating, at 1,000 and 10,000 trades, and at 1,000 trades of which every third has two
// screenshot files; then the host's resident memory over 20 saves of the 10,000-trade profile.
// Goal: a save within 2× the atomic write of its bytes.
//
// Chromium is driven over the DevTools protocol with no domain enabled (bench/devtools.mjs): with
// the network domain on, as Playwright keeps it, every request the save sends is also copied for
// the inspector, which a user's click does not pay.
//
//   node --experimental-websocket bench/trade-save.mjs [--runs N] [--against PATH] [--profile FILE]
//     [--trades COUNT [--screenshots]]
//     (after a default build; Chromium from /usr/bin; --against: another build's host, e.g. of
//     main, saving in turn with this one; --profile: only a CPU profile of this build's page over
//     N saves at 10,000 trades, written to FILE, with the functions of most own time listed;
//     --trades: only that profile size, for the ratios or the CPU profile, without the memory run;
//     --screenshots: that size with screenshots, for the ratios or the CPU profile)
import { watch } from 'node:fs';
import { mkdir, mkdtemp, open, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { readJson } from '../tests/e2e/profile_fixtures.mjs';
import {
  buildsArgument, cpuProfileOf, loadLine, median, medianAndRange, quick, quickOr, reportGoal, runsArgument, screenshotFile, seededRandom,
} from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';

const runs = runsArgument(9);
const profileAt = process.argv.indexOf('--profile');
const profileFile = profileAt > 0 ? process.argv[profileAt + 1] : null;
const tradesAt = process.argv.indexOf('--trades');
const onlyCount = tradesAt > 0 ? Number(process.argv[tradesAt + 1]) : null;
const APP_ID = 'com.quillmark.trading';
const now = () => performance.timeOrigin + performance.now();
const GOAL = 2;
// The screenshots of a run with them: each a PNG padded to this size (in the quick mode, whose
// figures say nothing, not padded).
const SCREENSHOT_BYTES = quickOr(100 * 1024, 0);

// `count` trades; with `shots`, every third (the first, which the saves edit, among them) has an
// executed and an annotated screenshot whose files are pushed onto `files`.
function trades(count, shots, files) {
  const random = seededRandom(count);
  const pairs = ['EURUSD', 'GBPUSD', 'XAUUSD', 'USDJPY', 'NAS100'];
  return Array.from({ length: count }, (_, i) => {
    const charts = {};
    if (shots && i % 3 === 0) {
      const executed = screenshotFile('p1', `t${i}`, 'executed', SCREENSHOT_BYTES);
      const annotated = screenshotFile('p1', `t${i}`, 'annotated_0', SCREENSHOT_BYTES);
      files.push(executed, annotated);
      charts.executed = { img: `file:${executed.path}`, persistedPath: executed.path, note: '', aiInclude: true };
      charts.annotated = { imgs: [`file:${annotated.path}`], persistedPaths: [annotated.path], annotationsByImage: [[]], note: '', aiInclude: true };
    }
    return {
      id: `t${i}`, pair: pairs[i % pairs.length], date: `2025-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`,
      day: 'Monday', session: 'London', direction: random() < 0.5 ? 'Long' : 'Short', result: random() < 0.5 ? 'Win' : 'Loss',
      rr: (random() * 4).toFixed(2), pct: (random() * 2).toFixed(2), mainConf: `Break of structure ${i}`,
      notes: 'Waited for the retest and entered on the close of the candle. '.repeat(4), linkedIds: [], charts,
    };
  });
}

async function seeded(count, shots) {
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-bench-save-'));
  const data = join(xdg, APP_ID, 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  await writeFile(join(data, 'global.json'), JSON.stringify({
    profiles: [{ id: 'p1', name: 'Bench', type: 'journal', createdAt: '2026-01-01T00:00:00.000Z' }], activeProfileId: 'p1', onboardingSeen: true,
  }, null, 2));
  const files = [];
  await writeFile(join(data, 'profiles', 'p1.json'), JSON.stringify({ trades: trades(count, shots, files), weeklyReflections: {} }, null, 2));
  for (const file of files) {
    const full = join(xdg, APP_ID, 'screenshots', file.path);
    await mkdir(join(full, '..'), { recursive: true });
    await writeFile(full, file.bytes);
  }
  return { xdg, folder: join(data, 'profiles'), file: join(data, 'profiles', 'p1.json') };
}

// The times the document is renamed into place (rename events naming it) until `stop()`: a write
// started before the click (a load's migration, an earlier save) may land after the watch began.
// The moments the profile reached the disk: its document renamed into place, or an edit appended to
// the edit log beside it (a trade's save is one entry edit, logged and flushed before the answer).
function writesOf(folder, id) {
  const times = [];
  const watcher = watch(folder, (kind, file) => {
    if ((kind === 'rename' && file === `${id}.json`) || file === `${id}.edits`) times.push(now());
  });
  return { times, stop: () => watcher.close() };
}

async function atomicWrite(folder, name, bytes) {
  const started = now();
  const temp = join(folder, `${name}.bench.tmp`);
  const file = await open(temp, 'w');
  await file.writeFile(bytes);
  await file.sync();
  await file.close();
  await rename(temp, join(folder, name));
  const dir = await open(folder, 'r');
  await dir.sync();
  await dir.close();
  return now() - started;
}

// The host's processor time so far (user and system) in ms, from its clock ticks (100 a second).
const cpuMs = (pid) => readFile(`/proc/${pid}/stat`, 'utf8').then((text) => {
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
});
const rss = (pid) => readFile(`/proc/${pid}/status`, 'utf8').then((text) => Number(/VmRSS:\s+(\d+)/.exec(text)[1]) / 1024);

// One host with its page over a seeded profile of `count` trades (with screenshots when `shots`);
// `binary`: the host to run.
async function opened(count, binary, shots = false) {
  const { xdg, folder, file } = await seeded(count, shots);
  const host = await startHost({ dataDir: xdg, ...(binary ? { binary } : {}) });
  const browser = await launchDevtoolsBrowser();
  const close = async () => {
    await browser.close();
    await host.stop();
    await rm(xdg, { recursive: true, force: true });
  };
  try {
    const page = await openDevtoolsAppPage(browser, host.url);
    await page.waitForFunction(() => window.__quillmarkStartupComplete === true && document.querySelector('.trade-card') !== null);
    // The page's size check of the trader memory, soon after the start, compacts it (the seeded
    // notes make it large) and saves the whole profile: the saves measured start after it.
    await page.waitForFunction(() => {
      const { profileState, qmStore, profileStorageKey } = window.qm.profiles;
      return profileState.markdownCompaction?.active === true && !qmStore.isWriting(profileStorageKey('p1'));
    });
    // The click and the page's answer, timed in the page: the answer is the moment its toast says so.
    await page.evaluate(() => {
      const at = () => performance.timeOrigin + performance.now();
      document.addEventListener('click', (event) => {
        if (event.target.closest?.('[data-action="saveTrade"]')) window.benchClickAt = at();
      }, true);
      const toast = document.getElementById('toast');
      new MutationObserver(() => {
        if (toast.textContent === 'Trade saved! ✓') window.benchAnswerAt ??= at();
      }).observe(toast, { childList: true, characterData: true, subtree: true });
    });
    return { browser, page, host, folder, file, close, save: [], write: [], memoryMiB: [], hostCpuMs: 0 };
  } catch (error) {
    await close();
    throw error;
  }
}

// One save of the first trade, timed from the click to the page's answer (the host puts the edit on disk
// before it answers); then either the atomic write of the same bytes or the host's resident memory.
async function saveOnce(side, i, memory) {
  const { page, folder, file } = side;
  await page.evaluate(() => document.querySelector('.trade-card').click());
  await page.waitForFunction(() => document.querySelector('textarea[data-field="mainConf"]') !== null);
  await page.evaluate((text) => {
    const field = document.querySelector('textarea[data-field="mainConf"]');
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, `Edited ${i}`);
  const writes = writesOf(folder, 'p1');
  const cpuBefore = await cpuMs(side.host.pid);
  await page.evaluate(() => {
    window.benchAnswerAt = undefined;
    document.querySelector('[data-action="saveTrade"]').click();
  });
  await page.waitForFunction(() => window.benchAnswerAt !== undefined);
  side.hostCpuMs += (await cpuMs(side.host.pid)) - cpuBefore;
  const { clickAt, answerAt } = await page.evaluate(() => ({ clickAt: window.benchClickAt, answerAt: window.benchAnswerAt }));
  // The watcher reports a write when node gets to it, on a loaded machine well after the page's
  // answer: only that the save reached the disk is checked here, by its event and then its content.
  const deadline = now() + 30_000;
  while (!writes.times.some((time) => time >= clickAt) && now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
  writes.stop();
  if (!writes.times.some((time) => time >= clickAt)) throw new Error('the save never reached the profile on disk');
  side.save.push(answerAt - clickAt);
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  const bytes = await readFile(file);
  if (!(await readJson(file)).trades?.some((trade) => trade?.mainConf === `Edited ${i}`)) throw new Error('the saved document lacks the edit');
  if (memory) side.memoryMiB.push(await rss(side.host.pid));
  else side.write.push(await atomicWrite(folder.replace(/profiles$/, ''), 'bench-copy.json', bytes));
}

// Saves on every build's host in turn (the order swapped every round), then each build's figures:
// for each of `runsOf` (the ratio run, the memory run or both, on the same hosts).
async function bench(count, builds, { runsOf = ['ratios'], shots = false } = {}) {
  const sides = [];
  try {
    for (const build of builds) sides.push({ ...(await opened(count, build.binary, shots)), name: build.name });
    for (const run of runsOf) await measuredRun(sides, run === 'memory', `${count} trades${shots ? ', every third with two screenshots' : ''}`);
  } finally {
    for (const side of sides) await side.close();
  }
}

async function measuredRun(sides, memory, what) {
  const rounds = memory ? quickOr(20, 2) : runs;
  for (let i = 0; i < rounds; i += 1) {
    for (const side of i % 2 ? [...sides].reverse() : sides) await saveOnce(side, i, memory);
  }
  for (const { name, save, write, memoryMiB, hostCpuMs } of sides) {
    if (memory) {
      console.log(`${name}: host resident memory over ${rounds} saves of ${what}: after the first ${memoryMiB[0].toFixed(0)} MiB, ` +
        `after the last ${memoryMiB.at(-1).toFixed(0)} MiB (${(memoryMiB.at(-1) / memoryMiB[0]).toFixed(2)}×), highest ${Math.max(...memoryMiB).toFixed(0)} MiB`);
    } else {
      // Each save against the write of its bytes just after it: a change of the machine's load meets both.
      const pairs = save.map((ms, k) => ms / write[k]);
      console.log(`${name}: ${what}: save from the click to the answer ${medianAndRange(save, 1)}; atomic write ${medianAndRange(write, 1)}; ` +
        `ratio of medians ${(median(save) / median(write)).toFixed(2)}×; ratio per save ${medianAndRange(pairs, 2, '×')}; ` +
        `host processor time per save ${(hostCpuMs / save.length).toFixed(1)} ms; ${loadLine()}`);
      reportGoal(`${name}: saving one trade of ${what} / an atomic write of its document`, median(save) / median(write), GOAL);
    }
  }
}

// Two saves to warm the page, then `runs` saves under the CPU profiler.
async function profiled(count, shots) {
  const side = await opened(count, undefined, shots);
  try {
    for (let i = 0; i < 2; i += 1) await saveOnce(side, i, true);
    const heaviest = await cpuProfileOf(side.browser, side.page, async () => {
      for (let i = 0; i < runs; i += 1) await saveOnce(side, i, true);
    }, profileFile);
    console.log(`this build: ${count} trades: save from the click ${medianAndRange(side.save.slice(2), 1)}; CPU profile of ${runs} saves in ${profileFile}; most own time:`);
    for (const line of heaviest) console.log(`  ${line}`);
  } finally {
    await side.close();
  }
}

if (profileFile) {
  await profiled(onlyCount ?? 10000, process.argv.includes('--screenshots'));
  process.exit(0);
}
const builds = buildsArgument();
if (onlyCount) await bench(onlyCount, builds, { shots: process.argv.includes('--screenshots') });
else {
  // The quick mode: the profile with screenshots, and the memory run after it on the same page, of
  // 1,000 trades (the smallest profile whose trader memory the page compacts at its start, which
  // the saves wait for).
  if (quick) await bench(1000, builds, { shots: true, runsOf: ['ratios', 'memory'] });
  else {
    await bench(1000, builds);
    await bench(10000, builds);
    await bench(1000, builds, { shots: true });
    await bench(10000, builds, { runsOf: ['memory'] });
  }
}
process.exit(0);
