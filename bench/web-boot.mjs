// Benchmark (run by hand): boot of the main page with 50 profiles of 200 realistic trades each
// (bench/realistic-trade.mjs: about 27 MiB of documents) in headless Chromium. Prints the time to __quillmarkStartupComplete and the bridge calls the boot made, and
// fails when hydration read any document twice. The floor, alternating with the boots in the same
// run: a boot of a data folder without profiles (the page's own cost before any document) and node
// reading the documents that boot reads and parsing them with JSON.parse. Beside it, the floor this
// bench once had: node reading and parsing every document of the folder, of which the boot reads a few.
//
// Chromium is driven over the DevTools protocol with no domain enabled (bench/devtools.mjs), as
// no inspector watches a trader's boot; one boot beforehand, with the network domain on, gives
// the bridge calls.
//
// Where a boot's time goes, from the same runs: a boot of a data folder without profiles (what
// the page costs before any document), how long the page took to make its first bridge call
// (loading, compiling and running the bundle), and how long the booted page, with nothing
// else to do, takes to fetch and parse the same documents the way the boot reads them (the same
// commands, as many in flight) — what Chromium's fetch costs before the app does anything.
//
// Memory after each boot: the page's JavaScript heap against the active profile's document, and
// how much the host's resident memory grew from before the first boot.
//
// Goals: a boot within 1.5× the floor; the page's memory after a boot, with the active profile of
// --active-trades 10000, under 3× that document.
//
// With --against, each run boots both builds, each with its own host and data folder, the order
// swapped every run.
//
// With --active-trades N the active profile holds N trades instead of 200 (the memory figures
// at 10,000 are the ones a trader with years of trades sees). With --heap-snapshot FILE the
// first boot's heap is written to FILE for DevTools' memory panel, to see what holds it.
//
//   node --experimental-websocket bench/web-boot.mjs [--runs N] [--against PATH] [--active-trades N] [--heap-snapshot FILE]
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { pollUntil, startHost } from '../tests/e2e/harness.mjs';
import { buildsArgument, loadLine, median, medianAndRange, quick, quickOr, reportGoal, runsArgument } from './bench-helpers.mjs';
import { realisticTrade } from './realistic-trade.mjs';
import { launchDevtoolsBrowser } from './devtools.mjs';

// The quick mode boots 3 profiles of 20 trades.
const PROFILES = quickOr(50, 3);
const TRADES = quickOr(200, 20);
const runs = runsArgument(5);
const optionValue = (name) => { const at = process.argv.indexOf(name); return at >= 0 ? process.argv[at + 1] : undefined; };
const ACTIVE_TRADES = Number(optionValue('--active-trades')) || TRADES;
const heapSnapshotFile = optionValue('--heap-snapshot');
const GOAL = 1.5;
// Goal: the page holds under 3× the active profile's document after its boot.
const MEMORY_GOAL = 3;
const rssMiB = (pid) => readFile(`/proc/${pid}/status`, 'utf8').then((text) => Number(/VmRSS:\s+(\d+)/.exec(text)[1]) / 1024);

// As many reads in flight as the boot's hydration has.
const READS_IN_FLIGHT = 4;

async function makeDataFolder() {
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-bench-'));
  const data = join(xdg, 'com.quillmark.trading', 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  const profiles = Array.from({ length: PROFILES }, (_, p) => ({
    id: `p${p}`, name: `Profile ${p}`, type: 'journal', createdAt: '2024-01-01T00:00:00.000Z',
  }));
  await writeFile(join(data, 'global.json'), JSON.stringify({ theme: 'black', profiles, activeProfileId: 'p0', onboardingSeen: true }, null, 2));
  for (let p = 0; p < PROFILES; p += 1) {
    const count = p === 0 ? ACTIVE_TRADES : TRADES;
    const doc = { trades: Array.from({ length: count }, (_, i) => realisticTrade(p, i)), sections: [], conversations: [] };
    await writeFile(join(data, 'profiles', `p${p}.json`), JSON.stringify(doc, null, 2));
  }
  return xdg;
}

// The file of a document key in the data folder `data`, as the host names it.
const keyFile = (data, key) => (key === 'global' ? join(data, 'global.json')
  : key.startsWith('profile_') ? join(data, 'profiles', `${key.slice('profile_'.length)}.json`) : join(data, `${key}.json`));

// Every document key of the folder: global and each profile.
async function everyKey(xdg) {
  const names = await readdir(join(xdg, 'com.quillmark.trading', 'data', 'profiles'));
  return ['global', ...names.map((name) => `profile_${name.replace(/\.json$/, '')}`)];
}

// The documents of `keys` read and parsed by node, one after another; a key without a file costs
// its failed open, as the host's read of it does. Answers the milliseconds taken.
async function readAndParse(xdg, keys) {
  const data = join(xdg, 'com.quillmark.trading', 'data');
  const started = performance.now();
  for (const key of keys) {
    const text = await readFile(keyFile(data, key), 'utf8').catch((error) => {
      if (error.code !== 'ENOENT') throw error;
      return null;
    });
    if (text !== null) JSON.parse(text);
  }
  return performance.now() - started;
}

// Runs in the page: the documents `keys` read as the boot reads them, `inFlight` at a time, each
// reply parsed; answers the milliseconds taken.
async function fetchAndParse({ keys, inFlight, token, page }) {
  const headers = { 'Content-Type': 'application/json', 'X-Quillmark-Token': token, 'X-Quillmark-Page': page };
  const started = performance.now();
  let next = 0;
  const worker = async () => {
    while (next < keys.length) {
      const key = keys[next++];
      const response = await fetch('/_qm/request', {
        method: 'POST', headers, cache: 'no-store',
        body: JSON.stringify({ kind: 'invoke', cmd: 'read_json', args: { key, withFingerprint: true } }),
      });
      if (!(await response.json()).ok) throw new Error(`the read of ${key} failed`);
    }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  return performance.now() - started;
}

// The heap of the page of `sessionId` written to `file` as DevTools' memory panel reads it.
async function writeHeapSnapshot(browser, sessionId, file) {
  const chunks = [];
  const stop = browser.on((event) => {
    if (event.sessionId === sessionId && event.method === 'HeapProfiler.addHeapSnapshotChunk') chunks.push(event.params.chunk);
  });
  await browser.send('HeapProfiler.enable', {}, sessionId);
  await browser.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false }, sessionId);
  await browser.send('HeapProfiler.disable', {}, sessionId);
  stop();
  await writeFile(file, chunks.join(''));
}

