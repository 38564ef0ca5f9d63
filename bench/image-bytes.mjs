// Benchmark (run by hand): twenty 3 MB screenshots stored by a trade save and read back by a load,
// in headless Chromium against the real host (browser mode), images as bytes (the page's own
// path: save_image_bytes / read_image_bytes) against images as base64 inside JSON (save_image /
// read_image_as_base64, four in flight as the page asked them). Rounds alternate between the
// two forms in one run; every round stores images of its own, so each one is really written.
// Prints, per form, the wall time of the store and of the read and the longest pause of the
// page's event loop (a 0 ms timer's lateness) over both, median and range. The bytes form runs
// the page's whole save and load path (its deep copy of the trades included); the base64 form
// calls the commands alone, so it is the lighter of the two on the page. Chromium is driven over
// the DevTools protocol with no domain enabled (bench/devtools.mjs): with the network domain on,
// the inspector copies every body, which is no cost of the app's. With `--against PATH` the
// rounds alternate between this build and the host binary of another build.
//
// The floor, in every round beside the page's: node copying the same number of files of the same
// size into a fresh folder with each file and the folder flushed (`cp` and `sync`), and reading them
// back (`cat`). Goals: the page's store within 2× the copy, its read within 3× the read.
//
//   node --experimental-websocket bench/image-bytes.mjs [--runs 5] [--against PATH]
//   (after a default build)
import { randomBytes } from 'node:crypto';
import { copyFile, mkdir, mkdtemp, open, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { journalEntry, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import {
  buildsArgument, endBuildsRun, installPauseWatch, loadLine, median, medianAndRange, reportGoal, runsArgument,
} from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';

const runs = runsArgument(5);
const builds = buildsArgument();
const IMAGES = 20;
const IMAGE_BYTES = 3 * 1024 * 1024;

for (const build of builds) {
  build.data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  build.host = await startHost({ binary: build.binary, dataDir: build.data.xdg });
}
const browser = await launchDevtoolsBrowser();

const FORMS = ['bytes', 'base64'];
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
  return { storeMs, readMs: performance.now() - started };
}

// One round of `form` ("bytes" or "base64") in the page.
function round(page, form, run) {
  return page.evaluate(async ({ form, run, images, size }) => {
    const bridge = window.quillmarkBridge;
    const store = window.qm.profiles.qmStore;
    // Incompressible images, made before the clock starts.
    const urls = [];
    for (let i = 0; i < images; i += 1) {
      const bytes = new Uint8Array(size);
      for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      let binary = '';
      for (let at = 0; at < size; at += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
      urls.push(`data:image/png;base64,${btoa(binary)}`);
    }
    const trades = [{ id: `${form}${run}`, charts: { annotated: { imgs: urls, note: '' } } }];
    // The longest lateness of a 0 ms timer while the round runs.
    const stopWatch = window.benchPauseWatch();
    // Four requests in flight, the way the page asked for images as base64.
    const inFlight = async (jobs, request) => {
      const out = new Array(jobs.length);
      let next = 0;
      await Promise.all(Array.from({ length: 4 }, async () => {
        while (next < jobs.length) {
          const i = next++;
          out[i] = await request(jobs[i], i);
        }
      }));
      return out;
    };
    let started = performance.now();
    let paths;
    if (form === 'bytes') {
      paths = (await store.chartImagesToFilesForSave('p1', trades))[0].charts.annotated.persistedPaths;
    } else {
      paths = await inFlight(urls, (image, i) => bridge.invoke('save_image',
        { profileId: 'p1', tradeId: `${form}${run}`, sectionKey: `annotated_${i}`, base64DataUrl: image }));
    }
    const storeMs = performance.now() - started;
    started = performance.now();
    let back;
    if (form === 'bytes') {
      const loaded = [{ id: 'x', charts: { annotated: { imgs: paths.map((p) => `file:${p}`), note: '' } } }];
      back = (await store.chartImagesFromFilesForLoad(loaded, true))[0].charts.annotated.imgs;
    } else {
      back = await inFlight(paths, (relPath) => bridge.invoke('read_image_as_base64', { relPath }));
    }
    const readMs = performance.now() - started;
    const pause = stopWatch();
    if (back.some((url, i) => url !== urls[i])) throw new Error(`${form}: images came back changed`);
    return { storeMs, readMs, pause };
  }, { form, run, images: IMAGES, size: IMAGE_BYTES });
}

await endBuildsRun(async () => {
  const rounds = [];
  const floor = [];
  for (const build of builds) {
    build.page = await openDevtoolsAppPage(browser, build.host.url);
    await build.page.waitForFunction(() => window.__quillmarkStartupComplete === true);
    await installPauseWatch(build.page);
    for (const form of FORMS) rounds.push({ build, form, samples: [] });
  }
  for (let run = 0; run < runs; run += 1) {
    for (const entry of run % 2 ? [...rounds].reverse() : rounds) entry.samples.push(await round(entry.build.page, entry.form, run));
    floor.push(await floorRound(run));
  }
  console.log(`${IMAGES} images of ${IMAGE_BYTES / 1024 / 1024} MiB, ${runs} rounds each, alternating; ${loadLine()} at the end`);
  const floorOf = (name) => median(floor.map((s) => s[name]));
  console.log(`floor: cp + sync ${medianAndRange(floor.map((s) => s.storeMs), 0)}; cat ${medianAndRange(floor.map((s) => s.readMs), 0)}`);
  for (const { build, form, samples } of rounds) {
    const line = (name) => medianAndRange(samples.map((s) => s[name]), 0);
    console.log(`${build.name}, ${form}: store ${line('storeMs')}; read ${line('readMs')}; longest page pause ${line('pause')}`);
    if (form !== 'bytes') continue;
    reportGoal(`${build.name}: storing ${IMAGES} screenshots into a trade / cp + sync`, median(samples.map((s) => s.storeMs)) / floorOf('storeMs'), STORE_GOAL);
    reportGoal(`${build.name}: reading them back / cat`, median(samples.map((s) => s.readMs)) / floorOf('readMs'), READ_GOAL);
  }
}, browser, builds);
await rm(floorDir, { recursive: true, force: true });
