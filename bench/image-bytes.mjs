// Benchmark (run by hand): twenty 3 MB screenshots stored by a trade save and read back as the page
// reads a stored image, in headless Chromium against the real host (browser mode). The store is the
// page's own save path (chartImagesToFilesForSave: each image's bytes sent with save_image_bytes, four
// in flight), from the images as a paste leaves them in the trade: held as Blobs (holdImage), or as
// data URLs in a build that held them so (`--against` an older one); the read is the page fetching
// every image from its address (/_qm/image/<path>, the
// browser's own connections and the image cookie, as an <img> does) into its bytes. Every round stores
// images of its own, so each one is really written and none is read from the browser's cache.
// Prints the wall time of the store and of the read, the host's processor time in each, and the
// longest pause of the page's event loop (a 0 ms timer's lateness) over both, median and range. Chromium is driven over the DevTools
// protocol with no domain enabled (bench/devtools.mjs): with the network domain on, the inspector
// copies every body, which is no cost of the app's. With `--against PATH` the rounds alternate
// between this build and the host binary of another build.
//
// The floor, in every round beside the page's and alternating with it (which goes first changes
// from round to round): node copying the same number of files of the same size into a fresh folder
// with each file and the folder flushed (`cp` and `sync`), and reading them back (`cat`). Goals: the
// page's store within 2× the copy, its read within 3× the read. Beside it, the copy with the flushes
// the host makes so a crash loses nothing (a temporary file flushed, renamed, its folder flushed,
// one image after another), which shows how much of the store is the durability it owes; and the
// browser fetching the same files from a plain loopback server (node's) into a bare page, which
// shows how much of the read is the browser's own fetch path.
//
//   node --experimental-websocket bench/image-bytes.mjs [--runs 5] [--against PATH]
//   (after a default build)
import { randomBytes } from 'node:crypto';
import { copyFile, mkdir, mkdtemp, open, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { journalEntry, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import {
  buildsArgument, endBuildsRun, installPauseWatch, loadLine, median, medianAndRange, quickOr, reportGoal, runsArgument,
} from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage, openDevtoolsPage } from './devtools.mjs';

const runs = runsArgument(5);
const builds = buildsArgument();
// The quick mode stores 2 images of 100 KiB.
const IMAGES = quickOr(20, 2);
const IMAGE_BYTES = quickOr(3 * 1024, 100) * 1024;

for (const build of builds) {
  build.data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  build.host = await startHost({ binary: build.binary, dataDir: build.data.xdg });
}
const browser = await launchDevtoolsBrowser();

const STORE_GOAL = 2;
const READ_GOAL = 3;

// The floor's source files, written once.
const floorDir = await mkdtemp(join(tmpdir(), 'quillmark-bench-images-'));
const sources = [];
for (let i = 0; i < IMAGES; i += 1) {
  sources.push(join(floorDir, `source-${i}.png`));
  await writeFile(sources.at(-1), randomBytes(IMAGE_BYTES));
}

const flush = async (path, flags) => {
  const handle = await open(path, flags);
  await handle.sync();
  await handle.close();
};

// One round of the floor: the files copied into a fresh folder, each and the folder flushed, then read.
async function floorRound(run) {
  const target = join(floorDir, `copy-${run}`);
  let started = performance.now();
  await mkdir(target);
  await Promise.all(sources.map(async (source, i) => {
    await copyFile(source, join(target, `${i}.png`));
    await flush(join(target, `${i}.png`), 'r+');
  }));
  await flush(target, 'r');
  const storeMs = performance.now() - started;
  started = performance.now();
  await Promise.all(sources.map((_, i) => readFile(join(target, `${i}.png`))));
  const readMs = performance.now() - started;
  return { storeMs, readMs, durableMs: await durableRound(run), plainReadMs: await plainRead(run) };
}

// The same copies with the flushes the host needs to lose nothing in a crash, in its order: one
// file at a time, each written under a temporary name, flushed, renamed to its own name and its
// folder flushed (the document that names it may be written right after).
async function durableRound(run) {
  const target = join(floorDir, `durable-${run}`);
  const started = performance.now();
  await mkdir(target);
  for (const [i, source] of sources.entries()) {
    await copyFile(source, join(target, `${i}.tmp`));
    await flush(join(target, `${i}.tmp`), 'r+');
    await rename(join(target, `${i}.tmp`), join(target, `${i}.png`));
    await flush(target, 'r');
  }
  return performance.now() - started;
}

// A plain loopback server of the floor's files (node's own, one read of each file a request), and a
// bare page of the same browser on it: the same fetches with nothing of the app's, to tell the
// browser's own fetch path from the host's.
const plainServer = createServer((request, answer) => {
  if (request.url === '/') {
    answer.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>plain</title>');
    return;
  }
  readFile(join(floorDir, decodeURIComponent(request.url.slice(1)))).then((bytes) => {
    answer.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': bytes.length, 'Cache-Control': 'private, max-age=31536000, immutable' });
    answer.end(bytes);
  }, () => answer.writeHead(404).end());
});
await new Promise((resolve) => { plainServer.listen(0, '127.0.0.1', resolve); });
const plainPage = await openDevtoolsPage(browser, `http://127.0.0.1:${plainServer.address().port}/`);
await plainPage.waitForFunction(() => document.readyState === 'complete');

// The bare page fetching the files of floor round `run` into their bytes, as the app's read does.
const plainRead = async (run) => {
  await plainPage.bringToFront();
  return plainPage.evaluate(async ({ run, images }) => {
    const started = performance.now();
    await Promise.all(Array.from({ length: images }, async (_, i) => {
      const answer = await fetch(`/copy-${run}/${i}.png`);
      if (!answer.ok) throw new Error(`${i}: ${answer.status}`);
      return new Uint8Array(await answer.arrayBuffer());
    }));
    return performance.now() - started;
  }, { run, images: IMAGES });
};

// The host's processor time so far (user and system) in ms, from its clock ticks (100 a second).
const cpuMs = (pid) => readFile(`/proc/${pid}/stat`, 'utf8').then((text) => {
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
});

// Runs `step` in the page and answers what it answered with the host's processor time over it.
async function withHostCpu(build, step) {
  const before = await cpuMs(build.host.pid);
  const answer = await step();
  return { ...answer, hostCpuMs: (await cpuMs(build.host.pid)) - before };
}

// One round in the page: the images stored by the page's save, then read from their addresses.
async function round(build, run) {
  const { page } = build;
  // The page on show: a hidden one's timers and fetches are held back, which the app would be blamed for.
  await page.bringToFront();
  await page.evaluate(({ images, size }) => {
    const { holdImage } = window.qm.lib;
    // Incompressible images, made and put where a paste leaves them before the clock starts.
    const sources = [];
    const urls = [];
    for (let i = 0; i < images; i += 1) {
      const bytes = new Uint8Array(size);
      for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      sources.push(bytes);
      if (holdImage) {
        urls.push(holdImage(new Blob([bytes], { type: 'image/png' })));
        continue;
      }
      let binary = '';
      for (let at = 0; at < size; at += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
      urls.push(`data:image/png;base64,${btoa(binary)}`);
    }
    // The longest lateness of a 0 ms timer while the round runs.
    window.benchRound = { sources, urls, stopWatch: window.benchPauseWatch() };
  }, { images: IMAGES, size: IMAGE_BYTES });
  const stored = await withHostCpu(build, () => page.evaluate(async (run) => {
    const { urls } = window.benchRound;
    const trades = [{ id: `r${run}`, charts: { annotated: { imgs: urls, note: '' } } }];
    const started = performance.now();
    window.benchRound.paths = (await window.qm.profiles.qmStore.chartImagesToFilesForSave('p1', trades))[0].charts.annotated.persistedPaths;
    return { ms: performance.now() - started };
  }, run));
  const read = await withHostCpu(build, () => page.evaluate(async () => {
    const loaded = [{ id: 'x', charts: { annotated: { imgs: window.benchRound.paths.map((p) => `file:${p}`), note: '' } } }];
    const started = performance.now();
    const addresses = (await window.qm.profiles.qmStore.chartImagesFromFilesForLoad(loaded))[0].charts.annotated.imgs;
    window.benchRound.back = await Promise.all(addresses.map(async (address) => {
      const answer = await fetch(address);
      if (!answer.ok) throw new Error(`${address}: ${answer.status}`);
      return new Uint8Array(await answer.arrayBuffer());
    }));
    return { ms: performance.now() - started };
  }));
  const pause = await page.evaluate(() => {
    const { sources, urls, back, stopWatch } = window.benchRound;
    const longest = stopWatch();
    // Checked outside the clock: each image came back whole, byte for byte.
    const same = (bytes, source) => bytes.length === source.length && bytes.every((byte, at) => byte === source[at]);
    if (back.some((bytes, i) => !same(bytes, sources[i]))) throw new Error('images came back changed');
    if (window.qm.lib.releaseHeldImage) urls.forEach(window.qm.lib.releaseHeldImage);
    window.benchRound = null;
    return longest;
  });
  return { storeMs: stored.ms, storeHostCpuMs: stored.hostCpuMs, readMs: read.ms, readHostCpuMs: read.hostCpuMs, pause };
}

await endBuildsRun(async () => {
  const rounds = [];
  const floor = [];
  for (const build of builds) {
    build.page = await openDevtoolsAppPage(browser, build.host.url);
    await build.page.waitForFunction(() => window.__quillmarkStartupComplete === true);
    await installPauseWatch(build.page);
    rounds.push({ build, samples: [] });
  }
  for (let run = 0; run < runs; run += 1) {
    const pageRounds = async () => {
      for (const entry of run % 2 ? [...rounds].reverse() : rounds) entry.samples.push(await round(entry.build, run));
    };
    // The page and the floor take turns going first.
    if (run % 2) {
      floor.push(await floorRound(run));
      await pageRounds();
    } else {
      await pageRounds();
      floor.push(await floorRound(run));
    }
  }
  console.log(`${IMAGES} images of ${IMAGE_BYTES / 1024 / 1024} MiB, ${runs} rounds each, alternating; ${loadLine()} at the end`);
  const floorOf = (name) => median(floor.map((s) => s[name]));
  console.log(`floor: cp + sync ${medianAndRange(floor.map((s) => s.storeMs), 0)}; cat ${medianAndRange(floor.map((s) => s.readMs), 0)}; ` +
    `cp with the host's flushes, one at a time ${medianAndRange(floor.map((s) => s.durableMs), 0)}; ` +
    `the browser fetching them from a plain loopback server ${medianAndRange(floor.map((s) => s.plainReadMs), 0)}`);
  for (const { build, samples } of rounds) {
    const line = (name) => medianAndRange(samples.map((s) => s[name]), 0);
    console.log(`${build.name}: store ${line('storeMs')} (host processor time ${line('storeHostCpuMs')}); ` +
      `read ${line('readMs')} (host processor time ${line('readHostCpuMs')}); longest page pause ${line('pause')}`);
    reportGoal(`${build.name}: storing ${IMAGES} screenshots into a trade / cp + sync`, median(samples.map((s) => s.storeMs)) / floorOf('storeMs'), STORE_GOAL);
    console.log(`${build.name}: store / cp with the host's flushes, one at a time: ` +
      `${(median(samples.map((s) => s.storeMs)) / floorOf('durableMs')).toFixed(2)}×`);
    console.log(`${build.name}: read / the browser's fetch from a plain loopback server: ` +
      `${(median(samples.map((s) => s.readMs)) / floorOf('plainReadMs')).toFixed(2)}×`);
    reportGoal(`${build.name}: reading them back by address / cat`, median(samples.map((s) => s.readMs)) / floorOf('readMs'), READ_GOAL);
  }
}, browser, builds);
plainServer.close();
await rm(floorDir, { recursive: true, force: true });
