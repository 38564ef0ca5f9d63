// The pending-request journal with large requests: one AI request with 20 screenshots of 3 MB
// against the same request without images, once with screenshots stored with a trade of the
// profile (the trade analysis of saved trades) and once with screenshots not stored yet. While the request is journaled, sent and answered,
// it measures the longest pause of the page's event loop (a 0 ms timer's lateness) and the
// longest round trip of a small store command from another client (the host's command queue).
// Each round also watches both for a while with no request at all: on a shared machine that
// floor (other processes holding the cores) is part of every figure above it.
// Runs the host against the account fake and a keyring of its own. Chromium is driven over the
// DevTools protocol with no domain enabled (bench/devtools.mjs): with the network domain on, the
// inspector copies every 60 MB body, which is no cost of the app's. With `--against PATH` the
// rounds alternate between this build and the host binary of another build. Each build's page is
// brought to the front before it is measured: a page behind the other is hidden, and its timers
// are held back to one a second. A request that has not answered within two minutes ends the run
// with the hosts' last words rather than waiting for ever. With `--profile DIR` every request of
// this build runs under the page's CPU profiler: the profiles go to DIR (open one in the
// Performance panel) and the functions with the most own time are printed.
//
//   node --experimental-websocket bench/ai-journal.mjs [--runs 3] [--against PATH] [--profile DIR]
//   (after a default build)
import { buildsArgument, endBuildsRun, heaviestFunctions, installPauseWatch, medianAndRange, quick, quickOr, runsArgument } from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';
import { startAccountFake } from '../tests/fakes/account-fake-process.mjs';
import { startHost } from '../tests/e2e/harness.mjs';
import { startKeyring } from '../tests/e2e/keyring.mjs';
import { journalEntry, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import { mkdir, writeFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import { join } from 'node:path';

const runs = runsArgument(3);
const builds = buildsArgument();
const profileDir = process.argv.includes('--profile') ? process.argv[process.argv.indexOf('--profile') + 1] : null;
// The quick mode, whose figures say nothing, watches no idle time and sends one probe a request.
const IDLE_MS = quickOr(3_000, 0);
const REQUEST_LIMIT_MS = 120_000;
if (profileDir) await mkdir(profileDir, { recursive: true });
const keyring = await startKeyring();
await keyring.save('bench-token');
// The fake ends by itself after its life (300 s unless told): a run of several rounds of both
// builds takes longer, and every request after that end failed or waited.
const fake = await startAccountFake({ lifeSeconds: 24 * 3600 });
await fake.answer('/api/desktop/me', { status: 200, body: JSON.stringify({ id: 'u1', email: 'b@example.com', acquisitionSurvey: { required: false } }) });
await fake.answer('/api/me/ai-credits', { status: 200, body: JSON.stringify({ remaining: 100, limit: 100 }) });
await fake.answer('/api/me/ai/respond', { status: 200, body: JSON.stringify({ status: 'completed', text: 'ok', credits: 1 }) });
// The quick mode sends 2 screenshots of 50 kB.
const IMAGES = quickOr(20, 2);
const IMAGE_BYTES = quickOr(2_250_000, 50_000);
const storedTrade = {
  id: 't1', date: '2026-01-05', pair: 'EURUSD',
  charts: Object.fromEntries(Array.from({ length: IMAGES }, (_, i) => [`s${i}`, { img: `file:p1/t1/s${i}.png` }])),
};
for (const build of builds) {
  build.data = await seededDataDir({
    'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1', aiCreditConfirmByAccount: { u1: { firstSuccessful: true, dontShowAgain: true } } },
    'data/profiles/p1.json': { trades: [storedTrade] },
  });
  // Each stored screenshot is 2,250,000 bytes of its own (3,000,000 characters of base64).
  await mkdir(join(build.data.app, 'screenshots', 'p1', 't1'), { recursive: true });
  for (let i = 0; i < IMAGES; i += 1) await writeFile(join(build.data.app, 'screenshots', 'p1', 't1', `s${i}.png`), Buffer.alloc(IMAGE_BYTES, i + 1));
  build.host = await startHost({ binary: build.binary, dataDir: build.data.xdg, env: { ...fake.env, DBUS_SESSION_BUS_ADDRESS: keyring.bus } });
}
const browser = await launchDevtoolsBrowser();

// Rejects once `ms` have passed without `promise` settling; its errors, too, name `what`.
async function within(promise, ms, what) {
  const timeout = new AbortController();
  const late = sleep(ms, null, { signal: timeout.signal }).then(() => {
    throw new Error(`${what} did not answer within ${ms / 1000} s`);
  });
  try {
    return await Promise.race([promise, late]);
  } catch (error) {
    throw new Error(`${what}: ${error.message}`, { cause: error });
  } finally {
    timeout.abort();
    late.catch(() => {});
  }
}

// One request of `shots` ("none", "stored" or "unsaved" screenshots), or with "idle" no request
// for IDLE_MS: the page's longest timer lateness and the host's longest small-command round trip
// meanwhile, and how long the request took.
async function measure(build, shots, run) {
  const { host, page } = build;
  await page.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'visible');
  let probing = true;
  let queueMax = 0;
  let refused = 0;
  const probe = (async () => {
    do {
      const started = performance.now();
      // A round trip the host gave up on (a loaded machine) still counts for its time.
      await host.call('read_json', { key: 'bench_missing' }).catch(() => { refused += 1; });
      queueMax = Math.max(queueMax, performance.now() - started);
    } while (probing && !quick);
  })();
  const request = () => page.evaluate(async ({ shots, run, count, idleMs, base64Chars }) => {
    // Each unsaved image its own (a request names every screenshot once), as large as a stored one in base64.
    const unsaved = (i) => ({ type: 'image', source: { media_type: 'image/png', data: `${'A'.repeat(base64Chars - 12)}${String(run).padStart(6, '0')}${String(i).padStart(6, '0')}` } });
    // The page shows stored screenshots by their addresses: their bytes are read for the request.
    const stored = shots !== 'stored' ? [] : await Promise.all(Object.values(window.qm.profiles.profileState.trades[0].charts)
      .map(async ({ img }) => ({ type: 'image', source: { media_type: 'image/png', data: (await window.qm.lib.imageBase64(img)).data } })));
    const images = { none: [], stored, unsaved: Array.from({ length: count }, (_, i) => unsaved(i)) }[shots];
    const messages = [{ role: 'user', content: [{ type: 'text', text: `Bench run ${run} with ${shots} images.` }, ...(images ?? [])] }];
    // The main window's recovery pass holds the one AI request while it runs.
    while (window.qm.ai.aiRequestBusy()) await new Promise((resolve) => { setTimeout(resolve, 20); });
    const stopWatch = window.benchPauseWatch();
    const started = performance.now();
    if (shots === 'idle') {
      await new Promise((resolve) => { setTimeout(resolve, idleMs); });
      return { pause: stopWatch(), took: performance.now() - started };
    }
    const result = await window.qm.ai.callAI(messages, { tradeAnalysis: true, recoveryKey: `bench-${run}-${shots}` });
    const took = performance.now() - started;
    await window.qm.ai.acknowledgeAiAnswer(result);
    const pause = stopWatch();
    return { pause, took };
  }, { shots, run, count: IMAGES, idleMs: IDLE_MS, base64Chars: Math.ceil(IMAGE_BYTES / 3) * 4 });
  const what = `${build.name}'s request with ${shots} images (round ${run + 1})`;
  let page_;
  try {
    if (profileDir && build === builds[0] && shots !== 'idle') {
      const { value, profile } = await within(page.cpuProfile(request), REQUEST_LIMIT_MS, what);
      const file = join(profileDir, `ai-journal-${shots}-${run + 1}.cpuprofile`);
      await writeFile(file, JSON.stringify(profile));
      console.log(`CPU profile of ${what} in ${file}; most own time:\n${heaviestFunctions(profile, 8).map((line) => `  ${line}`).join('\n')}`);
      page_ = value;
    } else {
      page_ = await within(request(), REQUEST_LIMIT_MS, what);
    }
  } finally {
    probing = false;
    await probe;
  }
  return { ...page_, queueMax, refused };
}