const BOOT_TIMEOUT_MS = 120_000;

// The page's clock when its boot completed, read by polling every few milliseconds. A poll sent
// while the page is still navigating may meet a context that is gone: it is simply repeated.
const bootTime = (browser, sessionId) => pollUntil(
  () => browser.evaluate(sessionId, 'window.__quillmarkStartupComplete === true ? performance.now() : 0').catch(() => 0),
  'the page to complete its boot',
  { timeoutMs: BOOT_TIMEOUT_MS, intervalMs: 5 },
);

// A new tab opening `url`, attached to; answers its target and session.
async function openTab(browser, url) {
  const { targetId } = await browser.createTarget(url);
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  return { targetId, sessionId };
}

// One boot with the network domain on: the bridge commands it sent, in order.
async function bootCommands(browser, url) {
  const { targetId, sessionId } = await openTab(browser, 'about:blank');
  const commands = [];
  const stop = browser.on((event) => {
    if (event.sessionId !== sessionId || event.method !== 'Network.requestWillBeSent') return;
    const { request } = event.params;
    if (!request.url.endsWith('/_qm/request')) return;
    const message = JSON.parse(request.postData || '{}');
    if (message.kind === 'invoke') commands.push(message);
  });
  await browser.send('Network.enable', {}, sessionId);
  await browser.send('Page.navigate', { url }, sessionId);
  await bootTime(browser, sessionId);
  stop();
  await browser.send('Target.closeTarget', { targetId });
  return commands;
}

// A new tab booting `url`; answers its target, its session and its boot time.
async function boot(browser, url) {
  const tab = await openTab(browser, url);
  return { ...tab, bootMs: await bootTime(browser, tab.sessionId) };
}

