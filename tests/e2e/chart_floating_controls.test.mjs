// The floating controls of a journal trade's history chart in browser mode: copy and paste through
// the system clipboard with the page's own copy behind it, outside payloads refused or normalised,
// the right-click menu's counts, the colour palette's commits, Escape and custom colours kept in
// the shared chart preferences (the colour also as the kind's default), and the chart style shared with a second page. With
// CHART_SURFACE_SCREENSHOTS set, screenshots of the controls at 1000×800 and 480×600 go there.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { rowsInsidePlot, shot } from './chart_rows.mjs';
import { openAppPage, pollUntil } from './harness.mjs';
import { APP_ID, booted } from './profile_fixtures.mjs';
import { openTradeChart, tradeChartFixture } from './trade_chart_fixture.mjs';

const chart = tradeChartFixture({
  ready: ({ browser, host }) => browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(host.url).origin }),
});

const state = (page) => page.evaluate(() => window.qm.chartTools.referenceChartState());
const message = (page) => page.textContent('[data-chart-message]');
const preferencesFile = () => join(chart.data.xdg, APP_ID, 'data', 'quillmark_chart_preferences_v1.json');

// Plot pixels of a data point and the page point of plot pixels.
const pointOf = (page, p) => page.evaluate((q) => window.qm.chartTools.referenceChartProbe().point(q.time, q.price), p);
async function pagePoint(page, x, y) {
  const box = await page.locator('[data-chart-plot]').boundingBox();
  return { x: box.x + x, y: box.y + y };
}
// Every box of `selectors` lies inside the viewport; none of them overlaps another.
async function laidOut(page, selectors) {
  const size = page.viewportSize();
  const boxes = [];
  for (const selector of selectors) {
    const box = await page.locator(selector).boundingBox();
    assert.ok(box, `${selector} is shown`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width + 0.5 && box.y + box.height <= size.height + 0.5, `${selector} inside ${size.width}×${size.height}`);
    boxes.push(box);
  }
  for (let i = 0; i < boxes.length; i += 1) {
    for (let j = i + 1; j < boxes.length; j += 1) {
      const [a, b] = [boxes[i], boxes[j]];
      const apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
      assert.ok(apart, `${selectors[i]} and ${selectors[j]} do not overlap`);
    }
  }
}

