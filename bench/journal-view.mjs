// Benchmark (run by hand): the journal screens in headless Chromium against the real host, with one
// profile of 1,000 and one of 10,000 trades, a third of them with two screenshot files. Measures,
// alternating between the two sizes: opening the journal view (switch from another tab until the
// first cards are on screen), typing one character into the search and then a second one (each from
// the input event until the frame after it is painted; the first letter after opening reads every
// trade's search text, the second finds them kept; each letter's own work is also timed until its list
// is laid out, without the wait for the screen's next refresh),
// opening the date picker (until it shows), and saving one edited trade from the click on the editor's
// "Save trade" (merge, bridge, host, until the editor has closed) against `write_json` of the same
// document alone. The search letter is also timed as pure computation: the same search over the same
// trades, read as far as the page reads it (the cards it draws and one more), and the facts of those
// cards, with nothing drawn.
//
// Two floors, each measured in the same round as what it is compared with:
// - opening the journal against the same functions in node over the page's own trades: the
//   statistics, the month of the calendar, the rows of the first cards and their facts; and against
//   those functions with what drawing costs that node does not pay: the bare page drawing the journal
//   screen's markup as opened (the goal's honest floor), of which the frame itself is printed too: the
//   bare page's wait for its next frame with nothing changed (an open is timed to the frame after it,
//   and no frame comes sooner);
// - a search letter (to the frame after it) against a bare page (about:blank, the app's stylesheet,
//   the same list markup) replacing the list's markup before the letter with the markup after it.
//   The bare page has a browser of its own: a second tab would hide the app's, which then gets no
//   frames.
//
// Chromium is driven over the DevTools protocol with no domain enabled (bench/devtools.mjs): with
// the network domain on, it keeps a copy of every reply body, which overstates the profile's reads.
// With --against, each run measures both builds, each with its own host, data folder (a second host
// over one folder hands over to the first) and browser, the order swapped every run.
//
// With --trace, the last run's open and letter at the larger size are traced, and where the page's
// main thread spent their time is printed (bench/trace-breakdown.mjs).
//
//   node --experimental-websocket bench/journal-view.mjs [--runs N] [--against PATH] [--trace]
//     (--against: another build's host, e.g. of main, whose web bundle is built in)
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../tests/e2e/harness.mjs';
import { statsCardsMarkup } from '../web/src/analytics/stats-cards.js';
import { calendarMonthShown, tradeCalendarData } from '../web/src/journal/calendar.js';
import { emptyJournalFilters } from '../web/src/journal/filters.js';
import { journalCardFacts, journalRowReader } from '../web/src/journal/list.js';
import { buildsArgument, loadLine, median, medianAndRange, quickOr, reportGoal, runsArgument, screenshotFile } from './bench-helpers.mjs';
import { launchDevtoolsBrowser, openDevtoolsAppPage, openDevtoolsPage } from './devtools.mjs';
import { mainThreadBreakdown, traceOf } from './trace-breakdown.mjs';

// The quick mode opens profiles of 100 and 300 trades.
const SIZES = quickOr([1_000, 10_000], [100, 300]);
// The goals at 10,000 trades: the journal open within 1.5× its functions in node, and within 1.2×
// those functions with the bare page drawing the same screen (what the open cannot go below in a
// browser); a letter within 1.5× the bare page drawing the same cards.
const OPEN_GOAL = 1.5;
const OPEN_DRAWN_GOAL = 1.2;
const LETTER_GOAL = 1.5;
const runs = runsArgument(5);
const PAIRS = ['EURUSD', 'XAUUSD', 'GBPUSD', 'USDJPY', 'NAS100'];

