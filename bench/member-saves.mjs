// Saves of one member of a profile against the size of the journal, through the real page and host:
//  - a backtest step's save (the replay cursor and the visible range below `backtest`, as the
//    session writer sends them) in profiles of 0, 1,000 and 10,000 journal trades: the page's own
//    work (the state changed and the save handed on) and the time until the edit is on disk, with
//    the bytes of the save request against the bytes of the state that changed (the change notice
//    to other windows is counted apart);
//  - a drawing placed and undone (the symbol's drawings below `backtest.chartTools`), bytes sent
//    against the drawing's own JSON and time at 10,000 trades against none;
//  - a letter typed in the weekly reflection and a star click in the weekly review, against a letter
//    in the journal's search box, at 2,000 and 10,000 trades, each timed from the event to the end
//    of the second frame after it (the star from its click; its save waits for nothing of the page).
// Beside each step, the floor of the host's save as it stands: the profile file's bytes written
// atomically by node (temporary sibling, fsync, rename, folder fsync), as every edit rewrites the
// whole file; its ratio against none is what the step's time to disk cannot go below.
// Every pair runs in one run, alternating round by round (the order swapped each round); the load
// average is printed beside the figures. Chromium is driven over the DevTools protocol with no
// domain enabled (bench/devtools.mjs); the bytes are counted in the page, by the bridge's fetch.
//
//   node --experimental-websocket bench/member-saves.mjs [--runs N]   (after a default build)
import { mkdir, open, readFile, rename } from 'node:fs/promises';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { journalEntry, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import { medianAndRange, quick, quickOr, runsArgument, syntheticTrades } from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';

const runs = runsArgument(15);
const WEEK = '2025-06-02';

const journalTrades = (count) => syntheticTrades(count, ({ i, t, result, pick }) => ({
  id: `t${i}`, date: i % 50 === 0 ? '2025-06-03' : new Date(t).toISOString().slice(0, 10), day: 'Tuesday',
  pair: pick(['EURUSD', 'GBPUSD', 'XAUUSD']), direction: pick(['Long', 'Short']), result, session: 'London',
  notes: 'Waited for the retest and entered on the close of the candle. '.repeat(3), linkedIds: [], charts: {},
}));

async function opened(browser, count) {
  const data = await seededDataDir({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Bench', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: journalTrades(count), weeklyReflections: {}, weeklyReflectionPreset: '', markdownCompaction: { active: true },
      backtest: { version: 4, symbol: 'EURUSD', symbols: ['EURUSD'], replayCursorTime: 1, visibleRange: null, chartTools: { bySymbol: { EURUSD: { drawings: [], scopes: {} } } } },
    },
  });
  const host = await startHost({ dataDir: data.xdg });
  const page = await openDevtoolsAppPage(browser, host.url);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  await page.waitForFunction(() => !window.qm.profiles.qmStore.isWriting(window.qm.profiles.profileStorageKey('p1')));
  await page.evaluate(() => {
    // Bytes of the requests to the host about the profile's document, but for the change notices
    // to the other windows (the main window's update check and trader-memory pass may run beside a
    // save and are not its bytes).
    window.benchBytes = 0;
    const fetched = window.fetch.bind(window);
    window.fetch = (url, init) => {
      const body = init?.body;
      if (String(url).includes('/_qm/request') && typeof body === 'string' && !body.includes('"op":"emit"') &&
        body.includes('"key":"profile_p1"')) {
        window.benchBytes += new TextEncoder().encode(body).length;
      }
      return fetched(url, init);
    };
    window.benchFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  const file = join(data.app, 'data/profiles/p1.json');
  const floorFolder = join(data.app, 'bench-floor');
  await mkdir(floorFolder);
  return { count, host, data, page, file, floorFolder, close: async () => { await page.close(); await host.stop(); await data.remove(); } };
}

// A change below `backtest` as the session writer saves it (the state first); answers {ms, bytes}.
const saveBacktest = (page, edits) => page.evaluate(async (list) => {
  const { changeProfileDocument, profileState, profiles } = window.qm.profiles;
  const next = { ...profileState.backtestState };
  for (const { path, value } of list) {
    let container = next;
    for (const segment of path.slice(1, -1)) container = container[segment] = { ...container[segment] };
    container[path.at(-1)] = value;
  }
  const bytesBefore = window.benchBytes;
  const started = performance.now();
  changeProfileDocument({}, { backtest: next });
  const saved = profiles.saveMemberEdits(list);
  const page = performance.now() - started;
  await saved;
  const disk = performance.now() - started;
  // The notice goes once the edit is on disk.
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { page, disk, bytes: window.benchBytes - bytesBefore };
}, edits);

// The floor: the profile file's bytes now, written atomically to a folder of their own on the same
// disk (not beside it, where the store would list it as a profile); answers the ms taken.
async function bareAtomicWrite(file, folder) {
  const bytes = await readFile(file);
  const started = performance.now();
  const temp = await open(join(folder, 'floor.json.tmp'), 'w');
  await temp.writeFile(bytes);
  await temp.sync();
  await temp.close();
  await rename(join(folder, 'floor.json.tmp'), join(folder, 'floor.json'));
  const dir = await open(folder, 'r');
  await dir.sync();
  await dir.close();
  return performance.now() - started;
}

const stepEdits = (i) => [
  { path: ['backtest', 'replayCursorTime'], value: 1_700_000_000 + i * 60 },
  { path: ['backtest', 'visibleRange'], value: { from: 1_699_990_000 + i * 60, to: 1_700_000_000 + i * 60 } },
];
const drawing = (i) => ({ id: `d${i}`, kind: 'trend', points: [{ time: 1_700_000_000, price: 1.0812 }, { time: 1_700_003_600, price: 1.0856 }], style: { color: '#2962ff', width: 2 }, locked: false });
const drawingsEdit = (list) => [{ path: ['backtest', 'chartTools', 'bySymbol', 'EURUSD', 'drawings'], value: list }];

const ratio = (a, b) => {
  const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
  return (median(a) / median(b)).toFixed(2);
};
const load = () => `load ${loadavg().map((v) => v.toFixed(2)).join(' ')}`;

// With `keepLast` the last side stays open and is answered (the quick mode types on its page).
async function stepsAndDrawings(browser, { keepLast = false } = {}) {
  const sides = [];
  let kept = null;
  for (const count of quickOr([0, 1_000, 10_000], [0, 300])) {
    sides.push({ ...(await opened(browser, count)), step: [], stepDisk: [], stepBytes: [], floor: [], draw: [], drawDisk: [], drawBytes: [] });
  }
  try {
    for (let i = 0; i < runs; i += 1) {
      for (const side of i % 2 ? [...sides].reverse() : sides) {
        const step = await saveBacktest(side.page, stepEdits(i));
        side.step.push(step.page);
        side.stepDisk.push(step.disk);
        side.stepBytes.push(step.bytes / JSON.stringify(stepEdits(i).map((edit) => edit.value)).length);
        side.floor.push(await bareAtomicWrite(side.file, side.floorFolder));
        const placed = await saveBacktest(side.page, drawingsEdit([drawing(i)]));
        const undone = await saveBacktest(side.page, drawingsEdit([]));
        side.draw.push(placed.page + undone.page);
        side.drawDisk.push(placed.disk + undone.disk);
        side.drawBytes.push((placed.bytes + undone.bytes) / JSON.stringify(drawing(i)).length);
      }
    }
    const none = sides[0];
    for (const side of sides) {
      console.log(`step at ${side.count} trades: page ${medianAndRange(side.step, 2)} (×${ratio(side.step, none.step)} of none); ` +
        `to disk ${medianAndRange(side.stepDisk, 1)} (×${ratio(side.stepDisk, none.stepDisk)}); ` +
        `save request bytes / changed state bytes ${medianAndRange(side.stepBytes, 2, '×')}; ` +
        `floor (the file rewritten atomically) ${medianAndRange(side.floor, 2)} (×${ratio(side.floor, none.floor)})`);
      console.log(`drawing placed and undone at ${side.count} trades: page ${medianAndRange(side.draw, 2)} (×${ratio(side.draw, none.draw)} of none); ` +
        `to disk ${medianAndRange(side.drawDisk, 1)} (×${ratio(side.drawDisk, none.drawDisk)}); ` +
        `both save requests' bytes / drawing JSON ${medianAndRange(side.drawBytes, 2, '×')}`);
    }
    console.log(load());
    if (keepLast) kept = sides.at(-1);
  } finally {
    for (const side of sides) if (side !== kept) await side.close();
  }
  return kept;
}

// One letter or click, timed from the event to the end of the second frame after it.
const typeInto = (page, selector) => page.evaluate(async (sel) => {
  const box = document.querySelector(sel);
  box.focus();
  const started = performance.now();
  box.value += 'a';
  box.dispatchEvent(new Event('input', { bubbles: true }));
  await window.benchFrames();
  return performance.now() - started;
}, selector);

const clickOn = (page, selector) => page.evaluate(async (sel) => {
  const started = performance.now();
  document.querySelector(sel).click();
  await window.benchFrames();
  return performance.now() - started;
}, selector);

const showView = async (page, view) => {
  await page.evaluate((v) => document.querySelector(`.tabs .tab[data-view="${v}"]`).click(), view);
  await page.waitForFunction((v) => document.querySelector(v === 'weekly' ? '.weekly-page' : '#fs') !== null, view);
  if (view === 'weekly') {
    await page.evaluate((week) => {
      const select = document.querySelector('.weekly-select');
      select.value = week;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, WEEK);
    await page.waitForFunction((week) => document.querySelector(`.weekly-reflection-text[data-week-key="${week}"]`) !== null, WEEK);
  }
};

// On `opening`'s page when given, else on a page of its own.
async function typing(browser, count, opening = null) {
  const side = opening ?? await opened(browser, count);
  const letters = { reflection: [], star: [], search: [] };
  try {
    const reflection = `.weekly-reflection-text[data-week-key="${WEEK}"]`;
    for (let i = 0; i < runs; i += 1) {
      const order = i % 2 ? ['search', 'weekly'] : ['weekly', 'search'];
      for (const kind of order) {
        if (kind === 'weekly') {
          await showView(side.page, 'weekly');
          for (let k = 0; k < 5; k += 1) letters.reflection.push(await typeInto(side.page, reflection));
          await side.page.evaluate(() => window.qm.profiles.flushTypedMember());
          letters.star.push(await clickOn(side.page, '.weekly-star'));
          await side.page.waitForFunction(() => !window.qm.profiles.qmStore.isWriting(window.qm.profiles.profileStorageKey('p1')));
        } else {
          await showView(side.page, 'journal');
          for (let k = 0; k < 5; k += 1) letters.search.push(await typeInto(side.page, '#fs'));
          await side.page.evaluate(() => {
            const box = document.querySelector('#fs');
            box.value = '';
            box.dispatchEvent(new Event('input', { bubbles: true }));
          });
        }
      }
    }
    console.log(`at ${count} trades: reflection letter ${medianAndRange(letters.reflection, 2)} (×${ratio(letters.reflection, letters.search)} of a search letter); ` +
      `star click ${medianAndRange(letters.star, 2)} (×${ratio(letters.star, letters.search)}); search letter ${medianAndRange(letters.search, 2)}; ${load()}`);
  } finally {
    await side.close();
  }
}

const browser = await launchDevtoolsBrowser();
try {
  if (quick) {
    // The quick mode types on the page of its last step side (300 trades) rather than opening another.
    const side = await stepsAndDrawings(browser, { keepLast: true });
    await typing(browser, side.count, side);
  } else {
    await stepsAndDrawings(browser);
    for (const count of [2_000, 10_000]) await typing(browser, count);
  }
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await browser.close();
}