const builds = buildsArgument();
// Node's reads of the documents the boot reads, and of every document of the folder.
const floors = { read: [], all: [] };
const browser = await launchDevtoolsBrowser();
let calls;
let reads;
let documentBytes;
try {
  // Each build's host over a data folder of its own (a second host over one folder hands over to the
  // first), with a host over an empty one.
  for (const build of builds) {
    build.xdg = await makeDataFolder();
    build.host = await startHost({ dataDir: build.xdg, ...(build.binary ? { binary: build.binary } : {}) });
    build.emptyHost = await startHost(build.binary ? { binary: build.binary } : {});
    build.hostBeforeMiB = await rssMiB(build.host.pid);
    build.results = [];
    build.emptyBoots = [];
  }
  documentBytes = (await stat(join(builds[0].xdg, 'com.quillmark.trading', 'data', 'profiles', 'p0.json'))).size;
  const commands = await bootCommands(browser, builds[0].host.url);
  calls = commands.length;
  reads = commands.filter((c) => c.cmd === 'read_json').map((c) => c.args.key);
  const repeated = reads.filter((key, i) => reads.indexOf(key) !== i);
  // A document read twice fails the bench; its quick mode, which only proves the bench runs (the test
  // command's), says so and goes on.
  if (repeated.length && !quick) throw new Error(`documents read twice during the boot: ${[...new Set(repeated)]}`);
  if (repeated.length) console.log(`warning: documents read twice during the boot: ${[...new Set(repeated)]}`);
  for (let run = 0; run < runs; run += 1) {
    for (const build of run % 2 ? [...builds].reverse() : builds) {
      const { host } = build;
      const { targetId, sessionId, bootMs } = await boot(browser, host.url);
      const firstCallMs = await browser.evaluate(sessionId,
        "performance.getEntriesByType('resource').find((entry) => entry.name.includes('/_qm/'))?.startTime ?? NaN");
      const { usedSize } = await browser.send('Runtime.getHeapUsage', {}, sessionId);
      // What the page holds, garbage of the boot's parsing and drawing collected first: the JavaScript
      // heap, Blink's heap of the DOM, and what lives outside both (the reply texts the mirror keeps
      // are external strings, counted in the backing storage with array buffers).
      await browser.send('HeapProfiler.collectGarbage', {}, sessionId);
      const held = await browser.send('Runtime.getHeapUsage', {}, sessionId);
      const heldSize = held.usedSize + (held.embedderHeapUsedSize ?? 0) + (held.backingStorageSize ?? 0);
      if (heapSnapshotFile && run === 0 && build === builds[0]) await writeHeapSnapshot(browser, sessionId, heapSnapshotFile);
      const hostGrowthMiB = (await rssMiB(host.pid)) - build.hostBeforeMiB;
      const { page } = await host.post('/_qm/session', { agent: true, label: `bench-${run}` });
      const fetchArgs = { keys: reads, inFlight: READS_IN_FLIGHT, token: host.token, page };
      const fetchMs = await browser.evaluate(sessionId, `(${fetchAndParse})(${JSON.stringify(fetchArgs)})`);
      build.results.push({ bootMs, firstCallMs, fetchMs, heapRatio: usedSize / documentBytes, heldRatio: heldSize / documentBytes, hostGrowthMiB });
      await browser.send('Target.closeTarget', { targetId });
      const empty = await boot(browser, build.emptyHost.url);
      build.emptyBoots.push(empty.bootMs);
      await browser.send('Target.closeTarget', { targetId: empty.targetId });
    }
    floors.read.push(await readAndParse(builds[0].xdg, reads));
    floors.all.push(await readAndParse(builds[0].xdg, await everyKey(builds[0].xdg)));
  }
} finally {
  await browser.close();
  for (const build of builds) {
    await build.host?.stop();
    await build.emptyHost?.stop();
    if (build.xdg) await rm(build.xdg, { recursive: true, force: true });
  }
}
console.log(`profiles ${PROFILES} x trades ${TRADES} (the active one ${ACTIVE_TRADES}), ${runs} runs alternating${builds.length > 1 ? ' between the builds' : ''}; ` +
  `a boot of this build sends ${calls} bridge commands (${reads.length} read_json); ${loadLine()} at the end`);
console.log(`node read + JSON.parse of the ${reads.length} documents the boot reads: ${medianAndRange(floors.read, 1)}`);
console.log(`node read + JSON.parse of every document: ${medianAndRange(floors.all, 1)}`);
for (const { name, results, emptyBoots } of builds) {
  const boots = results.map((r) => r.bootMs);
  console.log(`${name}: boot ${medianAndRange(boots, 0)}`);
  console.log(`  boot of a data folder without profiles: ${medianAndRange(emptyBoots, 0)}`);
  console.log(`  of the boot: first bridge call after ${medianAndRange(results.map((r) => r.firstCallMs), 0)}`);
  console.log(`  the boot's reads fetched and parsed by the idle page: ${medianAndRange(results.map((r) => r.fetchMs), 0)}`);
  console.log(`  page heap / the active profile's document (${(documentBytes / 1024).toFixed(0)} KiB): ${medianAndRange(results.map((r) => r.heapRatio), 1, '×')}`);
  console.log(`  page memory held after a garbage collection (JavaScript and DOM heaps, reply texts) / the document: ${medianAndRange(results.map((r) => r.heldRatio), 1, '×')}`);
  console.log(`  host resident memory grown since before the first boot: ${medianAndRange(results.map((r) => r.hostGrowthMiB), 1, ' MiB')}`);
  // The page's own code and styles outweigh a small document: the memory goal is for a large one.
  if (ACTIVE_TRADES >= 10_000) reportGoal(`${name}: page memory held after the boot / the active profile's document of ${ACTIVE_TRADES} trades`, median(results.map((r) => r.heldRatio)), MEMORY_GOAL);
  const what = `boot of ${PROFILES} profiles × ${TRADES} trades${ACTIVE_TRADES === TRADES ? '' : ` (the active one ${ACTIVE_TRADES})`}`;
  console.log(`${name}: ${what} / node reading and parsing every document of the folder: ${(median(boots) / median(floors.all)).toFixed(2)}×`);
  reportGoal(`${name}: ${what} / a boot without profiles and node reading and parsing the documents the boot reads`, median(boots) / (median(emptyBoots) + median(floors.read)), GOAL);
}