function trade(p, i, files) {
  const id = `t${p}x${i}`;
  const day = new Date(Date.UTC(2020, 0, 1) + Math.floor(i / 3) * 86_400_000).toISOString().slice(0, 10);
  const charts = { executed: { img: null, note: '', aiInclude: false }, annotated: { imgs: [], note: '', aiInclude: true } };
  if (i % 3 === 0) {
    const executed = screenshotFile(`p${p}`, id, 'executed');
    const annotated = screenshotFile(`p${p}`, id, 'annotated_0');
    files.push(executed, annotated);
    charts.executed = { img: `file:${executed.path}`, persistedPath: executed.path, note: '', aiInclude: true };
    charts.annotated = { imgs: [`file:${annotated.path}`], persistedPaths: [annotated.path], annotationsByImage: [[]], note: '', aiInclude: true };
  }
  return {
    id, pair: PAIRS[i % PAIRS.length], date: day, day: 'Monday',
    result: ['Win', 'Loss', 'Break even', 'Review'][i % 4], direction: i % 2 ? 'Long' : 'Short',
    session: 'London', rMultiple: '+1R', percentGain: '+1%', newsImpact: 'None', setupGradeId: '',
    mainConf: 'Break of structure after the London open with a clean retest of the level.',
    niceConf: 'Higher timeframe bias aligned.', emotion: 'Calm', lessons: 'Wait for the close before entering.',
    topPrompt: '', starred: i % 7 === 0, entryEvidence: null, visualMemory: null, aiAnalysis: null, ruleAssessment: null,
    linkedIds: [], dateSelection: { anchor: day, manual: false }, charts,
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
    const files = [];
    const trades = Array.from({ length: n }, (_, i) => trade(n, i, files));
    await writeFile(join(data, 'profiles', `p${n}.json`), JSON.stringify({ trades }));
    for (const file of files) {
      const full = join(xdg, 'com.quillmark.trading', 'screenshots', file.path);
      await mkdir(join(full, '..'), { recursive: true });
      await writeFile(full, file.bytes);
    }
  }
  return xdg;
}

// Enters the profile and waits until its screenshots are read back into the page.
async function enter(page, size) {
  await page.evaluate(async (id) => {
    const { app, profiles } = window.qm;
    app.navigate('weekly');
    await profiles.selectProfileAndEnter(id);
    app.navigate('weekly');
  }, `p${size}`);
  await page.waitForFunction((id) => {
    const { profileState } = window.qm.profiles;
    return profileState.activeProfileId === id && profileState.trades.every((t) => !String(t.charts?.executed?.img ?? '').startsWith('file:'));
  }, `p${size}`, { timeout: 600_000, polling: 200 });
}

// One measurement of each step in the page, each from the user's action to the screen showing it.
const measureView = (page) => page.evaluate(async () => {
  const { app } = window.qm;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  performance.mark('open');
  let start = performance.now();
  app.navigate('journal');
  performance.mark('open drawn');
  await frame();
  const open = performance.now() - start;
  performance.mark('open frame');
  if (!document.querySelector('.trade-card')) throw new Error('no trade card on screen');
  const cards = document.querySelectorAll('.trade-card').length;
  const openIds = [...document.querySelectorAll('.trade-card')].map((card) => card.dataset.tradeId);
  const screen = document.querySelector('.journal').outerHTML;
  const search = document.getElementById('fs');
  if (!search) throw new Error('no search box on screen');
  const listBefore = document.getElementById('journal-list').outerHTML;
  // A letter's own work ends once its list is laid out (reading the list's size makes the page lay it
  // out at once); the frame after it also waits for the screen's next refresh, idle time included.
  const typeLetter = async (text) => {
    performance.mark(`letter ${text}`);
    const started = performance.now();
    search.value = text;
    search.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('journal-list')?.getBoundingClientRect();
    const work = performance.now() - started;
    performance.mark(`letter ${text} laid out`);
    await frame();
    performance.mark(`letter ${text} frame`);
    return { work, painted: performance.now() - started };
  };
  const { work: typeWork, painted: type } = await typeLetter('e');
  const listAfter = document.getElementById('journal-list').outerHTML;
  const drawnAfter = document.querySelectorAll('.trade-card').length;
  const { work: typeAgainWork, painted: typeAgain } = await typeLetter('eu');
  start = performance.now();
  document.getElementById('journal-calendar-btn').click();
  await frame();
  const calendar = performance.now() - start;
  if (!document.getElementById('journal-date-picker')) throw new Error('the date picker did not open');
  document.getElementById('journal-calendar-btn').click();
  // The picker redrew the toolbar: the search box now on screen is another node.
  const box = document.getElementById('fs');
  box.value = '';
  box.dispatchEvent(new Event('input', { bubbles: true }));
  return { screen, open, type, typeWork, typeAgain, typeAgainWork, calendar, cards, openIds, drawnAfter, listBefore, listAfter };
});

