// The weekly review and the analytics page in headless Chromium against the real host: reflections stored
// under their own week on disk, the comparison pickers, and the analytics page's hover texts, calendar and
// filters checked against the pure page figures.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { analyticsFmt, analyticsPageData } from '../../web/src/analytics/index.js';
import { TRADES } from '../../web/test/analytics/fixture.js';
import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const trade = (id, date, day, result, pair) => ({
  id, date, day, result, pair, direction: 'Long', session: 'London', rMultiple: '+1R', percentGain: '+1%',
  emotion: '', lessons: '', linkedIds: [], starred: false,
});

// Weeks of 2024-01-08, 2024-02-05 and 2024-02-12; months January and February 2024.
const WEEK_TRADES = [
  trade('a1', '2024-01-10', 'Wednesday', 'Win', 'EURUSD'),
  trade('b1', '2024-02-06', 'Tuesday', 'Loss', 'XAUUSD'),
  trade('b2', '2024-02-08', 'Thursday', 'Win', '<b>GBP</b>'),
  trade('c1', '2024-02-13', 'Tuesday', 'Win', 'EURUSD'),
];
const PRESET = 'Guide: what went well?';

const seeded = (trades, extra = {}) => ({
  'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades, weeklyReflectionPreset: PRESET, ...extra },
});

const openView = async (page, view) => {
  await page.click(`.tabs .tab[data-view="${view}"]`);
  await page.waitForSelector(view === 'weekly' ? '.weekly-page' : '.analytics-page');
};

const chooseWeek = async (page, key) => {
  await page.selectOption('.weekly-select', key);
  await page.waitForSelector(`.weekly-reflection-text[data-week-key="${key}"]`);
};

const waitForFile = (path, ok) => pollUntil(async () => {
  const doc = await readJson(path).catch(() => null);
  return doc && ok(doc) ? doc : null;
}, `${path} to change`);

test('a reflection stays with the week it was typed into, on screen and on disk', async () => {
  const { app, open } = await startSeeded(seeded(WEEK_TRADES, { weeklyReflections: { '2024-01-09': 'Legacy words' } }));
  const page = await open();
  await openView(page, 'weekly');

  await chooseWeek(page, '2024-02-05');
  assert.equal(await page.inputValue('.weekly-reflection-text'), PRESET, 'a week never typed into shows the guide text');
  await page.fill('.weekly-reflection-text', 'Week A notes');
  await chooseWeek(page, '2024-02-12');
  assert.equal(await page.inputValue('.weekly-reflection-text'), PRESET);
  await chooseWeek(page, '2024-02-05');
  assert.equal(await page.inputValue('.weekly-reflection-text'), 'Week A notes');

  const doc = await waitForFile(join(app, 'data/profiles/p1.json'), (d) => d.weeklyReflections?.['2024-02-05'] === 'Week A notes');
  assert.equal(doc.weeklyReflections['2024-02-12'], undefined, 'nothing is stored under the other week');

  await chooseWeek(page, '2024-01-08');
  assert.equal(await page.inputValue('.weekly-reflection-text'), 'Legacy words', 'the Tuesday key is found');

  await chooseWeek(page, '2024-02-05');
  const text = await page.innerText('.weekly-page');
  for (const line of ['2 trades this week (break even: 0)', 'Weekly Reflection', 'Saved automatically as you type', '<b>GBP</b>']) {
    assert.ok(text.includes(line), line);
  }
  assert.equal(await page.locator('.weekly-page b').count(), 0, 'a pair name is text, never markup');
  assert.deepEqual(page.pageErrors, []);
});