await endBuildsRun(async () => {
  for (const build of builds) {
    build.page = await openDevtoolsAppPage(browser, build.host.url);
    await build.page.waitForFunction((count) => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1'
      && Object.values(window.qm.profiles.profileState.trades[0]?.charts ?? {}).filter(({ img }) => window.qm.lib.storedImagePathOfUrl(img) !== null).length === count, IMAGES);
    await installPauseWatch(build.page);
    build.samples = { idle: [], none: [], stored: [], unsaved: [] };
  }
  for (let run = 0; run < runs; run += 1) {
    const order = run % 2 ? [...builds].reverse() : builds;
    for (const build of order) {
      for (const shots of Object.keys(build.samples)) build.samples[shots].push(await measure(build, shots, run));
    }
  }
  console.log(`${runs} rounds per build, alternating`);
  for (const build of builds) {
    for (const [shots, samples] of Object.entries(build.samples)) {
      const line = (name) => medianAndRange(samples.map((s) => s[name]), 1);
      const refusedProbes = samples.reduce((sum, s) => sum + s.refused, 0);
      const label = { idle: `no request (${IDLE_MS / 1000} s)`, none: 'no images' }[shots] ?? `${IMAGES} ${shots} images`;
      const took = shots === 'idle' ? '' : `; request ${line('took')}`;
      console.log(`${build.name}, ${label}: page pause ${line('pause')}; command queue ${line('queueMax')} (${refusedProbes} probe(s) refused)${took}`);
    }
  }
}, browser, builds);
fake.stop();
keyring.stop();
