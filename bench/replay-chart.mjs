// Benchmark (run by hand, after a default build): the backtest replay chart in headless Chromium
// through the real page and its bundled chart library.
//
//  1. One replay step on the 1-minute chart (step + the chart's paint) with a year of one-minute
//     candles loaded against the same step with 10,000 loaded, alternating, in one run.
//  2. Loading a year of one market into the chart (command, transfer, reading, filtering, views,
//     first paint) against the command alone for the same range, alternating, for the bytes form
//     the chart reads (`read_dukascopy_m1_bytes` into typed arrays) and the JSON form it read
//     before; the year is downloaded from the feed fake first.
//
// Chromium is driven over the DevTools protocol with no domain enabled (bench/devtools.mjs): with
// the network domain on, it keeps a copy of every reply body, which overstates a year's transfer.
// It runs with V8's optimising compiler on, as a trader's browser does (the tests' --no-opt is
// theirs alone). The load prints its goal (the chart at most 1.3× the bytes command alone), met
// or missed, with the machine's load before and after its rounds.
//
// With `--before BINARY` (a host built from another commit, say main's) the load is measured on
// both builds, alternating, each in a page of its own; `--load-only` leaves out the steps. The
// chart load goes through the page's own loader where it has one (`readReplayBars`), else the way
// the page read candles before it (read into columns, then usable bars); where the page makes the
// chart while the bars are read (`readWithSurface`), so does the load here.
//
// With `--trace FILE` one more command alone and chart load of this build are traced with DevTools
// (written to FILE, for the Performance panel) and the page's main-thread time between the load's
// marks is printed by kind: receiving the reply, script (the chart's canvas drawing included),
// canvases handed to the compositor, style/layout/paint/commit, garbage collection, idle.
//
//   node --experimental-websocket bench/replay-chart.mjs [--runs N] [--load-only] [--before BINARY] [--trace FILE]

import { writeFile } from 'node:fs/promises';

import { startFeedFake } from '../tests/fakes/feed-fake-process.mjs';
import { startHost } from '../tests/e2e/harness.mjs';
import { installPaintTimer, loadLine, median, medianAndRange, quick, quickOr, reportGoal, runsArgument } from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';
import { mainThreadBreakdown, traceOf } from './trace-breakdown.mjs';

const runs = runsArgument(7);
// The goal of a year into the chart, over the command that reads it alone.
const YEAR_GOAL = 1.3;
const loadOnly = process.argv.includes('--load-only');
const beforeBinary = process.argv.includes('--before') ? process.argv[process.argv.indexOf('--before') + 1] : null;
const traceFile = process.argv.includes('--trace') ? process.argv[process.argv.indexOf('--trace') + 1] : null;
const STEPS = quickOr(60, 5);
// The quick mode loads a week, and steps over 20,000 bars against 2,000.
const [STEP_BARS, SMALL_BARS] = quickOr([372_000, 10_000], [20_000, 2_000]);
const LAST_DAY = quickOr('2023-12-31', '2023-01-08');
const YEAR_FROM = Date.UTC(2023, 0, 2);
const YEAR_TO = Date.parse(`${LAST_DAY}T23:59:59Z`);

const feed = await startFeedFake({ lifeSeconds: 1800 });
const builds = [{ name: 'this build', host: await startHost({ env: feed.env }) }];
if (beforeBinary) builds.unshift({ name: 'before', host: await startHost({ env: feed.env, binary: beforeBinary }) });
// A browser of its own for each build: a page in a tab behind another gets no animation frames.
for (const build of builds) build.browser = await launchDevtoolsBrowser();

// The page times the chart's own paint: every animation-frame callback is measured.
async function openBenchPage({ browser, host }) {
  const page = await openDevtoolsAppPage(browser, host.url);
  await page.setViewportSize({ width: 1400, height: 900 });
  await installPaintTimer(page);
  await page.evaluate(() => {
    // Markets and replay: their own door in this build, the backtest's in builds before it (--before).
    window.benchReplay = () => window.qm.markets ?? window.qm.backtest;
    window.benchHost = () => {
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:700px;background:#fff;z-index:9999';
      document.body.append(host);
      return host;
    };
    // `mounted`: a host and the surface already made in it (made while the bars were read).
    window.benchChart = (bars, { host = window.benchHost(), surface = window.benchReplay().mountChartSurface(host) } = {}) => {
      const { createReplayChart } = window.benchReplay();
      const replay = createReplayChart({ symbol: 'EURUSD', bars, timeframe: '1m', series: surface.series, viewport: surface.viewport });
      return { replay, surface, remove: () => { surface.remove(); host.remove(); } };
    };
    // Source bars as the chart takes them: packed (PackedBars) where the page has them, else the
    // [ms, o, h, l, c] lists an older build took.
    window.benchBars = (count) => {
      const { PackedBars } = window.qm.markets ?? window.qm.backtest;
      const bars = PackedBars ? new PackedBars(count) : [];
      const push = PackedBars ? (...bar) => bars.push(...bar) : (...bar) => bars.push(bar);
      let price = 1.1;
      let t = Date.UTC(2023, 0, 2);
      while (bars.length < count) {
        const day = new Date(t).getUTCDay();
        if (day !== 0 && day !== 6) {
          const open = price;
          price += Math.sin(bars.length / 13) * 0.0002;
          push(t, open, Math.max(open, price) + 0.0001, Math.min(open, price) - 0.0001, price);
        }
        t += 60_000;
      }
      return bars;
    };
  });
  return page;
}

