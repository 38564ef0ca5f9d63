// The chart tool surface on a journal trade's history chart, in browser mode against the feed
// fake: drawing by drag, Ctrl-drag clones and their cancel, the Shift-drag ruler, Delete kept out
// of text fields, Escape closing the innermost thing first, the rectangle zoom and its way back,
// every first-set tool painted, the text resize handle, and
// one surface per window that leaves nothing behind when its host goes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { pickTool } from './chart_rail.mjs';
import { installTestHooks, openAppPage, pollUntil } from './harness.mjs';
import { booted } from './profile_fixtures.mjs';
import { openTradeChart, tradeChartFixture } from './trade_chart_fixture.mjs';

const chart = tradeChartFixture();

const state = (page) => page.evaluate(() => window.qm.chartTools.referenceChartState());
const stats = (page) => page.evaluate(() => window.qm.chartTools.surfaceStats());
const plotBox = (page) => page.locator('[data-chart-plot]').boundingBox();
// Clicking a control may scroll the page: the plot's place is read again after each.
async function pick(page, tool) {
  await pickTool(page, tool);
  return plotBox(page);
}

async function openChart(page) {
  await page.setViewportSize({ width: 1000, height: 800 });
  await openTradeChart(page);
}

async function drag(page, from, to, { steps = 6, during = null } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  if (during) await during();
  await page.mouse.up();
}

