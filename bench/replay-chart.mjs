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
//
//   node --experimental-websocket bench/replay-chart.mjs [--runs N]

import { startFeedFake } from '../tests/fakes/feed-fake-process.mjs';
import { startHost } from '../tests/e2e/harness.mjs';
import { installPaintTimer, medianAndRange, runsArgument } from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';

const runs = runsArgument(7);
const STEPS = 60;
const YEAR_FROM = Date.UTC(2023, 0, 2);
const YEAR_TO = Date.UTC(2023, 11, 31) + 86_399_000;

const feed = await startFeedFake({ lifeSeconds: 1800 });
const host = await startHost({ env: feed.env });
const browser = await launchDevtoolsBrowser();

try {
  const page = await openDevtoolsAppPage(browser, host.url);
  await page.setViewportSize({ width: 1400, height: 900 });

  // The page times the chart's own paint: every animation-frame callback is measured.
  await installPaintTimer(page);
  await page.evaluate(() => {
    window.benchChart = (bars) => {
      const { createReplayChart, mountChartSurface } = window.qm.backtest;
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:700px;background:#fff;z-index:9999';
      document.body.append(host);
      const surface = mountChartSurface(host);
      const replay = createReplayChart({ symbol: 'EURUSD', bars, timeframe: '1m', series: surface.series, viewport: surface.viewport });
      return { replay, surface, remove: () => { surface.remove(); host.remove(); } };
    };
    window.benchBars = (count) => {
      const bars = [];
      let price = 1.1;
      let t = Date.UTC(2023, 0, 2);
      while (bars.length < count) {
        const day = new Date(t).getUTCDay();
        if (day !== 0 && day !== 6) {
          const open = price;
          price += Math.sin(bars.length / 13) * 0.0002;
          bars.push([t, open, Math.max(open, price) + 0.0001, Math.min(open, price) - 0.0001, price]);
        }
        t += 60_000;
      }
      return bars;
    };
  });

  // 1. One step with a year loaded against one with 10,000 loaded.
  const year = await page.evaluate(() => window.benchBars(372_000).length);
  const steps = { year: [], small: [] };
  for (let run = 0; run < runs; run += 1) {
    for (const [name, count] of (run % 2 ? [['small', 10_000], ['year', year]] : [['year', year], ['small', 10_000]])) {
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
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`one step, a year loaded (${year} bars): ${medianAndRange(steps.year, 3)}`);
  console.log(`one step, 10,000 loaded: ${medianAndRange(steps.small, 3)}`);
  console.log(`ratio year / 10,000: ${(median(steps.year) / median(steps.small)).toFixed(2)}×`);

  // 2. Loading a year into the chart against the command alone.
  const downloadStarted = performance.now();
  await host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2023-01-02', toDate: '2023-12-31', priceType: 'mid' });
  console.log(`(downloaded a year from the feed fake in ${((performance.now() - downloadStarted) / 1000).toFixed(1)} s)`);
  const args = { symbol: 'EURUSD', priceType: 'mid', fromMs: YEAR_FROM, toMs: YEAR_TO };
  // Each form's command alone against the same command followed by the chart's load: the bytes
  // form (what the chart reads: records read into typed arrays) and the JSON form as it was read
  // before (the reply parsed into objects, bars built from them the way the chart then did).
  const forms = ['bytes', 'json'];
  const load = Object.fromEntries(forms.flatMap((form) => [[`${form} command`, []], [`${form} chart`, []], [`${form} parts`, []]]));
  const sides = forms.flatMap((form) => [[form, 'command'], [form, 'chart']]);
  const failures = [];
  for (let run = 0; run < runs; run += 1) {
    for (const [form, side] of run % 2 ? [...sides].reverse() : sides) {
      const result = await page.evaluate(async ({ args, form, side }) => {
        const jsonBars = (candles) => {
          const bars = [];
          for (const c of candles) {
            const placeholder = c.volume === 0 && c.open === c.high && c.open === c.low && c.open === c.close;
            if (!placeholder) bars.push([c.timestamp * 1000, c.open, c.high, c.low, c.close]);
          }
          return bars;
        };
        const started = performance.now();
        const candles = form === 'bytes'
          ? await window.qm.backtest.readM1Candles(args)
          : await window.quillmarkBridge.invoke('read_dukascopy_m1', args);
        const read = performance.now() - started;
        if (side === 'command') return { total: read, count: candles.length };
        const bars = form === 'bytes' ? window.qm.backtest.usableReplayBars('EURUSD', candles) : jsonBars(candles);
        const filtered = performance.now() - started;
        const chart = window.benchChart(bars);
        chart.replay.applySourceCursor(bars.length - 1);
        chart.replay.showPresent();
        const mounted = performance.now() - started;
        await window.benchFrame();
        const total = performance.now() - started;
        chart.remove();
        return { total, read, filter: filtered - read, mount: mounted - filtered, paint: total - mounted, count: bars.length };
      }, { args, form, side }).catch((error) => {
        // On a heavily loaded machine the page's fetch of the 42 MB JSON reply now and then fails;
        // the sample is counted as failed rather than ending the run.
        failures.push(`${form} ${side}, run ${run}: ${error.message}`);
        return null;
      });
      if (!result) continue;
      load[`${form} ${side}`].push(result.total);
      if (side === 'chart') load[`${form} parts`].push(result);
    }
  }
  for (const form of forms) {
    const parts = load[`${form} parts`];
    const part = (name) => median(parts.map((p) => p[name])).toFixed(1);
    console.log(`${form}: command alone (${parts[0].count} bars): ${medianAndRange(load[`${form} command`], 1)}`);
    console.log(`${form}: year into the chart: ${medianAndRange(load[`${form} chart`], 1)}`);
    console.log(`${form}: ratio chart / command: ${(median(load[`${form} chart`]) / median(load[`${form} command`])).toFixed(2)}×; medians of the chart load: command ${part('read')} ms, filter ${part('filter')} ms, views and window ${part('mount')} ms, first paint ${part('paint')} ms`);
  }
  if (failures.length) console.log(`failed samples: ${failures.join('; ')}`);
  console.log(`bytes chart load / JSON chart load: ${(median(load['bytes chart']) / median(load['json chart'])).toFixed(2)}×`);
} finally {
  await browser.close();
  await host.stop();
  feed.stop();
}
