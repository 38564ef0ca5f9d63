// Benchmark (run by hand): the analytics page and the weekly review in headless Chromium against the real
// host, for a profile of 1,000 and one of 10,000 trades. Per round and size, alternating the sizes: the
// page's first render (navigate to it from an empty view), one filter change (asset), the review's first
// render and one change of week. Times include the layout the new markup causes. Prints median and range.
// With --baseline, the same runs against another build's host (e.g. one of main), both builds alternating in
// the same rounds, and the ratio of this build's medians to the baseline's.
//
//   node bench/analytics-view.mjs [--rounds N] [--baseline path/to/other/quillmark]
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { quickOr } from './bench-helpers.mjs';

// The quick mode: one round over 300 trades, on one page.
const SIZES = quickOr([1000, 10000], [300]);
const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || quickOr(7, 1);
const baseline = process.argv.includes('--baseline') ? process.argv[process.argv.indexOf('--baseline') + 1] : null;
const BUILDS = [{ name: 'this build' }, ...(baseline ? [{ name: 'baseline', binary: baseline }] : [])];
const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'];
const PAIRS = ['EURUSD', 'XAUUSD', 'NAS100', 'GBPUSD'];

function trade(i) {
  const date = new Date(Date.UTC(2020, 0, 6) + Math.floor(i / 3) * 86_400_000).toISOString().slice(0, 10);
  const win = i % 3 !== 1;
  return {
    id: `t${i}`, pair: PAIRS[i % PAIRS.length], date, day: DAYS[i % 5], result: ['Win', 'Loss', 'Break even', 'Win'][i % 4],
    direction: i % 2 ? 'Long' : 'Short', session: ['London', 'New York', 'Asian'][i % 3],
    rMultiple: win ? '+1.5R' : '-1R', percentGain: win ? '+0.75%' : '-0.5%', emotion: i % 7 ? '' : 'Calm and patient',
    lessons: '', linkedIds: [], starred: false,
    replay: { datasetId: '', entryAt: `${date}T${String(3 + (i % 12)).padStart(2, '0')}:30`, timeZone: 'America/New_York' },
  };
}

async function dataFolder(size) {
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-bench-analytics-'));
  const data = join(xdg, 'com.quillmark.trading', 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  const profiles = [{ id: 'p1', name: `Bench ${size}`, type: 'journal', createdAt: '2024-01-01T00:00:00.000Z' }];
  await writeFile(join(data, 'global.json'), JSON.stringify({ profiles, activeProfileId: 'p1', onboardingSeen: true }));
  await writeFile(join(data, 'profiles', 'p1.json'), JSON.stringify({ trades: Array.from({ length: size }, (_, i) => trade(i)) }));
  return xdg;
}

// One measurement in the page: the work, then a forced layout, timed together.
const measure = (page, step) => page.evaluate((name) => {
  const { app } = window.qm;
  const layout = () => document.body.getBoundingClientRect();
  const steps = {
    analyticsFirst: () => app.navigate('analytics'),
    analyticsFilter: () => {
      const select = document.querySelector('.an-filter[data-key="asset"]');
      select.value = select.value ? '' : 'EURUSD';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    },
    weeklyFirst: () => app.navigate('weekly'),
    weeklyWeek: () => {
      const select = document.querySelector('.weekly-select');
      select.value = select.options[select.selectedIndex === 0 ? 1 : 0].value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    },
  };
  if (name.endsWith('First')) app.navigate('journal');
  layout();
  const t0 = performance.now();
  steps[name]();
  layout();
  return performance.now() - t0;
}, step);

const STEPS = ['analyticsFirst', 'analyticsFilter', 'weeklyFirst', 'weeklyWeek'];
const folders = [];
const hosts = [];
const browser = await launchBrowser();
const results = new Map();
try {
  const pages = [];
  for (const size of SIZES) {
    for (const build of BUILDS) {
      const xdg = await dataFolder(size);
      folders.push(xdg);
      const host = await startHost({ dataDir: xdg, ...(build.binary ? { binary: build.binary } : {}) });
      hosts.push(host);
      const page = await openAppPage(browser, host);
      await page.waitForFunction(() => window.__quillmarkStartupComplete === true, null, { timeout: 120_000 });
      pages.push({ size: baseline ? `${size} ${build.name}` : size, page });
    }
  }
  for (let round = 0; round < rounds; round += 1) {
    const order = round % 2 ? [...pages].reverse() : pages;
    for (const { size, page } of order) {
      for (const step of STEPS) {
        const key = `${step} ${size}`;
        if (!results.has(key)) results.set(key, []);
        results.get(key).push(await measure(page, step));
      }
    }
  }
  for (const { page } of pages) if (page.pageErrors.length) throw new Error(`page errors: ${page.pageErrors}`);
} finally {
  await browser.close();
  for (const host of hosts) await host.stop();
  for (const xdg of folders) await rm(xdg, { recursive: true, force: true });
}
console.log(`${rounds} rounds, sizes alternating`);
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
for (const [key, times] of results) {
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`${key.padEnd(36)} median ${median(times).toFixed(1)} ms, range ${sorted[0].toFixed(1)}–${sorted[sorted.length - 1].toFixed(1)} ms`);
}
if (baseline) {
  for (const step of STEPS) {
    for (const size of SIZES) {
      const ratio = median(results.get(`${step} ${size} this build`)) / median(results.get(`${step} ${size} baseline`));
      console.log(`${`${step} ${size}`.padEnd(24)} this build / baseline ${ratio.toFixed(2)}×`);
    }
  }
}