test('drawing, cloning, measuring, deleting and Escape on a journal trade\'s chart', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await openChart(page);
  assert.match(await page.textContent('[data-chart-status]'), /^1m · [1-9][\d,]* candles$/);

  // A trend line by press, drag and release, stored in data space.
  let box = await pick(page, 'trend-line');
  const at = (x, y) => ({ x: box.x + x, y: box.y + y });
  await drag(page, at(200, 200), at(420, 220));
  let s = await state(page);
  assert.equal(s.drawings, 1);
  assert.equal(s.tool, null);
  const [line] = s.snapshot.drawings;
  assert.equal(line.kind, 'trend-line');
  assert.ok(line.points.every((p) => p.time > 1_704_000_000 && p.time < 1_705_200_000 && p.price > 0.5 && p.price < 2), 'times in seconds, prices');
  const middle = await page.evaluate(([a, b]) => {
    const probe = window.qm.chartTools.referenceChartProbe();
    const p = probe.point(a.time, a.price);
    const q = probe.point(b.time, b.price);
    return { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 };
  }, line.points);

  // Ctrl-drag by 9 px clones; Escape during a second Ctrl-drag removes that copy.
  await page.keyboard.down('Control');
  await drag(page, at(middle.x, middle.y), at(middle.x + 9, middle.y), { steps: 3 });
  await page.keyboard.up('Control');
  assert.equal((await state(page)).drawings, 2);
  await page.keyboard.down('Control');
  await drag(page, at(middle.x, middle.y), at(middle.x + 30, middle.y + 20), {
    during: async () => {
      assert.equal((await state(page)).drawings, 3, 'the copy moves');
      await page.keyboard.press('Escape');
    },
  });
  await page.keyboard.up('Control');
  s = await state(page);
  assert.equal(s.drawings, 2);
  assert.equal(s.gesture, null);

  // A ruler by Shift-drag on empty space; Escape first ends a drag, then the ruler.
  await page.keyboard.down('Shift');
  await drag(page, at(150, 380), at(500, 330));
  await page.keyboard.up('Shift');
  s = await state(page);
  assert.match(s.ruler[1], /^[\d,]+ bars · (\d+d )?(\d+h )?\d+m$/);
  const moved = (await state(page)).snapshot.drawings.map((d) => d.points);
  await drag(page, at(middle.x, middle.y), at(middle.x + 40, middle.y + 40), {
    during: async () => {
      await page.keyboard.press('Escape');
      const during = await state(page);
      assert.equal(during.gesture, null, 'the drag ended first');
      assert.ok(during.ruler, 'the ruler stayed');
    },
  });
  assert.deepEqual((await state(page)).snapshot.drawings.map((d) => d.points), moved, 'the drag was put back');
  await page.keyboard.press('Escape');
  assert.equal((await state(page)).ruler, null);

  // Delete never acts in a text field; on the chart it removes the selection; Ctrl+Z brings it back.
  await page.mouse.click(box.x + middle.x, box.y + middle.y);
  assert.equal((await state(page)).selected.length, 1);
  await page.click('[data-chart-custom]');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Backspace');
  assert.equal((await state(page)).drawings, 2);
  box = await plotBox(page);
  await page.mouse.click(box.x + middle.x, box.y + middle.y);
  await page.keyboard.press('Delete');
  assert.equal((await state(page)).drawings, 1);
  await page.keyboard.press('Control+z');
  assert.equal((await state(page)).drawings, 2);
  assert.equal(await page.textContent('[data-chart-message]'), 'Restored with Undo.');

  // The drawings are the trade's: a timeframe switch and a new mount keep them where they were.
  const kept = (await state(page)).snapshot.drawings;
  await page.click('[data-action="chartTimeframe"][data-timeframe="5m"]');
  await page.click('[data-action="chartTimeframe"][data-timeframe="1m"]');
  assert.deepEqual((await state(page)).snapshot.drawings, kept);
  await page.click('#trade-replay-open');
  await page.waitForFunction(() => window.qm.chartTools.referenceChartState()?.drawings === 2);
  assert.deepEqual((await state(page)).snapshot.drawings.map((d) => d.points), kept.map((d) => d.points));

  // Rectangle zoom: a 7 px wide box only ends the mode; a larger one zooms; Zoom out restores the view.
  const view = () => page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.timeScale().getVisibleLogicalRange());
  const zoomDrag = async (width, height) => {
    await page.click('[data-action="chartToolZoomIn"]');
    box = await plotBox(page);
    await drag(page, { x: box.x + 200, y: box.y + 100 }, { x: box.x + 200 + width, y: box.y + 100 + height });
  };
  const whole = await view();
  await zoomDrag(7, 50);
  s = await state(page);
  assert.deepEqual([s.utility, s.zoomDepth], [null, 0]);
  assert.deepEqual(await view(), whole);
  await zoomDrag(200, 120);
  s = await state(page);
  assert.deepEqual([s.utility, s.zoomDepth], [null, 1]);
  // The chart applies a new visible range on its next frame.
  await pollUntil(async () => {
    const zoomed = await view();
    return zoomed.to - zoomed.from < (whole.to - whole.from) / 2;
  }, 'the time range narrowed to the box');
  await page.click('[data-action="chartToolZoomOut"]');
  await pollUntil(async () => {
    const restored = await view();
    return Math.abs(restored.from - whole.from) < 0.01 && Math.abs(restored.to - whole.to) < 0.01;
  }, 'Zoom out restored the view');
  assert.equal((await state(page)).zoomDepth, 0);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a tool of each way of placing is placed and painted on a trade\'s chart; text is edited and resized', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await openChart(page);
  let box = await plotBox(page);
  const at = (x, y) => ({ x: box.x + x, y: box.y + y });
  const click = (x, y) => page.mouse.click(box.x + x, box.y + y);
  // The editor leaves the plot about 580 by 450 pixels at 1000 by 800.
  // One tool of each way of placing (a drag, clicks ended by a double click, a freehand stroke,
  // one click); every tool's painting is the drawing-tools test's part.
  const places = [
    ['trend-line', () => drag(page, at(40, 40), at(140, 90))],
    ['path', async () => {
      await click(280, 40);
      await click(330, 80);
      await page.mouse.dblclick(box.x + 380, box.y + 50);
    }],
    ['brush', () => drag(page, at(280, 110), at(380, 150), { steps: 20 })],
    ['text', () => click(420, 120)],
    ['long-position', () => click(280, 300)],
  ];

  for (const [tool, place] of places) {
    box = await pick(page, tool);
    await place();
    const painted = await page.evaluate(() => window.qm.chartTools.referenceChartProbe().painted());
    const drawing = painted.at(-1);
    assert.equal(drawing?.kind, tool, `${tool} placed`);
    await page.keyboard.press('Escape');
    const ink = await page.evaluate((b) => window.qm.chartTools.referenceChartProbe().inkIn(b), drawing.bounds);
    assert.ok(ink > 20, `${tool} is painted (${ink} pixels)`);
  }
  assert.equal((await state(page)).drawings, places.length);

  // A double click on the selected text opens its editor; Enter saves the text as text.
  const label = (await page.evaluate(() => window.qm.chartTools.referenceChartProbe().painted())).find((d) => d.kind === 'text').bounds;
  await page.mouse.dblclick(box.x + (label.left + label.right) / 2, box.y + (label.top + label.bottom) / 2);
  await page.waitForSelector('.chart-text-editor');
  await page.keyboard.type('<b>x</b>');
  await page.keyboard.press('Enter');
  const texts = (await state(page)).snapshot.drawings.filter((d) => d.kind === 'text').map((d) => d.text);
  assert.deepEqual(texts, ['<b>x</b>']);
  assert.equal(await page.locator('[data-chart-surface] b').count(), 0);

  // The selected text's resize handle: Escape during a drag puts the size back; a drag away from
  // the text enlarges it.
  const sizeOf = async () => (await state(page)).snapshot.drawings.find((d) => d.kind === 'text').style.fontSize;
  const handle = page.locator('.chart-text-resize');
  await handle.waitFor();
  assert.equal(await handle.getAttribute('aria-label'), 'Resize text');
  const grip = await handle.boundingBox();
  const from = { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 };
  await drag(page, from, { x: from.x + 40, y: from.y + 10 }, { during: () => page.keyboard.press('Escape') });
  assert.equal(await sizeOf(), 14);
  await drag(page, from, { x: from.x + 40, y: from.y + 10 });
  assert.ok(await sizeOf() > 14, 'the text grew');
  if (process.env.CHART_SURFACE_SCREENSHOTS) await page.screenshot({ path: join(process.env.CHART_SURFACE_SCREENSHOTS, 'first-set.png') });
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a ruler across 90,061 s reads 1d 1h 1m 1s; one surface per window, none after its host left', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await openChart(page);
  await page.click('#trade-replay-open');
  await page.waitForFunction(() => window.qm.chartTools.referenceChartState() !== null);
  // A first paint may still be waiting for its frame; none stays pending.
  await page.waitForFunction(() => window.qm.chartTools.surfaceStats().frames === 0);
  assert.deepEqual(await stats(page), { alive: 1, keyHandlers: 2, frames: 0, timers: 0 });
  await page.evaluate(() => document.getElementById('trade-replay-host').remove());
  await page.waitForFunction(() => window.qm.chartTools.surfaceStats().alive === 0);
  assert.deepEqual(await stats(page), { alive: 0, keyHandlers: 0, frames: 0, timers: 0 });

  // Candles 90,061 s apart, mounted the way the trade editor mounts them.
  const start = Date.UTC(2024, 0, 8) / 1000;
  await page.evaluate(({ start: t0 }) => {
    const host = document.createElement('div');
    host.id = 'ruler-host';
    host.style.cssText = 'position:fixed;left:0;top:0;width:900px;z-index:10000;background:#fff';
    document.body.prepend(host);
    const rows = Array.from({ length: 30 }, (_, i) => [(t0 + i * 90_061) * 1000, 1.1, 1.2, 1.09, 1.1 + i / 1000, 5]);
    window.qm.chartTools.mountReferenceChart(host, rows, (t0 + 20 * 90_061) * 1000, 'EURUSD');
  }, { start });
  await page.waitForFunction((t0) => window.qm.chartTools.referenceChartProbe()?.point(t0, 1.1) !== null, start);
  const [a, b] = await page.evaluate((t0) => {
    const probe = window.qm.chartTools.referenceChartProbe();
    return [probe.point(t0 + 10 * 90_061, 1.1), probe.point(t0 + 11 * 90_061, 1.12)];
  }, start);
  const box = await plotBox(page);
  await page.keyboard.down('Shift');
  await drag(page, { x: box.x + a.x, y: box.y + a.y }, { x: box.x + b.x, y: box.y + b.y });
  await page.keyboard.up('Shift');
  assert.equal((await state(page)).ruler[1], '1 bars · 1d 1h 1m 1s');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('indicators: the picker, own panes, the limit of eight, an input changed, range studies fed one-minute candles, kept over a reload', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await openChart(page);
  const indicators = () => page.evaluate(() => window.qm.chartTools.indicatorPanelState());
  const add = (name) => page.click(`[data-indicator-picker] button:text-is("Add ${name}")`);
  await page.click('.chart-surface-bar [data-action="chartIndicators"]');
  await page.waitForSelector('[data-indicator-picker]');
  await page.fill('[data-indicator-search]', 'rs');
  assert.deepEqual(await page.locator('[data-indicator-picker] [data-action="chartIndicatorAdd"]').allTextContents(), ['Add RSI']);
  await page.fill('[data-indicator-search]', '');

  // SMA draws in the price pane; RSI opens a pane of its own with its two reference levels.
  await add('SMA');
  await add('RSI');
  let s = await indicators();
  assert.equal(s.panes, 2);
  assert.deepEqual(s.studies.map((study) => study.pane), [0, 1]);
  assert.ok(s.studies.every((study) => study.points[0] > 100), 'lines have points');
  for (const name of ['EMA', 'Bollinger Bands', 'Opening Gap', 'Session High/Low', 'MACD', 'ATR']) await add(name);
  await add('Supertrend');
  assert.equal(await page.textContent('[data-indicator-status]'), 'Up to eight indicators can be displayed at once.');
  s = await indicators();
  assert.equal(s.records.length, 8);
  assert.equal(s.panes, 4);
  await page.click('[data-indicator-picker] [data-action="chartIndicators"]');

  // Study series hold the history from a little left of the view; a view at the first candle loads it all.
  await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.timeScale().setVisibleLogicalRange({ from: 0, to: 120 }));
  await page.waitForFunction(() => window.qm.chartTools.indicatorPanelState().studies.every((study) => study.from === 0));

  // EMA 20 → 50: the line starts 30 candles later.
  const ema = s.records.find((r) => r.kind === 'ema').id;
  const emaPoints = async () => (await indicators()).studies.find((study) => study.id === ema).points[0];
  const before = await emaPoints();
  await page.click(`[data-action="chartIndicatorSettings"][data-id="${ema}"]`);
  const len = '[data-indicator-window] [data-setting="len"]';
  await page.fill(len, '50');
  await page.press(len, 'Tab');
  assert.equal(await emaPoints(), before - 30, 'previewed at once');
  await page.fill(len, '2.5');
  await page.press(len, 'Tab');
  assert.equal(await page.textContent('[data-indicator-error]'), 'Enter a valid positive indicator parameter.');
  assert.equal(await page.inputValue(len), '50');
  assert.equal(await emaPoints(), before - 30);
  // The window's template menu (the drawing windows' frame) saves the study's look and inputs.
  await page.click('[data-indicator-window] [data-action="chartTemplateMenu"]');
  await page.click('[data-indicator-window] [data-action="chartTemplateNaming"]');
  await page.fill('[data-indicator-window] [data-template-name]', 'Slow');
  await page.press('[data-indicator-window] [data-template-name]', 'Enter');
  await page.waitForSelector('[data-indicator-window] [data-frame-status]:has-text("Template saved: Slow")');
  if (process.env.CHART_SURFACE_SCREENSHOTS) {
    await page.click('[data-indicator-window] [data-action="chartTemplateMenu"]');
    for (const tab of ['inputs', 'style']) {
      await page.click(`[data-indicator-window] [data-action="chartSettingsWindowTab"][data-tab="${tab}"]`);
      for (const [width, height] of [[1000, 800], [480, 600]]) {
        await page.setViewportSize({ width, height });
        await page.locator('[data-chart-plot]').scrollIntoViewIfNeeded();
        // The window lays itself out for the chart as now on screen.
        await page.evaluate(() => window.dispatchEvent(new Event('resize')));
        await page.screenshot({ path: join(process.env.CHART_SURFACE_SCREENSHOTS, `indicator-${tab}-${width}.png`) });
      }
    }
    await page.setViewportSize({ width: 1000, height: 800 });
  }
  await page.click('[data-indicator-window] [data-action="chartSettingsWindowOk"]');
  assert.equal((await indicators()).records.find((r) => r.id === ema).options.len, 50);

  // The range studies read one-minute candles: on 1h, no opening gap on continuous candles, the same sessions as on 1m.
  const ranges = async () => Object.fromEntries((await indicators()).ranges.map((r) => [r.id, r.items]));
  const onMinutes = await ranges();
  assert.ok(Object.values(onMinutes).some((items) => items.length > 0), 'sessions are shown');
  await page.click('[data-action="chartTimeframe"][data-timeframe="1h"]');
  assert.deepEqual(await ranges(), onMinutes);
  assert.equal((await indicators()).failures.length, 0);
  if (process.env.CHART_SURFACE_SCREENSHOTS) await page.screenshot({ path: join(process.env.CHART_SURFACE_SCREENSHOTS, 'indicators.png') });

  // The list is kept: after a reload the chart shows the same eight.
  const kept = (await indicators()).records;
  await page.reload();
  await booted(await installTestHooks(page));
  await openChart(page);
  await page.waitForFunction(() => window.qm.chartTools.indicatorPanelState()?.studies.length === 6);
  assert.deepEqual((await indicators()).records, kept);
  assert.equal((await indicators()).panes, 4);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('indicators as a trader uses them: all thirteen offered, removals undone, rows at the crosshair\'s candle, readable panes, locks followed', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  // Not the list an earlier test kept.
  await page.evaluate(() => localStorage.removeItem('quillmark.newTradeChart.v1'));
  await openChart(page);
  const indicators = () => page.evaluate(() => window.qm.chartTools.indicatorPanelState());
  const add = (name) => page.click(`[data-indicator-picker] button:text-is("Add ${name}")`);
  const records = async () => (await indicators()).records.map((r) => r.kind);
  const undo = () => page.click('.chart-surface [data-action="chartToolUndo"]');
  const railMenu = async (menu, label) => {
    // A scope menu stays open after a choice; its button would close it again.
    if (!(await page.locator(`[data-rail-menu="${menu}"]`).count())) await page.click(`[data-action="chartRailMenu"][data-menu="${menu}"]`);
    await page.click(`[data-rail-menu="${menu}"] button:has-text("${label}")`);
  };

  // The feed's candles carry volume: VWAP and Source volume are offered with the other eleven.
  await page.click('.chart-surface-bar [data-action="chartIndicators"]');
  await page.waitForSelector('[data-indicator-picker]');
  const offered = await page.locator('[data-indicator-picker] [data-action="chartIndicatorAdd"]').allTextContents();
  assert.equal(offered.length, 13, offered.join());
  assert.ok(offered.includes('Add VWAP (source volume)') && offered.includes('Add Source volume'), offered.join());

  // Three studies in panes of their own: the price pane keeps half the height, they share the
  // rest alike, up to 120 px each.
  for (const name of ['SMA', 'RSI', 'ATR', 'MACD']) await add(name);
  await page.click('[data-indicator-picker] [data-action="chartIndicators"]');
  await page.waitForFunction(() => window.qm.chartTools.referenceChartProbe().chart.panes().length === 4);
  await pollUntil(async () => {
    const heights = await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.panes().map((p) => p.getHeight()));
    const total = heights.reduce((a, b) => a + b, 0);
    const alike = heights.slice(1).every((h) => Math.abs(h - heights[1]) <= 1 && h <= 121);
    return alike && heights[0] >= total / 2 - 1 ? heights : null;
  }, 'study panes alike below a price pane of half the height');
  // The RSI pane reads in its own two decimals: no chart-wide formatter lays the symbol's five over it.
  const formats = await page.evaluate(() => {
    const { chart } = window.qm.chartTools.referenceChartProbe();
    return { chartWide: typeof chart.options().localization.priceFormatter, rsi: chart.panes()[1].getSeries()[0].priceFormatter().format(75) };
  });
  assert.deepEqual(formats, { chartWide: 'undefined', rsi: '75.00' });

  // Under the crosshair a row shows that candle's value, "—" where the line has none yet.
  await page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.timeScale().setVisibleLogicalRange({ from: 0, to: 120 }));
  await page.waitForFunction(() => window.qm.chartTools.indicatorPanelState().studies.every((study) => study.from === 0));
  const sma = (await indicators()).records.find((r) => r.kind === 'sma').id;
  const smaRow = `[data-indicator-values="${sma}"] [data-indicator-value="0"]`;
  const plot = await plotBox(page);
  const hover = async (logical) => {
    const x = await page.evaluate((l) => window.qm.chartTools.referenceChartProbe().chart.timeScale().logicalToCoordinate(l), logical);
    // Below the price pane's row, above the study panes.
    await page.mouse.move(plot.x + x, plot.y + 60);
  };
  await hover(2);
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === '—', smaRow);
  await hover(60);
  await page.waitForFunction((selector) => /^\d+\.\d{5}$/.test(document.querySelector(selector)?.textContent ?? ''), smaRow);

  // A row's trash button, then the rail's Remove indicators: each comes back with one Undo.
  await page.click(`[data-action="chartIndicatorRemove"][data-id="${sma}"]`);
  assert.deepEqual(await records(), ['rsi', 'atr', 'macd']);
  await undo();
  assert.deepEqual(await records(), ['sma', 'rsi', 'atr', 'macd']);
  await page.waitForFunction(() => window.qm.chartTools.indicatorPanelState().studies.length === 4);
  await railMenu('remove', 'Remove indicators');
  assert.deepEqual(await records(), []);
  await undo();
  assert.deepEqual(await records(), ['sma', 'rsi', 'atr', 'macd']);

  // Locked indicators: every row button is disabled; drawings alone locked leave "Remove drawings and indicators" open.
  await railMenu('lock', 'Lock indicators');
  await page.waitForFunction(() => [...document.querySelectorAll('[data-action^="chartIndicator"][data-id]')].every((b) => b.disabled));
  await railMenu('lock', 'Lock indicators');
  await railMenu('lock', 'Lock drawings');
  await page.click('[data-action="chartRailMenu"][data-menu="remove"]');
  assert.equal(await page.locator('[data-rail-menu="remove"] [data-action="chartRailRemove"]:has-text("Remove drawings and indicators")').isDisabled(), false);
  await page.keyboard.press('Escape');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a long position: the pointer shows how each handle moves, its figures show while it is hovered', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  // No study panes an earlier test kept: the price pane has its full height.
  await page.evaluate(() => localStorage.removeItem('quillmark.newTradeChart.v1'));
  await openChart(page);
  const box = await pick(page, 'long-position');
  await page.mouse.click(box.x + 250, box.y + 220);
  const [position] = (await state(page)).snapshot.drawings;
  assert.equal(position.kind, 'long-position');
  const [entry, edge] = position.points;
  const { stopLevel, profitLevel } = position.style;
  const at = (time, price) => page.evaluate(([t, p]) => window.qm.chartTools.referenceChartProbe().point(t, p), [time, price]);
  const cursorAt = async (point) => {
    await page.mouse.move(box.x + point.x, box.y + point.y, { steps: 3 });
    return page.evaluate(([x, y]) => getComputedStyle(document.elementFromPoint(x, y)).cursor, [box.x + point.x, box.y + point.y]);
  };
  // [handle, where, cursor]: the arrow over the entry, a horizontal resize over the width, vertical over stop and target.
  const cases = [
    ['entry', await at(entry.time, entry.price), 'default'],
    ['width', await at(edge.time, entry.price), 'ew-resize'],
    ['stop', await at(entry.time, entry.price - stopLevel), 'ns-resize'],
    ['target', await at(entry.time, entry.price + profitLevel), 'ns-resize'],
  ];
  for (const [handle, point, cursor] of cases) {
    await page.mouse.move(box.x + 5, box.y + 5);
    assert.equal(await cursorAt(point), cursor, handle);
  }
  // Deselected and away from it, no statistics over the target; hovered, they show there.
  await page.keyboard.press('Escape');
  await pollUntil(async () => (await state(page)).selected.length === 0, 'deselected');
  const target = await at(entry.time, entry.price + profitLevel);
  const middle = await at((entry.time + edge.time) / 2, entry.price + profitLevel / 2);
  // Right of the crosshair's vertical line, between the target line and the text above it.
  const clip = { x: box.x + middle.x + 6, y: box.y + target.y - 24, width: 60, height: 16 };
  const shot = () => page.screenshot({ clip });
  await page.mouse.move(box.x + 5, box.y + 5);
  const away = await shot();
  assert.deepEqual(await shot(), away, 'a still picture');
  await page.mouse.move(box.x + middle.x, box.y + middle.y, { steps: 3 });
  await pollUntil(async () => !(await shot()).equals(away), 'statistics over the target');
  await page.mouse.move(box.x + 5, box.y + 5);
  await pollUntil(async () => (await shot()).equals(away), 'statistics gone again');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('chart styles: Columns scale to the closes in view, not from zero; the Heikin Ashi note goes with its style', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.evaluate(() => localStorage.removeItem('quillmark.newTradeChart.v1'));
  await openChart(page);
  const style = async (id) => {
    await page.click('[data-chart-style-toggle]');
    await page.click(`[data-chart-style="${id}"]`);
  };
  await style('columns');
  const range = await pollUntil(() => page.evaluate(() => window.qm.chartTools.referenceChartProbe().chart.priceScale('right').getVisibleRange()), 'a price range');
  assert.ok(range.from > 0.5, `the scale starts at ${range.from}, near the closes (EURUSD about 1.09)`);
  await style('heikin-ashi');
  assert.notEqual(await page.textContent('[data-chart-message]'), '');
  await style('line');
  assert.equal(await page.textContent('[data-chart-message]'), '');
  await style('candles');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a drawing\'s context menu offers its templates: Save as… opens its settings window at the name field', async () => {
  const page = await booted(await openAppPage(chart.browser, chart.host));
  await page.evaluate(() => localStorage.removeItem('quillmark.newTradeChart.v1'));
  await openChart(page);
  const box = await pick(page, 'trend-line');
  await drag(page, { x: box.x + 200, y: box.y + 200 }, { x: box.x + 420, y: box.y + 220 });
  await page.mouse.click(box.x + 310, box.y + 210, { button: 'right' });
  await page.click('[data-menu-item="template-save"]');
  await page.waitForSelector('.chart-settings-window [data-template-name]');
  assert.equal(await page.evaluate(() => document.activeElement?.matches('[data-template-name]')), true);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('the trade\'s chart scrolled into view ends above the editor\'s save bar, wide and narrow', async () => {
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    const page = await booted(await openAppPage(chart.browser, chart.host));
    await page.setViewportSize({ width, height });
    await openTradeChart(page);
    const [surface, bar] = await Promise.all(['.chart-surface-workspace', '.save-bar'].map((s) => page.locator(s).boundingBox()));
    assert.ok(surface.y + surface.height <= bar.y + 0.5, `${width}×${height}: the chart ends at ${surface.y + surface.height}, the save bar starts at ${bar.y}`);
    await page.close();
  }
});