// The page's trades and the fields its statistics show, for the floors in node. Read a thousand trades at a
// time: Node's WebSocket refuses a message of more than a few megabytes, and 10,000 trades with their images
// are about ten.
const TRADES_PER_READ = 1_000;
async function pageTrades(page) {
  const { count, fields } = await page.evaluate(() => {
    const { profileState } = window.qm.profiles;
    return { count: profileState.trades.length, fields: profileState.extraFields || {} };
  });
  const trades = [];
  for (let from = 0; from < count; from += TRADES_PER_READ) {
    trades.push(...await page.evaluate(({ start, end }) => window.qm.profiles.profileState.trades.slice(start, end), { start: from, end: from + TRADES_PER_READ }));
  }
  return { trades, fields };
}

// Opening the journal's functions in node: the statistics, the month of the calendar, the rows of
// the first `cards` cards and their facts.
function openInNode({ trades, fields }, cards) {
  const today = new Date().toISOString().slice(0, 10);
  const started = performance.now();
  statsCardsMarkup(trades, fields);
  tradeCalendarData(trades, calendarMonthShown(null, trades, today), { today });
  const rows = journalRowReader(trades, { filters: emptyJournalFilters(), search: '' }).readTo(cards + 1);
  rows.slice(0, cards).forEach(journalCardFacts);
  return performance.now() - started;
}

// A letter's pure computation in node: the rows the search leaves, read as far as the page reads
// them (the cards it draws and one more), and what those cards show.
function letterInNode({ trades }, cards) {
  const started = performance.now();
  const rows = journalRowReader(trades, { filters: emptyJournalFilters(), search: 'e' }).readTo(cards + 1);
  if (!rows.length) throw new Error('the search left no rows');
  rows.slice(0, cards).forEach(journalCardFacts);
  return performance.now() - started;
}

// The app's stylesheet as text, for the bare page.
const styleText = (page) => page.evaluate(() => [...document.styleSheets]
  .map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join('\n')).join('\n'));

// What stops the journal's open short of its functions in node: the bare page drawing the journal screen's
// markup as the open drew it (statistics, calendar, toolbar, first cards), until the frame after.
const screenInBarePage = (bare, { screen }) => bare.evaluate(async (markup) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  document.getElementById('bare-list').replaceChildren();
  await frame();
  const started = performance.now();
  document.getElementById('bare-list').innerHTML = markup;
  document.getElementById('bare-list').getBoundingClientRect();
  await frame();
  return performance.now() - started;
}, screen);

// The part of every floor drawn by a page that no drawing can cut: the bare page's next frame with nothing
// changed, timed as the open is (from a task until the frame after it).
const frameInBarePage = (bare) => bare.evaluate(async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  await frame();
  const started = performance.now();
  await frame();
  return performance.now() - started;
});

// The floor of a letter: the bare page shows the list as it stood before the letter, then replaces
// it with the list after it; timed until the frame after, as the letter in the app.
const letterInBarePage = (bare, { listBefore, listAfter }) => bare.evaluate(async ({ before, after }) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  document.getElementById('bare-list').innerHTML = before;
  await frame();
  const started = performance.now();
  document.getElementById('bare-list').innerHTML = after;
  document.getElementById('bare-list').getBoundingClientRect();
  await frame();
  return performance.now() - started;
}, { before: listBefore, after: listAfter });

async function openBarePage(css) {
  const browser = await launchDevtoolsBrowser();
  const bare = await openDevtoolsPage(browser, 'about:blank');
  bare.browser = browser;
  await bare.setViewportSize({ width: 1400, height: 900 });
  await bare.evaluate((text) => {
    const style = document.createElement('style');
    style.textContent = text;
    document.head.append(style);
    const list = document.createElement('div');
    list.id = 'bare-list';
    document.body.append(list);
  }, css);
  return bare;
}

