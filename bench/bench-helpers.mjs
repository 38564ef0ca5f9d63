// Helpers the node benchmarks share: the quick mode, the run count, a seeded random source, the
// summary line, the machine's load and the goal line.
import { createHash } from 'node:crypto';
import { loadavg } from 'node:os';

/**
 * Whether the bench runs in its quick mode (`--quick`, as bench/quick.mjs runs every bench in the
 * test command): one round at small sizes, which proves the bench still runs against the page and
 * host as they are now; its figures say nothing.
 */
export const quick = process.argv.includes('--quick');

/**
 * The variable through which bench/quick.mjs hands every bench the DevTools address of the one
 * Chromium they share (bench/devtools.mjs); the Playwright ones share it through the end-to-end
 * harness's own variable.
 */
export const DEVTOOLS_ENDPOINT_VARIABLE = 'QUILLMARK_BENCH_DEVTOOLS';

/** The variable with the process id of that Chromium, for a bench that reads its processor time. */
export const BROWSER_PID_VARIABLE = 'QUILLMARK_BENCH_BROWSER_PID';

/** `full`, or `small` in the quick mode. */
export const quickOr = (full, small) => (quick ? small : full);

/** The `--runs N` argument, or `fallback` (one run in the quick mode). */
export const runsArgument = (fallback) => Number(process.argv[process.argv.indexOf('--runs') + 1]) || quickOr(fallback, 1);

/**
 * The builds a benchmark alternates between: this tree's host ("this build") and, with
 * `--against PATH`, the host binary of another build (its web bundle is built in), named "against".
 */
export function buildsArgument() {
  const at = process.argv.indexOf('--against');
  const builds = [{ name: 'this build', binary: undefined }];
  if (at >= 0 && process.argv[at + 1]) builds.push({ name: 'against', binary: process.argv[at + 1] });
  return builds;
}