test('"Insert guide questions" puts the questions after the week\'s reflection, and Ctrl+Z takes them back', async () => {
  const { app, open } = await startSeeded(seeded(WEEK_TRADES, { weeklyReflections: { '2024-02-05': 'Held my stops.' } }));
  const page = await open();
  await openView(page, 'weekly');
  await chooseWeek(page, '2024-02-05');
  const path = join(app, 'data/profiles/p1.json');

  await page.click('.weekly-reflection [data-action="insertReflectionPreset"]');
  assert.equal(await page.inputValue('.weekly-reflection-text'), `Held my stops.\n\n${PRESET}`);
  await waitForFile(path, (d) => d.weeklyReflections?.['2024-02-05'] === `Held my stops.\n\n${PRESET}`);
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'weekly-reflection-text', 'the box keeps the caret');

  await page.keyboard.press('Control+z');
  assert.equal(await page.inputValue('.weekly-reflection-text'), 'Held my stops.');
  await page.locator('.weekly-reflection-text').blur();
  await waitForFile(path, (d) => d.weeklyReflections?.['2024-02-05'] === 'Held my stops.');

  // A week never written in shows the guide text; inserting it stores it once, not twice.
  await chooseWeek(page, '2024-02-12');
  await page.click('.weekly-reflection [data-action="insertReflectionPreset"]');
  assert.equal(await page.inputValue('.weekly-reflection-text'), PRESET);
  await waitForFile(path, (d) => d.weeklyReflections?.['2024-02-12'] === PRESET);
  assert.deepEqual(page.pageErrors, []);
});

test('a journal profile: plain Monte Carlo amounts from the inputs kept, a reversed range refused, no "-0.0%" bar', async () => {
  const trades = [
    { ...trade('m1', '2024-02-05', 'Monday', 'Loss', 'EURUSD'), percentGain: '-0.04%' },
    { ...trade('t1', '2024-02-06', 'Tuesday', 'Win', 'EURUSD'), percentGain: '+1%' },
  ];
  const { open } = await startSeeded(seeded(trades));
  const page = await open();
  await openView(page, 'analytics');
  assert.deepEqual(await page.locator('.an-day .an-bar-value').allTextContents(), ['0.0%', '+1.0%']);

  await page.fill('.an-mc-runs', '200');
  await page.fill('.an-mc-trades', '50');
  await page.fill('.an-mc-start', '5000');
  await page.click('[data-action="runAnalyticsMonteCarlo"]');
  await page.waitForSelector('.an-mc .an-card');
  assert.deepEqual([await page.inputValue('.an-mc-runs'), await page.inputValue('.an-mc-trades'), await page.inputValue('.an-mc-start')], ['200', '50', '5000']);
  const balances = await page.locator('.an-mc .an-card-value').allTextContents();
  assert.equal(balances.length, 6);
  // Fifty trades of -0.04% or +1% from 5,000: every balance lies between the two extremes, written without a currency.
  for (const text of balances.slice(0, 4)) {
    assert.match(text.trim(), /^\d{1,3}(,\d{3})*\.\d{2}$/);
    const value = Number(text.replaceAll(',', ''));
    assert.ok(value >= 5000 * 0.9996 ** 50 - 0.01 && value <= 5000 * 1.01 ** 50 + 0.01, text);
  }
  assert.doesNotMatch(await page.innerText('.an-mc'), /USD/);

  await page.click('[data-action="openAnalyticsDateRange"]');
  await page.fill('#analytics-range-from', '2024-02-06');
  await page.fill('#analytics-range-to', '2024-02-05');
  await page.click('#modal [data-action="applyAnalyticsDateRange"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Choose valid dates; the end date must be on or after the start.');
  assert.equal(await page.locator('#modal #analytics-range-from').count(), 1, 'the dialog stays open to correct it');
  await page.fill('#analytics-range-to', '2024-02-06');
  await page.click('#modal [data-action="applyAnalyticsDateRange"]');
  await page.waitForSelector('#modal #analytics-range-from', { state: 'detached' });
  assert.equal((await page.textContent('.an-range')).trim(), 'Feb 6 – Feb 6');
  assert.deepEqual(page.pageErrors, []);
});