// Saving one edited trade as a trader does: open its card, change its lessons, click "Save trade" and
// wait until the editor has closed; then write_json of the document the save left. The list is first
// awaited as it was opened (its first cards those of `openIds`): the search measureView cleared redraws
// it in its own time.
const measureSave = (page, run, openIds) => page.evaluate(async ({ n, openIds }) => {
  const { profiles } = window.qm;
  const { profileState, qmStore } = profiles;
  const until = async (check, what) => {
    const deadline = performance.now() + 120_000;
    while (!check()) {
      if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
  };
  const shown = () => [...document.querySelectorAll('.trade-card')].slice(0, openIds.length).map((card) => card.dataset.tradeId);
  await until(() => shown().join() === openIds.join(), 'the list as opened again');
  document.querySelectorAll('.trade-card')[n % Math.min(5, openIds.length)].click();
  await until(() => document.getElementById('f-les'), 'the trade editor');
  const lessons = document.getElementById('f-les');
  lessons.value = `Edited in run ${n}`;
  lessons.dispatchEvent(new Event('input', { bubbles: true }));
  let start = performance.now();
  document.querySelector('[data-action="saveTrade"]').click();
  await until(() => !document.getElementById('f-les'), 'the editor to close after the save');
  const save = performance.now() - start;
  const doc = JSON.parse(qmStore.getItem(`profile_${profileState.activeProfileId}`));
  start = performance.now();
  await qmStore.invoke('write_json', { key: 'bench_profile_copy', value: doc });
  const writeJson = performance.now() - start;
  return { save, writeJson };
}, { n: run, openIds });

// Each build's host over data of its own, in a browser of its own.
async function opened(build) {
  const xdg = await makeDataFolder();
  const host = await startHost({ dataDir: xdg, ...(build.binary ? { binary: build.binary } : {}) });
  const browser = await launchDevtoolsBrowser();
  const page = await openDevtoolsAppPage(browser, host.url);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true, null, { timeout: 120_000 });
  const bare = await openBarePage(await styleText(page));
  return { ...build, xdg, host, browser, page, bare };
}

// The phases between the page's marks in measureView.
const TRACED_PHASES = ['open', 'open drawn', 'open frame', 'letter e', 'letter e laid out', 'letter e frame'];
const tracing = process.argv.includes('--trace');
const traces = [];
async function tracedView(side) {
  const { value, events } = await traceOf(side.browser, () => measureView(side.page));
  traces.push({ name: side.name, open: value.open, type: value.type, phases: mainThreadBreakdown(events, TRACED_PHASES) });
  if (process.env.TRACE_NAMES) {
    const byName = {};
    for (const e of events) if (e.ph === 'X' && e.dur > 0) byName[e.name] = (byName[e.name] ?? 0) + e.dur / 1000;
    console.error(Object.entries(byName).sort((a, b) => b[1] - a[1]).slice(0, 25));
  }
  return value;
}

const builds = buildsArgument();
const sides = [];
const emptyResults = () => ({
  open: [], openNode: [], openBare: [], emptyFrame: [], type: [], typeWork: [], typeAgain: [], typeAgainWork: [], compute: [], bare: [], calendar: [], save: [], writeJson: [], cards: 0,
});
const results = Object.fromEntries(builds.map((b) => [b.name, Object.fromEntries(SIZES.map((n) => [n, emptyResults()]))]));
try {
  for (const build of builds) sides.push(await opened(build));
  for (let run = 0; run < runs; run += 1) {
    for (const size of run % 2 ? [...SIZES].reverse() : SIZES) {
      for (const side of run % 2 ? [...sides].reverse() : sides) {
        const { page, bare } = side;
        const r = results[side.name][size];
        const step = (what) => console.error(`run ${run + 1} of ${runs}: ${size} trades, ${side.name}: ${what}`);
        await enter(page, size);
        step('entered');
        const traced = tracing && run === runs - 1 && size === SIZES.at(-1);
        const view = traced ? await tracedView(side) : await measureView(page);
        step('view measured');
        const saved = await measureSave(page, run, view.openIds);
        step('save measured');
        for (const key of ['open', 'type', 'typeWork', 'typeAgain', 'typeAgainWork', 'calendar']) r[key].push(view[key]);
        r.cards = view.cards;
        const trades = await pageTrades(page);
        step('trades read');
        // Node's compiled code warmed by a first call, as the page's is by the screens it has drawn.
        openInNode(trades, view.cards);
        r.openNode.push(openInNode(trades, view.cards));
        letterInNode(trades, view.drawnAfter);
        r.compute.push(letterInNode(trades, view.drawnAfter));
        r.bare.push(await letterInBarePage(bare, view));
        r.openBare.push(await screenInBarePage(bare, view));
        r.emptyFrame.push(await frameInBarePage(bare));
        step('done');
        r.save.push(saved.save);
        r.writeJson.push(saved.writeJson);
      }
    }
  }
} finally {
  for (const side of sides) {
    await side.bare.browser.close();
    await side.browser.close();
    await side.host.stop();
    await rm(side.xdg, { recursive: true, force: true });
  }
}

