// Benchmark (run by hand): the journal screens in headless Chromium against the real host, with one
// profile of 1,000 and one of 10,000 trades. Measures, alternating between the two sizes: opening
// the journal view (switch from another tab until the first cards are on screen), typing one
// character into the search (until the list is redrawn) and opening the date picker (until it shows).
//
//   node bench/journal-view.mjs [--runs N]
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, startHost } from '../tests/e2e/harness.mjs';

const SIZES = [1_000, 10_000];
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 5;
const PAIRS = ['EURUSD', 'XAUUSD', 'GBPUSD', 'USDJPY', 'NAS100'];

function trade(p, i) {
  const day = new Date(Date.UTC(2020, 0, 1) + Math.floor(i / 3) * 86_400_000).toISOString().slice(0, 10);
  return {
    id: `t${p}x${i}`, pair: PAIRS[i % PAIRS.length], date: day, day: 'Monday',
    result: ['Win', 'Loss', 'Break even', 'Review'][i % 4], direction: i % 2 ? 'Long' : 'Short',
    session: 'London', rMultiple: '+1R', percentGain: '+1%', newsImpact: 'None', setupGradeId: '',
    mainConf: 'Break of structure after the London open with a clean retest of the level.',
    niceConf: 'Higher timeframe bias aligned.', emotion: 'Calm', lessons: 'Wait for the close before entering.',
    topPrompt: '', starred: i % 7 === 0, entryEvidence: null, visualMemory: null, aiAnalysis: null, ruleAssessment: null,
    linkedIds: [], dateSelection: { anchor: day, manual: false },
    charts: { executed: { img: null, note: '', aiInclude: false }, annotated: { imgs: [], note: '', aiInclude: true } },
    replay: { datasetId: '', entryAt: `${day}T12:00`, timeZone: 'America/New_York' },
  };
}

async function makeDataFolder() {
  const xdg = await mkdtemp(join(tmpdir(), 'quillmark-bench-'));
  const data = join(xdg, 'com.quillmark.trading', 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  const profiles = SIZES.map((n) => ({ id: `p${n}`, name: `${n} trades`, type: 'journal', createdAt: '2024-01-01T00:00:00.000Z' }));
  await writeFile(join(data, 'global.json'), JSON.stringify({ profiles, activeProfileId: `p${SIZES[0]}`, onboardingSeen: true }));
  for (const n of SIZES) {
    await writeFile(join(data, 'profiles', `p${n}.json`), JSON.stringify({ trades: Array.from({ length: n }, (_, i) => trade(n, i)) }));
  }
  return xdg;
}

// One measurement of each step in the page, each from the user's action to the screen showing it.
async function measure(page, size) {
  await page.evaluate((id) => {
    const { app, profiles } = window.qm;
    app.navigate('weekly');
    profiles.selectProfileAndEnter(id);
    app.navigate('weekly');
  }, `p${size}`);
  return page.evaluate(async () => {
    const { app } = window.qm;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    let start = performance.now();
    app.navigate('journal');
    await frame();
    const open = performance.now() - start;
    const search = document.getElementById('journal-search');
    start = performance.now();
    search.value = 'e';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    const type = performance.now() - start;
    start = performance.now();
    document.getElementById('journal-calendar-btn').click();
    await frame();
    const calendar = performance.now() - start;
    if (!document.getElementById('journal-date-picker')) throw new Error('the date picker did not open');
    document.getElementById('journal-calendar-btn').click();
    search.value = '';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    return { open, type, calendar };
  });
}

const xdg = await makeDataFolder();
const host = await startHost({ dataDir: xdg });
const browser = await launchBrowser();
const results = Object.fromEntries(SIZES.map((n) => [n, { open: [], type: [], calendar: [] }]));
try {
  const page = await browser.newPage();
  await page.goto(host.url);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true, null, { timeout: 120_000 });
  await page.evaluate(async () => {
    window.qm = (await import('/app.js')).testHooks;
  });
  for (let run = 0; run < runs; run += 1) {
    for (const size of run % 2 ? [...SIZES].reverse() : SIZES) {
      const r = await measure(page, size);
      for (const key of Object.keys(r)) results[size][key].push(r[key]);
    }
  }
} finally {
  await browser.close();
  await host.stop();
  await rm(xdg, { recursive: true, force: true });
}

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms (range ${sorted[0].toFixed(1)}–${sorted.at(-1).toFixed(1)})`;
};
console.log(`journal view, ${runs} runs per size, alternating`);
for (const size of SIZES) {
  console.log(`${size} trades`);
  console.log(`  open the journal view   ${summary(results[size].open)}`);
  console.log(`  type one search letter  ${summary(results[size].type)}`);
  console.log(`  open the date picker    ${summary(results[size].calendar)}`);
}