/** A small deterministic generator, so every run sees the same data. */
export function seededRandom(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/**
 * `count` synthetic trades over ten years from 4 January 2016, seeded by `seed`: each the answer
 * of `dress({ i, t, result, r, pick, random })`, with `t` its time in milliseconds, `result` one of
 * the four results and `r` its R multiple; `pick(list)` and `random()` draw further values.
 */
export function syntheticTrades(count, dress, seed = count) {
  const random = seededRandom(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const start = Date.UTC(2016, 0, 4);
  return Array.from({ length: count }, (_, i) => {
    const t = start + Math.floor((i * 3_650 * 86_400_000) / count);
    const result = pick(['Win', 'Win', 'Loss', 'Loss', 'Break even', 'Review']);
    const r = result === 'Win' ? 1 + Math.round(random() * 20) / 10 : result === 'Loss' ? -1 : 0;
    return dress({ i, t, result, r, pick, random });
  });
}

/** "median M ms, range A–B ms" of a list of milliseconds. */
export function medianAndRange(list, digits, unit = ' ms') {
  const sorted = [...list].sort((a, b) => a - b);
  const ms = (value) => value.toFixed(digits);
  return `median ${ms(sorted[Math.floor(sorted.length / 2)])}${unit}, range ${ms(sorted[0])}–${ms(sorted.at(-1))}${unit}`;
}

// A one-pixel PNG; each screenshot differs by a trailing comment so every file has its own hash.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPgPAAEDAQAIicLsAAAAAElFTkSuQmCC', 'base64');

/**
 * A screenshot file of trade `tradeId` in profile `profileId` for slot `section` (executed,
 * annotated_0, …), padded to `size` bytes when larger than the PNG: `{ bytes, path }`, the path
 * under the screenshots folder named by the content hash as the host names them.
 */
export function screenshotFile(profileId, tradeId, section, size = 0) {
  const tag = Buffer.from(`${tradeId}-${section}`);
  const bytes = Buffer.concat([PNG, tag, Buffer.alloc(Math.max(0, size - PNG.length - tag.length), 0x20)]);
  const name = `${section}-${createHash('sha256').update(bytes).digest('hex')}.png`;
  return { bytes, path: `${profileId}/${tradeId}/${name}` };
}

/** The machine's load averages over 1, 5 and 15 minutes, as "load 1.02 0.98 0.95". */
export const loadLine = () => `load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`;

/**
 * Prints whether `ratio` (a measurement over its floor) meets its goal of at most `goal` times, as
 * "goal: WHAT ≤ G×: measured R× — met" (or "— missed"); answers whether it was met.
 */
export function reportGoal(what, ratio, goal) {
  const met = ratio <= goal;
  console.log(`goal: ${what} ≤ ${goal}×: measured ${ratio.toFixed(2)}× — ${met ? 'met' : 'missed'}`);
  return met;
}

/** The median of a list of numbers. */
export const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/**
 * Times the chart's own paint in `page`: every animation-frame callback adds its time to
 * `window.benchPaint`; `window.benchFrame()` resolves after two frames.
 */
export const installPaintTimer = (page) => page.evaluate(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.benchPaint = 0;
  window.requestAnimationFrame = (cb) => raf((t) => {
    const started = performance.now();
    cb(t);
    window.benchPaint += performance.now() - started;
  });
  window.benchFrame = () => new Promise((resolve) => {
    raf(() => raf(resolve));
  });
});

/**
 * Watches the event loop of `page`: `window.benchPauseWatch()` starts a 0 ms timer that re-arms
 * itself and answers a function that stops it and answers its longest lateness in ms.
 */
export const installPauseWatch = (page) => page.evaluate(() => {
  window.benchPauseWatch = () => {
    let last = performance.now();
    let pause = 0;
    let ticking = true;
    const tick = () => {
      const at = performance.now();
      pause = Math.max(pause, at - last);
      last = at;
      if (ticking) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    return () => {
      ticking = false;
      return pause;
    };
  };
});

/**
 * Puts the bench chart into `page`: `window.benchCandles(count, start, { volume })` answers `count`
 * one-minute rows of a gentle wave from `start` (seconds), with a volume column when asked;
 * `window.benchMountCandles(rows)` mounts the reference chart on them in a fresh `#bench-host`,
 * 1200 px wide, and answers that element. Each mount names its own entry (the last candle's time
 * and one more millisecond each time), so it finds no drawings kept from another.
 */
export const installBenchChart = (page) => page.evaluate(() => {
  window.benchCandles = (count, start, { volume = false } = {}) => {
    const rows = [];
    let price = 1.1;
    for (let i = 0; i < count; i += 1) {
      const open = price;
      price += Math.sin(i / 13) * 0.0002;
      const row = [(start + i * 60) * 1000, open, Math.max(open, price) + 0.0001, Math.min(open, price) - 0.0001, price];
      if (volume) row.push(10 + (i % 7));
      rows.push(row);
    }
    return rows;
  };
  window.benchMountCandles = (rows) => {
    document.getElementById('bench-host')?.remove();
    const host = document.createElement('div');
    host.id = 'bench-host';
    host.style.cssText = 'position:fixed;left:0;top:0;width:1200px;background:#fff;z-index:9999';
    document.body.append(host);
    window.benchMounts = (window.benchMounts ?? 0) + 1;
    window.qm.chartTools.mountReferenceChart(host, rows, rows.at(-1)[0] + window.benchMounts, 'EURUSD');
    return host;
  };
});

/**
 * Runs `run()` over `builds` (each with the `host` and `data` it started): a failure is printed
 * with each host's last output and fails the process; the browser and every host stop and
 * their data folders go either way.
 */
export async function endBuildsRun(run, browser, builds) {
  try {
    await run();
  } catch (error) {
    console.error(error, builds.map((b) => b.host?.stderr().slice(-2000)));
    process.exitCode = 1;
  } finally {
    await browser.close();
    for (const build of builds) {
      await build.host?.stop();
      await build.data?.remove();
    }
  }
}

/**
 * Runs `run(page)` on a page of a fresh host (with `env`) in headless Chromium, 1400 × 900 with
 * the paint timer and the bench chart installed; closes both afterwards.
 */
export async function withBenchPage(run, { env = {} } = {}) {
  const { launchBrowser, openAppPage, startHost } = await import('../tests/e2e/harness.mjs');
  const host = await startHost({ env });
  const browser = await launchBrowser();
  try {
    const page = await openAppPage(browser, host);
    await page.setViewportSize({ width: 1400, height: 900 });
    await installPaintTimer(page);
    await installBenchChart(page);
    await run(page);
  } finally {
    await browser.close();
    await host.stop();
  }
}

/**
 * Profiles `work()` in `page` (a Playwright page of `browser`, or a page of bench/devtools.mjs)
 * with the DevTools CPU profiler, writes the profile to `file` (open it in the Performance panel)
 * and answers the `count` functions with the most own time, as "ms  name  file:line".
 */
export async function cpuProfileOf(browser, page, work, file, count = 15) {
  const { writeFile } = await import('node:fs/promises');
  // A page of bench/devtools.mjs takes DevTools commands itself; a Playwright page through a session.
  const cdp = page.send ? page : await browser.context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  await work();
  const { profile } = await cdp.send('Profiler.stop');
  await writeFile(file, JSON.stringify(profile));
  return heaviestFunctions(profile, count);
}

/** The functions of a CPU profile with the most own time, as "ms  name  file:line". */
export function heaviestFunctions(profile, count) {
  const interval = new Map();
  profile.samples.forEach((id, i) => interval.set(id, (interval.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)));
  const own = new Map();
  for (const node of profile.nodes) {
    const { functionName, url, lineNumber } = node.callFrame;
    const key = `${functionName || '(anonymous)'}  ${url.split('/').pop()}:${lineNumber + 1}`;
    own.set(key, (own.get(key) ?? 0) + (interval.get(node.id) ?? 0) / 1000);
  }
  return [...own].sort((a, b) => b[1] - a[1]).slice(0, count).map(([key, ms]) => `${ms.toFixed(1).padStart(8)} ms  ${key}`);
}