console.log(`journal view, ${runs} runs per size, alternating${builds.length > 1 ? ' between the builds' : ''}; ${loadLine()} at the end`);
// One build's figures: each size's steps, then how the larger profile compares with the smaller.
function report(name, bySize) {
  for (const size of SIZES) {
    const r = bySize[size];
    console.log(`${builds.length > 1 ? `${name}: ` : ''}${size} trades (${r.cards} cards drawn at first)`);
    console.log(`  open the journal view   ${medianAndRange(r.open, 1)}`);
    console.log(`  its functions in node   ${medianAndRange(r.openNode, 1)}`);
    console.log(`  its screen drawn by a bare page ${medianAndRange(r.openBare, 1)}`);
    console.log(`  a bare page's frame, nothing drawn ${medianAndRange(r.emptyFrame, 1)}`);
    console.log(`  type one search letter  ${medianAndRange(r.type, 1)}`);
    console.log(`  its work, laid out      ${medianAndRange(r.typeWork, 1)}`);
    console.log(`  type a second letter    ${medianAndRange(r.typeAgain, 1)}`);
    console.log(`  its work, laid out      ${medianAndRange(r.typeAgainWork, 1)}`);
    console.log(`  its computation in node ${medianAndRange(r.compute, 2)}`);
    console.log(`  the same cards drawn by a bare page ${medianAndRange(r.bare, 1)}`);
    console.log(`  keystroke / computation ${(median(r.type) / median(r.compute)).toFixed(2)} to the next frame, ${(median(r.typeWork) / median(r.compute)).toFixed(2)} its work, ${(median(r.typeAgainWork) / median(r.compute)).toFixed(2)} the second letter's work`);
    console.log(`  open the date picker    ${medianAndRange(r.calendar, 1)}`);
    console.log(`  save one edited trade   ${medianAndRange(r.save, 1)}`);
    console.log(`  write_json alone        ${medianAndRange(r.writeJson, 1)}`);
    console.log(`  save / write_json       ${(median(r.save) / median(r.writeJson)).toFixed(2)}`);
  }
  const [small, large] = SIZES.map((n) => bySize[n]);
  reportGoal(`${name}: journal open at ${SIZES[1]} trades (to the frame after) / its functions in node`, median(large.open) / median(large.openNode), OPEN_GOAL);
  reportGoal(`${name}: journal open at ${SIZES[1]} trades / its functions in node and its screen drawn by a bare page`, median(large.open) / (median(large.openNode) + median(large.openBare)), OPEN_DRAWN_GOAL);
  // What stops the goal in node's terms: the frame alone, and the bare page's drawing of the same screen.
  const frameFloor = median(large.emptyFrame) / median(large.openNode);
  const drawnFloor = (median(large.openNode) + median(large.openBare)) / median(large.openNode);
  console.log(`${name}: the floor of that goal in Chromium: a frame with nothing drawn is ${frameFloor.toFixed(2)}× the functions in node, the functions and the bare page's drawing of the same screen ${drawnFloor.toFixed(2)}×`);
  reportGoal(`${name}: one search letter at ${SIZES[1]} trades / the same cards drawn by a bare page`, median(large.type) / median(large.bare), LETTER_GOAL);
  for (const key of ['open', 'type', 'calendar']) {
    console.log(`${key}: ${SIZES[1]} / ${SIZES[0]} = ${(median(large[key]) / median(small[key])).toFixed(2)}`);
  }
}
for (const [name, bySize] of Object.entries(results)) report(name, bySize);
for (const { name, open, type, phases } of traces) {
  console.log(`${name}: traced at ${SIZES.at(-1)} trades (open ${open.toFixed(1)} ms, letter ${type.toFixed(1)} ms), the page's main thread:`);
  for (const { phase, ms, kinds } of phases) {
    const parts = Object.entries(kinds).sort((a, b) => b[1] - a[1]).map(([kind, t]) => `${kind} ${t.toFixed(1)}`);
    console.log(`  ${phase}: ${ms.toFixed(1)} ms = ${parts.join(', ')}`);
  }
}
