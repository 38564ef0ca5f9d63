// Bytes the host writes to disk for one edit of a profile, read from the host's /proc/<pid>/io
// around each save (`wchar`: the bytes handed to write(); `write_bytes`: the bytes it sent toward
// the disk), through the real page and host:
//  - a backtest Step's save (the replay cursor and the visible range below `backtest`, as the
//    session writer sends them) in profiles of 1,000 and 10,000 journal trades, against the bytes of
//    the session state that changed (goal: at most 64 KB and at most 4× that state);
//  - a drawing placed on a chart of 200 drawings (the entry the undo step added to the symbol's
//    drawings below `backtest.chartTools`, as the session writer sends it, beside the bytes of the
//    drawing and of the whole list) and a star click in the journal at 10,000 trades (goal: at most
//    64 KB each).
// The two profiles run in one run, each in a host of its own, alternating round by round (the order
// swapped each round); median and range, with the load average and the profile file's size beside
// them. The quick mode opens the 1,000-trade one alone, with every edit. The edits go to the
// document's edit log; the log is folded into the document when it grows past the document's size
// or after a minute without an edit, which a sample shows as a write of about the document's size
// (counted apart as folds).
//
//   node --experimental-websocket bench/disk-bytes.mjs [--runs N | --quick]   (after a default build)
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { journalEntry, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import { loadLine, median, medianAndRange, quickOr, runsArgument, syntheticTrades } from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage } from './devtools.mjs';

const runs = process.argv.includes('--quick') ? 1 : runsArgument(15);
// The profile sizes; the drawing and the star are measured at the largest. The quick mode opens one.
const COUNTS = quickOr([1_000, 10_000], [1_000]);
const LARGEST = COUNTS.at(-1);
const GOAL_BYTES = 64 * 1024;
// The drawings already on the chart a drawing is placed on.
const CHART_DRAWINGS = 200;
const DRAWINGS_PATH = ['backtest', 'chartTools', 'bySymbol', 'EURUSD', 'drawings'];
const drawing = (id) => ({ id, kind: 'rectangle', points: [{ time: 1_700_000_000, price: 1.0812 }, { time: 1_700_003_600, price: 1.0856 }], style: { color: '#2962ff', width: 2 }, locked: false });

const journalTrades = (count) => syntheticTrades(count, ({ i, t, result, pick }) => ({
  id: `t${i}`, date: new Date(t).toISOString().slice(0, 10), day: 'Tuesday',
  pair: pick(['EURUSD', 'GBPUSD', 'XAUUSD']), direction: pick(['Long', 'Short']), result, session: 'London',
  notes: 'Waited for the retest and entered on the close of the candle. '.repeat(3), linkedIds: [], charts: {},
}));

async function opened(browser, count) {
  const data = await seededDataDir({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Bench', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: journalTrades(count), weeklyReflections: {}, markdownCompaction: { active: true },
      backtest: {
        version: 4, symbol: 'EURUSD', symbols: ['EURUSD'], replayCursorTime: 1, visibleRange: null,
        chartTools: { bySymbol: { EURUSD: { drawings: Array.from({ length: CHART_DRAWINGS }, (_, i) => drawing(`seeded${i}`)), scopes: {} } } },
      },
    },
  });
  const host = await startHost({ dataDir: data.xdg });
  const page = await openDevtoolsAppPage(browser, host.url);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  await page.waitForFunction(() => !window.qm.profiles.qmStore.isWriting(window.qm.profiles.profileStorageKey('p1')));
  const file = join(data.app, 'data/profiles/p1.json');
  return { count, host, page, file, close: async () => { await page.close(); await host.stop(); await data.remove(); } };
}