test('clipboard, context menu, palette, chart style and chart settings on a journal trade\'s chart', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.setViewportSize({ width: 1000, height: 800 });
  await openTradeChart(page);
  const probe = await page.evaluate(() => {
    const r = window.qm.chartTools.referenceChartProbe();
    const range = r.chart.timeScale().getVisibleLogicalRange();
    const series = r.chart.panes()[0].getSeries()[0];
    const bars = series.data();
    const at = (f) => bars[Math.floor(range.from + (range.to - range.from) * f)];
    return { a: at(0.3), b: at(0.45), c: at(0.6) };
  });
  const line = (from, to, locked = false) => ({ kind: 'trend-line', style: {}, locked, points: [{ time: from.time, price: from.close }, { time: to.time, price: to.close }] });
  await page.evaluate((list) => window.qm.chartTools.referenceChartProbe().importDrawings(list), [
    line(probe.a, probe.b), line(probe.b, probe.c), line(probe.a, probe.c, true),
  ]);
  assert.equal((await state(page)).drawings, 3);

  // Right-click on empty plot: two unlocked drawings to remove.
  const empty = await pagePoint(page, 40, 30);
  await page.mouse.click(empty.x, empty.y, { button: 'right' });
  await page.waitForSelector('.chart-menu [data-menu-item="remove-drawings"]');
  assert.equal(await page.textContent('[data-menu-item="remove-drawings"]'), 'Remove 2 drawings');
  await shot(page, 'context-menu');
  await laidOut(page, ['.chart-menu']);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.chart-menu').count(), 0);

  // Nothing copied in this page: a 101-drawing payload on the system clipboard adds nothing.
  const payload = (drawings) => JSON.stringify({ type: 'quillmark-drawings-v1', drawings });
  const setClipboard = (text) => page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await setClipboard(payload(Array.from({ length: 101 }, () => line(probe.a, probe.b))));
  await page.mouse.click(empty.x, empty.y);
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => document.querySelector('[data-chart-message]').textContent === 'Copy a drawing before pasting.');
  assert.equal((await state(page)).drawings, 3);

  // A pasted text drawing of 10 MB with an unknown style member: kept as capped text, the member dropped.
  await setClipboard(payload([{ kind: 'text', text: 'x'.repeat(10 * 1024 * 1024), style: { onload: 'alert(1)', fontSize: 14 }, points: [{ time: probe.b.time, price: probe.b.close }] }]));
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => window.qm.chartTools.referenceChartState().drawings === 4);
  const text = (await state(page)).snapshot.drawings.at(-1);
  assert.equal(text.text.length, 10_000);
  assert.equal(text.style.onload, undefined);
  await page.keyboard.press('Control+Z');
  assert.equal((await state(page)).drawings, 3);

  // Select the first line, copy it, paste: a second line 24 px below and the whole bars nearest 24 px
  // right (its points stay on candle times, as after a drag), selected, with a new id.
  const [first] = (await state(page)).snapshot.drawings;
  const p0 = await pointOf(page, first.points[0]);
  const p1 = await pointOf(page, first.points[1]);
  const middle = await pagePoint(page, (p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
  await page.mouse.click(middle.x, middle.y);
  assert.equal((await state(page)).selected.length, 1);
  await page.keyboard.press('Control+C');
  assert.equal(await message(page), 'Drawing copied.');
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => window.qm.chartTools.referenceChartState().drawings === 4);
  const s = await state(page);
  const pasted = s.snapshot.drawings.at(-1);
  assert.notEqual(pasted.id, first.id);
  assert.deepEqual(s.selected, [pasted.id]);
  const q0 = await pointOf(page, pasted.points[0]);
  const spacing = await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.timeScale().options().barSpacing);
  const bars = Math.max(1, Math.round(24 / spacing));
  assert.ok(Math.abs(q0.x - p0.x - bars * spacing) < 0.5 && Math.abs(q0.y - p0.y - 24) < 0.5, `moved by ${q0.x - p0.x}, ${q0.y - p0.y} at ${spacing} px a bar`);
  assert.equal(pasted.points[0].time - first.points[0].time, bars * 60, 'by whole one-minute bars');

  // The palette from the quick toolbar: each swatch commits, Escape goes back to the last commit.
  await page.waitForSelector('[data-quickbar] [data-quick-color="color"]');
  const colour = async () => (await state(page)).snapshot.drawings.find((d) => d.id === pasted.id).style.color;
  await page.click('[data-quickbar] [data-quick-color="color"]');
  await page.click('[data-palette-swatch="#f23645"]');
  assert.equal(await colour(), '#f23645');
  await shot(page, 'palette');
  await laidOut(page, ['[data-chart-plot] [data-palette]', '[data-quickbar]']);
  await page.click('[data-palette-swatch="#4caf50"]');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('[data-chart-plot] [data-palette]').isHidden(), true);
  assert.equal(await colour(), '#4caf50', 'the last committed swatch stays');
  await shot(page, 'quick-toolbar');

  // A custom colour: refused while not a hex colour, then added, applied and kept in the shared preferences.
  await page.click('[data-quickbar] [data-quick-color="color"]');
  await page.click('[data-palette-add]');
  await page.fill('[data-palette-hex]', '#12345');
  await page.click('[data-palette-confirm]');
  assert.equal(await page.textContent('[data-palette-error]'), 'Use a HEX color such as #2962ff.');
  await page.fill('[data-palette-hex]', '#123456');
  await page.click('[data-palette-confirm]');
  assert.equal(await colour(), '#123456');
  await page.keyboard.press('Escape');
  await pollUntil(async () => {
    const stored = JSON.parse(await readFile(preferencesFile(), 'utf8').catch(() => '{}'));
    return stored.preferences?.customColors?.includes('#123456') && stored.preferences.defaults?.['trend-line']?.color === '#123456';
  }, 'the custom colour in the shared preferences, and as the trend line\'s default');

  // Heikin Ashi: its note, and a second page takes the shared chart style.
  await page.click('[data-chart-style-toggle]');
  await page.click('[data-chart-style="heikin-ashi"]');
  assert.equal(await message(page), 'Heikin Ashi uses averaged candles. OHLC readout and trade tools use market prices.');
  await pollUntil(async () => JSON.parse(await readFile(preferencesFile(), 'utf8')).chartType === 'heikin-ashi', 'the shared chart style');
  const second = await booted(await openAppPage(chart.browser, chart.host));
  await second.waitForFunction(() => window.qm.charts.readGlobalChartSetting('quillmark.newTradeChartType.v1', null) === 'heikin-ashi');
  await second.close();

  // The chart settings window from the menu; Escape puts the opening appearance back.
  await page.mouse.click(empty.x, empty.y);
  await page.mouse.click(empty.x, empty.y, { button: 'right' });
  await page.click('[data-menu-item="chart-settings"]');
  await page.waitForSelector('[data-frame-window="chart-settings"]');
  await page.click('[data-action="chartSettingsTab"][data-tab="canvas"]');
  await shot(page, 'chart-settings');
  await laidOut(page, ['[data-frame-window="chart-settings"]']);
  await page.selectOption('[data-appearance="backgroundType"]', 'gradient');
  assert.equal(await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.options().layout.background.type), 'gradient');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.options().layout.background.type), 'solid');

  // At the smallest window size the toolbar, the palette, the menu and the window stay inside and apart.
  await page.setViewportSize({ width: 480, height: 600 });
  await page.locator('.chart-surface-workspace').scrollIntoViewIfNeeded();
  const seen = await page.evaluate(() => {
    const r = window.qm.chartTools.referenceChartProbe();
    const width = r.chart.paneSize(0).width;
    const height = r.chart.paneSize(0).height;
    const at = (x, y) => {
      const time = r.chart.timeScale().coordinateToTime(x);
      return { time, price: r.chart.panes()[0].getSeries()[0].coordinateToPrice(y) };
    };
    return { from: at(width * 0.3, height * 0.4), to: at(width * 0.7, height * 0.4), middle: { x: width / 2, y: height * 0.4 } };
  });
  await page.evaluate((list) => window.qm.chartTools.referenceChartProbe().importDrawings(list), [{ kind: 'trend-line', style: {}, points: [seen.from, seen.to] }]);
  const centre = await pagePoint(page, seen.middle.x, seen.middle.y);
  await page.mouse.click(centre.x, centre.y);
  await page.waitForSelector('[data-quickbar] [data-quick-color="color"]');
  await laidOut(page, ['[data-quickbar]']);
  await shot(page, 'quick-toolbar');
  await page.click('[data-quickbar] [data-quick-color="color"]');
  await laidOut(page, ['[data-chart-plot] [data-palette]', '[data-quickbar]']);
  await shot(page, 'palette');
  await page.keyboard.press('Escape');
  const small = await pagePoint(page, 20, 20);
  await page.mouse.click(small.x, small.y, { button: 'right' });
  await page.waitForSelector('.chart-menu');
  await laidOut(page, ['.chart-menu']);
  await shot(page, 'context-menu');
  await page.click('[data-menu-item="chart-settings"]');
  await laidOut(page, ['[data-frame-window="chart-settings"]']);
  await shot(page, 'chart-settings');
  await page.keyboard.press('Escape');

  // Indicator rows float over their panes: a price study and one in a pane of its own. After an
  // Add the focus stays in the picker, so Escape closes it; the open picker leaves the button that
  // opened it free, so a click there closes it too, however the narrow toolbar wraps.
  const trigger = '.chart-surface-bar [data-action="chartIndicators"]';
  await page.click(trigger);
  await page.click('[data-action="chartIndicatorAdd"][data-kind="sma"]');
  await page.click('[data-action="chartIndicatorAdd"][data-kind="rsi"]');
  assert.ok(await page.evaluate(() => Boolean(document.activeElement?.closest('[data-indicator-picker]'))), 'the focus stays in the picker after an Add');
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-indicator-picker]', { state: 'detached' });
  assert.ok(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), trigger), 'Escape gives the focus back to the Indicators button');
  await page.click(trigger);
  await page.waitForSelector('[data-indicator-picker]');
  await page.locator(trigger).scrollIntoViewIfNeeded();
  // Every part of the button, not only the middle a click aims at: text a little wider would move it.
  const covered = await page.evaluate((selector) => {
    const button = document.querySelector(selector);
    const box = button.getBoundingClientRect();
    const points = [[4, box.height / 2], [box.width / 2, box.height / 2], [box.width - 4, box.height / 2], [box.width / 2, 3], [box.width / 2, box.height - 3]]
      .map(([x, y]) => [box.x + x, box.y + y]);
    return points.filter(([x, y]) => !button.contains(document.elementFromPoint(x, y)));
  }, trigger);
  assert.deepEqual(covered, [], 'the open picker leaves its Indicators button free');
  await page.click(trigger);
  await page.waitForSelector('[data-indicator-picker]', { state: 'detached' });
  await page.waitForFunction(() => document.querySelectorAll('[data-chart-plot] [data-indicator-row]:not([hidden])').length === 2);
  await rowsInsidePlot(page, '[data-chart-plot]');
  await shot(page, 'indicator-rows');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