test('one week chosen cannot be compared; two months win over two weeks', async () => {
  const { open } = await startSeeded(seeded(WEEK_TRADES));
  const page = await open();
  await openView(page, 'weekly');

  await page.click('.compare-weeks-open');
  await page.check('#modal input[data-key="2024-02-05"]');
  assert.equal(await page.textContent('.compare-confirm'), 'Compare 1 week');
  assert.ok(await page.isDisabled('.compare-confirm'));
  await page.check('#modal input[data-key="2024-02-12"]');
  assert.ok(await page.isEnabled('.compare-confirm'));
  await page.click('.compare-confirm');
  await page.waitForSelector('.compare-weeks');
  assert.ok((await page.innerText('.weekly-page')).includes('Combined: 2 weeks selected'));

  await page.click('.compare-weeks >> text=Exit Compare');
  await page.click('.compare-months-open');
  await page.click('.compare-select-all');
  assert.equal(await page.textContent('.compare-select-all'), 'Deselect All');
  await page.click('.compare-confirm');
  await page.waitForSelector('.compare-months');
  const text = await page.innerText('.weekly-page');
  assert.ok(text.includes('Combined: 2 months selected'));
  assert.ok(text.includes('4 trades across all selected months'));
  assert.deepEqual(await page.locator('.compare-card h4').allTextContents(), ['February 2024', 'January 2024']);
  assert.deepEqual(page.pageErrors, []);
});

const tooltipText = (page) => page.textContent('#analytics-tooltip');

// Moves the pointer onto a point of an element: `at` gives it from the element's box, else the middle of an SVG
// stroke (a donut segment is a ring, its box's centre lies in the hole).
async function hover(page, selector, at) {
  const point = await page.evaluate(({ selector, at }) => {
    const element = document.querySelector(selector);
    element.scrollIntoView({ block: 'center' });
    const box = element.getBoundingClientRect();
    if (at) return { x: box.left + at.x * box.width, y: box.top + at.y * box.height };
    const p = element.tagName === 'circle'
      ? { x: element.cx.baseVal.value, y: element.cy.baseVal.value - element.r.baseVal.value }
      : element.getPointAtLength(element.getTotalLength() / 2);
    const m = element.getScreenCTM();
    return { x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f };
  }, { selector, at });
  await page.evaluate(() => { document.getElementById('analytics-tooltip')?.style.setProperty('display', 'none'); });
  await page.mouse.move(point.x, point.y);
  await page.waitForFunction(() => document.getElementById('analytics-tooltip')?.style.display === 'block');
  return tooltipText(page);
}