// The host's write counters now.
async function written(pid) {
  const io = await readFile(`/proc/${pid}/io`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}: (\\d+)$`, 'm').exec(io)[1]);
  return { wchar: field('wchar'), disk: field('write_bytes') };
}

// The bytes `save()` (a page-side save, awaited until it is on disk) made the host write.
async function bytesOf(side, save) {
  const before = await written(side.host.pid);
  await save();
  await side.page.waitForFunction(() => !window.qm.profiles.qmStore.isWriting(window.qm.profiles.profileStorageKey('p1')));
  const after = await written(side.host.pid);
  return { wchar: after.wchar - before.wchar, disk: after.disk - before.disk };
}

// A change below `backtest` as the session writer saves it (the state first, then its edits).
const saveBacktest = (page, edits) => page.evaluate(async (list) => {
  const { changeProfileDocument, profileState, profiles } = window.qm.profiles;
  const next = { ...profileState.backtestState };
  for (const { path, value } of list) {
    let container = next;
    for (const segment of path.slice(1, -1)) container = container[segment] = { ...container[segment] };
    container[path.at(-1)] = value;
  }
  changeProfileDocument({}, { backtest: next });
  await profiles.saveMemberEdits(list);
}, edits);

const stepEdits = (i) => [
  { path: ['backtest', 'replayCursorTime'], value: 1_700_000_000 + i * 60 },
  { path: ['backtest', 'visibleRange'], value: { from: 1_699_990_000 + i * 60, to: 1_700_000_000 + i * 60 } },
];
const stepState = (i) => JSON.stringify(stepEdits(i).map((edit) => edit.value)).length;
// A drawing placed as the session writer saves its undo step: the state takes it last on the
// symbol's list, and the one entry is put.
const placeDrawing = (page, placed, path) => page.evaluate(async ([entry, at]) => {
  const { changeProfileDocument, profileState, profiles } = window.qm.profiles;
  const next = { ...profileState.backtestState };
  let container = next;
  for (const segment of at.slice(1, -1)) container = container[segment] = { ...container[segment] };
  container[at.at(-1)] = [...container[at.at(-1)], entry];
  changeProfileDocument({}, { backtest: next });
  await profiles.saveMemberEdits([{ path: at, putEntry: entry }]);
}, [placed, path]);
const clickStar = (page, i) => page.evaluate((id) => window.qm.app.runAction('toggleStar', { dataset: { tradeId: id } }), `t${i}`);

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
function report(what, samples, size, goal, changed = null) {
  const wchar = samples.map((s) => s.wchar);
  const folds = wchar.filter((bytes) => bytes > size / 2).length;
  const steady = wchar.filter((bytes) => bytes <= size / 2);
  const line = `${what}: write() ${medianAndRange(wchar.map((b) => b / 1024), 1, ' KB')}, ` +
    `to disk ${medianAndRange(samples.map((s) => s.disk / 1024), 1, ' KB')}` +
    (changed ? `, write() / changed state ${(median(wchar) / changed).toFixed(2)}×` : '') +
    `; ${folds} of ${samples.length} with a fold; document ${kb(size)}`;
  console.log(line);
  const met = median(steady.length ? steady : wchar) <= goal && (!changed || median(wchar) <= 4 * changed);
  console.log(`goal: ${what} ≤ ${kb(goal)}${changed ? ' and ≤ 4× the changed state' : ''}: ${met ? 'met' : 'missed'}`);
}

const browser = await launchDevtoolsBrowser();
const sides = [];
try {
  for (const count of COUNTS) sides.push({ ...(await opened(browser, count)), step: [], draw: [], star: [] });
  for (let i = 0; i < runs; i += 1) {
    for (const side of i % 2 ? [...sides].reverse() : sides) {
      side.step.push(await bytesOf(side, () => saveBacktest(side.page, stepEdits(i))));
      if (side.count !== LARGEST) continue;
      side.draw.push(await bytesOf(side, () => placeDrawing(side.page, drawing(`d${i}`), DRAWINGS_PATH)));
      side.star.push(await bytesOf(side, () => clickStar(side.page, i)));
    }
  }
  for (const side of sides) {
    const size = (await stat(side.file)).size;
    report(`backtest Step at ${side.count} trades`, side.step, size, GOAL_BYTES, median(Array.from({ length: runs }, (_, i) => stepState(i))));
    if (side.count === LARGEST) {
      const list = JSON.stringify(Array.from({ length: CHART_DRAWINGS + runs }, (_, i) => drawing(`seeded${i}`)), null, 2).length;
      report(`drawing placed at ${side.count} trades`, side.draw, size, GOAL_BYTES);
      console.log(`  (one drawing ${kb(JSON.stringify(drawing('d0'), null, 2).length)}; the chart's whole list ${kb(list)})`);
      report(`star click at ${side.count} trades`, side.star, size, GOAL_BYTES);
    }
  }
  console.log(loadLine());
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  for (const side of sides) await side.close();
  await browser.close();
}