try {
  for (const build of builds) build.page = await openBenchPage(build);
  const { page } = builds.at(-1);

  // 1. One step with a year loaded against one with 10,000 loaded.
  const year = await page.evaluate((count) => window.benchBars(count).length, STEP_BARS);
  const steps = { year: [], small: [] };
  for (let run = 0; run < (loadOnly ? 0 : runs); run += 1) {
    for (const [name, count] of (run % 2 ? [['small', SMALL_BARS], ['year', year]] : [['year', year], ['small', SMALL_BARS]])) {
      const times = await page.evaluate(async ({ count, steps }) => {
        const chart = window.benchChart(window.benchBars(count));
        chart.replay.applySourceCursor(count - steps - 2000);
        chart.replay.showPresent();
        await window.benchFrame();
        const out = [];
        for (let i = 0; i < steps; i += 1) {
          window.benchPaint = 0;
          const started = performance.now();
          chart.replay.step('1m');
          const sync = performance.now() - started;
          await window.benchFrame();
          out.push(sync + window.benchPaint);
        }
        chart.remove();
        return out;
      }, { count, steps: STEPS });
      const sorted = times.sort((a, b) => a - b);
      steps[name].push(sorted[Math.floor(sorted.length / 2)]);
    }
  }
  if (!loadOnly) {
    console.log(`one step, a year loaded (${year} bars): ${medianAndRange(steps.year, 3)}`);
    console.log(`one step, ${SMALL_BARS} loaded: ${medianAndRange(steps.small, 3)}`);
    console.log(`ratio year / ${SMALL_BARS}: ${(median(steps.year) / median(steps.small)).toFixed(2)}×`);
  }

  // 2. Loading a year into the chart against the command alone.
  const downloadStarted = performance.now();
  for (const { host } of builds) {
    await host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2023-01-02', toDate: LAST_DAY, priceType: 'mid' });
  }
  console.log(`(downloaded a year from the feed fake in ${((performance.now() - downloadStarted) / 1000).toFixed(1)} s)`);
  const args = { symbol: 'EURUSD', priceType: 'mid', fromMs: YEAR_FROM, toMs: YEAR_TO };
  // Each form's command alone (the reply arriving in the page) against the same command followed
  // by the chart's load: the bytes form (what the chart reads) and the JSON form as it was read
  // before (the reply parsed into objects, bars built from them the way the chart then did). With
  // two builds only the bytes form is measured, on both.
  const forms = beforeBinary ? ['bytes'] : ['bytes', 'json'];
  const keyOf = (build, form, what) => `${build.name}: ${form} ${what}`;
  // The chart reads the bytes as they arrive, into an array the browser fills in place, which
  // costs less than the command's reply taken whole: that read alone ('arriving', where the
  // build has it) is measured beside them, so the chart's own cost over its read shows too.
  const load = Object.fromEntries(builds.flatMap((build) => forms.flatMap((form) => ['command', 'arriving', 'chart', 'parts'].map((what) => [keyOf(build, form, what), []]))));
  const sides = builds.flatMap((build) => forms.flatMap((form) => [[build, form, 'command'], ...(form === 'bytes' ? [[build, form, 'arriving']] : []), [build, form, 'chart']]));
  const failures = [];
  const loadOnce = (build, form, side) => build.page.evaluate(async ({ args, form, side }) => {
    const jsonBars = (candles) => {
      const { PackedBars } = window.qm.markets ?? window.qm.backtest;
      const bars = PackedBars ? new PackedBars(candles.length) : [];
      const push = PackedBars ? (...bar) => bars.push(...bar) : (...bar) => bars.push(bar);
      for (const c of candles) {
        const placeholder = c.volume === 0 && c.open === c.high && c.open === c.low && c.open === c.close;
        if (!placeholder) push(c.timestamp * 1000, c.open, c.high, c.low, c.close);
      }
      return bars;
    };
    // The page's candle reads: the markets folder's in this build, the backtest's in builds before it (--before).
    const markets = window.benchReplay();
    const readBars = markets.readReplayBars ?? (async (symbol, range) => markets.usableReplayBars(symbol, await markets.readM1Candles(range)));
    const started = performance.now();
    performance.mark('load start');
    if (side === 'arriving') {
      const bridge = window.quillmarkBridge;
      if (!bridge.invokeBytesAsTheyArrive) return null;
      const reply = await bridge.invokeBytesAsTheyArrive('read_dukascopy_m1_bytes', args, () => {});
      return { total: performance.now() - started, count: reply.byteLength / 48 };
    }
    if (side === 'command') {
      const reply = await window.quillmarkBridge.invoke(form === 'bytes' ? 'read_dukascopy_m1_bytes' : 'read_dukascopy_m1', args);
      performance.mark('command answered');
      return { total: performance.now() - started, count: form === 'bytes' ? reply.byteLength / 48 : reply.length };
    }
    // The chart is made while the bytes are read where the page does so (readWithSurface).
    let surfaceMade;
    let bars;
    if (form === 'bytes' && markets.readWithSurface) {
      const host = window.benchHost();
      const { bars: read, surface } = await markets.readWithSurface(host, () => readBars('EURUSD', args), {});
      surfaceMade = { host, surface };
      bars = read;
    } else {
      bars = form === 'bytes' ? await readBars('EURUSD', args) : jsonBars(await window.quillmarkBridge.invoke('read_dukascopy_m1', args));
    }
    const read = performance.now() - started;
    performance.mark('bars read');
    const chart = window.benchChart(bars, surfaceMade);
    chart.replay.applySourceCursor(bars.length - 1);
    chart.replay.showPresent();
    const mounted = performance.now() - started;
    performance.mark('views and window');
    await window.benchFrame();
    const total = performance.now() - started;
    performance.mark('first frame');
    chart.remove();
    return { total, read, mount: mounted - read, paint: total - mounted, count: bars.length };
  }, { args, form, side });
  console.log(`chart load, ${runs} alternating rounds: ${loadLine()} at the start`);
  for (let run = 0; run < runs; run += 1) {
    for (const [build, form, side] of run % 2 ? [...sides].reverse() : sides) {
      const result = await loadOnce(build, form, side).catch((error) => {
        // On a heavily loaded machine the page's fetch of the 42 MB JSON reply now and then fails;
        // the sample is counted as failed rather than ending the run.
        failures.push(`${build.name} ${form} ${side}, run ${run}: ${error.message}`);
        return null;
      });
      if (!result) continue;
      load[keyOf(build, form, side)].push(result.total);
      if (side === 'chart') load[keyOf(build, form, 'parts')].push(result);
    }
  }
  console.log(`chart load done: ${loadLine()}`);
  // A failed sample in the quick mode is a bench that no longer runs, not a loaded machine.
  if (quick && failures.length) throw new Error(`failed samples: ${failures.join('; ')}`);
  const ratio = (over, under) => (median(load[over]) / median(load[under])).toFixed(2);
  for (const build of builds) {
    for (const form of forms) {
      const key = (what) => keyOf(build, form, what);
      const parts = load[key('parts')];
      const part = (name) => median(parts.map((p) => p[name])).toFixed(1);
      console.log(`${key('command alone')} (${parts[0].count} usable bars): ${medianAndRange(load[key('command')], 1)}`);
      console.log(`${key('year into the chart')}: ${medianAndRange(load[key('chart')], 1)}`);
      if (load[key('arriving')].length) {
        console.log(`${key('read as it arrives alone')}: ${medianAndRange(load[key('arriving')], 1)}; chart / that read: ${ratio(key('chart'), key('arriving'))}×`);
      }
      console.log(`${key('ratio chart / command')}: ${ratio(key('chart'), key('command'))}×; medians of the chart load: bars read ${part('read')} ms, views and window ${part('mount')} ms, first paint ${part('paint')} ms; ${loadLine()}`);
      if (form === 'bytes') reportGoal(`${build.name}: a year of 1-minute candles into the chart / the command alone`, median(load[key('chart')]) / median(load[key('command')]), YEAR_GOAL);
    }
    if (forms.includes('json')) console.log(`${build.name}: bytes chart load / JSON chart load: ${ratio(keyOf(build, 'bytes', 'chart'), keyOf(build, 'json', 'chart'))}×`);
  }
  if (traceFile) {
    // One more command alone and chart load of this build, each traced: the main thread's time by kind.
    const build = builds.at(-1);
    const traced = [];
    for (const [side, marks] of [['command', ['load start', 'command answered']], ['chart', ['load start', 'bars read', 'views and window', 'first frame']]]) {
      const { value, events } = await traceOf(build.browser, () => loadOnce(build, 'bytes', side));
      traced.push(...events);
      console.log(`traced ${side} (${value.total.toFixed(1)} ms), the page's main thread:`);
      for (const { phase, ms, kinds } of mainThreadBreakdown(events, marks)) {
        const parts = Object.entries(kinds).sort((a, b) => b[1] - a[1]).map(([kind, t]) => `${kind} ${t.toFixed(1)}`);
        console.log(`  ${phase}: ${ms.toFixed(1)} ms = ${parts.join(', ')}`);
      }
    }
    await writeFile(traceFile, JSON.stringify({ traceEvents: traced }));
    console.log(`(both traces in ${traceFile}: open it in the Performance panel)`);
  }
  if (builds.length > 1) {
    const [before, after] = builds;
    console.log(`bytes chart load, this build / before: ${ratio(keyOf(after, 'bytes', 'chart'), keyOf(before, 'bytes', 'chart'))}×`);
  }
  if (failures.length) console.log(`failed samples: ${failures.join('; ')}`);
} finally {
  for (const { browser, host } of builds) {
    await browser.close();
    await host.stop();
  }
  feed.stop();
}