test('the analytics page: hover texts, the calendar views and a filter that reaches every section', async () => {
  const { open } = await startSeeded(seeded(TRADES));
  const page = await open();
  await openView(page, 'analytics');
  const expected = analyticsPageData(TRADES, { today: '2026-01-01' });

  const cardValue = (label) => page.locator('.an-card', { has: page.locator(`.an-card-label:text-is("${label}")`) }).locator('.an-card-value').first().innerText();
  assert.equal(await cardValue('Total Trades'), String(expected.profitAndLoss.totalTrades));
  assert.equal(await cardValue('Win Rate'), analyticsFmt(expected.profitAndLoss.winRate, '%'));

  const chart = await hover(page, '.an-return-svg', { x: 0.99, y: 0.5 });
  assert.match(chart, /Trade P\/L: /);
  assert.match(chart, /Cumulative P\/L: /);
  assert.match(await hover(page, '.an-side-count .an-seg.buy'), /^Buy · Total Trades: \d+ \(\d+\.\d%\)$/);
  assert.match(await hover(page, '.an-side-winrate .an-seg.sell'), /^Sell · Win Rate: \d+\.\d%$/);
  const info = page.locator('.an-card', { has: page.locator('.an-card-label:text-is("Total P/L")') }).locator('.an-info');
  await info.hover();
  await page.waitForFunction(() => document.getElementById('analytics-tooltip').textContent.includes('Sum of recorded net P/L.'));

  // Calendar: the latest record's month first, the arrows, the year view and a tile back to its month.
  const title = () => page.textContent('.an-cal-title');
  assert.equal(await title(), 'April 2025');
  await page.click('.an-cal-next-month');
  await page.waitForFunction(() => document.querySelector('.an-cal-title').textContent === 'May 2025');
  await page.click('.an-cal-prev-year');
  await page.waitForFunction(() => document.querySelector('.an-cal-title').textContent === 'May 2024');
  await page.click('.an-toggles [data-key="mode"][data-value="year"]');
  await page.waitForSelector('.an-cal-year');
  assert.equal(await title(), '2024');
  assert.equal(await page.locator('.an-cal-tile').count(), 12);
  await page.click('.an-cal-next-year');
  await page.waitForFunction(() => document.querySelector('.an-cal-title').textContent === '2025');
  await page.click('.an-cal-tile[data-month="3"]');
  await page.waitForFunction(() => document.querySelector('.an-cal-title').textContent === 'March 2025');
  assert.equal(await page.locator('.an-cal-day').count(), 42);

  // One filter change: every section follows the pure figures of the same filter.
  const filters = { asset: 'EURUSD' };
  const filtered = analyticsPageData(TRADES, { filters, today: '2026-01-01' });
  await page.selectOption('.an-filter[data-key="asset"]', 'EURUSD');
  await page.waitForFunction((n) => [...document.querySelectorAll('.an-card')].some((c) =>
    c.querySelector('.an-card-label')?.textContent.trim() === 'Total Trades' && c.querySelector('.an-card-value').textContent.trim() === String(n)),
  filtered.profitAndLoss.totalTrades);
  assert.notEqual(filtered.profitAndLoss.totalTrades, expected.profitAndLoss.totalTrades);
  assert.equal(await cardValue('Win Rate'), analyticsFmt(filtered.profitAndLoss.winRate, '%'));
  assert.equal(await cardValue('Trades / active day'), filtered.frequency.perActiveDay.toFixed(2));
  assert.equal(await page.locator('.an-section:has(h3:text-is("Performance by session")) tbody tr').count(), filtered.sessions.length);
  assert.equal(await page.locator('.an-day .an-bar-col').count(), filtered.days.bars.length);
  assert.equal(await page.locator('.an-months tbody tr').count(), filtered.months.years.length + 1);
  const shown = await page.locator('.an-side-count .an-donut-centre').textContent();
  assert.equal(shown, `${filtered.sides.buy.trades} / ${filtered.sides.sell.trades}`);

  await page.click('.an-filters >> text=Clear');
  await page.waitForFunction(() => document.querySelector('.an-filter[data-key="asset"]').value === '');
  assert.equal(await cardValue('Total Trades'), String(expected.profitAndLoss.totalTrades));
  assert.ok(!(await page.innerText('.analytics-page')).includes('Analyze in AI Coach'));
  assert.deepEqual(page.pageErrors, []);
});

test('at 480 pixels "Winners and Losers" stays within its section, both columns of each side shown', async () => {
  const { open } = await startSeeded(seeded(TRADES));
  const page = await open();
  await page.setViewportSize({ width: 480, height: 600 });
  await openView(page, 'analytics');
  const section = page.locator('.an-section', { has: page.locator('h3:text-is("Winners and Losers")') });
  const fit = await section.evaluate((s) => {
    const box = s.getBoundingClientRect();
    const inner = [...s.querySelectorAll('.an-wl, .an-wl > *')].map((e) => e.getBoundingClientRect());
    return {
      overflow: s.scrollWidth - s.clientWidth,
      outside: inner.filter((r) => r.right > box.right + 0.5 || r.left < box.left - 0.5).length,
      page: document.documentElement.scrollWidth - window.innerWidth,
    };
  });
  assert.deepEqual(fit, { overflow: 0, outside: 0, page: 0 });
});
