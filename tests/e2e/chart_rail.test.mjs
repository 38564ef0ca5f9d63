// The tool rail and the drawing settings window on the real host: a tool chosen from its group
// menu is the group's last tool and a starred tool a favourite in the shared chart preferences
// on disk, chosen again from the favourites toolbar; a template name that differs from a saved
// one only in case is refused for that kind.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const state = (page) => page.evaluate(() => window.qm.chartTools.referenceChartState());

// Candles a minute apart, mounted the way the trade editor mounts them, over the page.
async function mountChart(page) {
  const start = Date.UTC(2024, 0, 8, 14) / 1000;
  await page.evaluate((t0) => {
    const host = document.createElement('div');
    host.id = 'rail-host';
    host.style.cssText = 'position:fixed;left:0;top:0;width:100%;z-index:10000;background:#fff';
    document.getElementById('app').prepend(host);
    const rows = Array.from({ length: 120 }, (_, i) => [(t0 + i * 60) * 1000, 1.1, 1.102 + (i % 7) / 1000, 1.098, 1.1 + (i % 5) / 1000, 5]);
    window.qm.chartTools.mountReferenceChart(host, rows, (t0 + 60 * 60) * 1000, 'EURUSD');
  }, start);
  await page.waitForFunction(() => window.qm.chartTools.referenceChartProbe()?.point(0, 1) !== null);
}

test('a tool from its group menu, a favourite star and a refused template name', async () => {
  const { app, open } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  const file = join(app, 'data', 'quillmark_chart_preferences_v1.json');
  const stored = (what, check) => pollUntil(async () => {
    const doc = await readJson(file).catch(() => null);
    return doc && check(doc.preferences) ? doc : null;
  }, what, { timeoutMs: 10_000 });
  const page = await open();
  await page.setViewportSize({ width: 1000, height: 800 });
  await mountChart(page);

  // Ray chosen from its group menu is the group's last tool, on disk.
  await page.click('[data-action="chartRailMenu"][data-menu="group:Trend tools"]');
  await page.click('[data-rail-menu] [data-action="chartToolPick"][data-tool="ray"]');
  assert.equal((await state(page)).tool, 'ray');
  assert.equal((await state(page)).rail.menu, null, 'choosing closes the menu');
  await stored('ray as the last trend tool', (p) => p.lastTools['Trend tools'] === 'ray');
  await page.waitForSelector('[data-chart-rail] [data-action="chartToolPick"][data-group="Trend tools"][data-tool="ray"][aria-pressed="true"]');

  // Its star makes it a favourite; the favourites toolbar, once shown, chooses it too.
  await page.keyboard.press('Escape');
  await page.click('[data-action="chartRailMenu"][data-menu="group:Trend tools"]');
  await page.click('[data-rail-menu] [data-action="chartToolFavorite"][data-tool="ray"]');
  await page.waitForSelector('[data-rail-menu] [aria-label="Favorite Ray"][aria-pressed="true"]');
  await page.click('[data-action="chartRailFavorites"]');
  await stored('ray as a favourite and the favourites toolbar shown', (p) => p.favorites.includes('ray') && p.showFavorites === true);
  assert.equal((await state(page)).rail.menu, null, 'a press outside closes the menu');
  assert.equal((await state(page)).tool, null, 'Escape left the tool');
  await page.click('[data-chart-plot] [data-action="chartToolPick"][data-tool="ray"]');
  assert.equal((await state(page)).tool, 'ray');

  // A ray by two clicks; a double click on it opens its settings window.
  const box = await page.locator('[data-chart-plot]').boundingBox();
  await page.mouse.click(box.x + 150, box.y + 200);
  await page.mouse.click(box.x + 350, box.y + 160);
  const [ray] = (await state(page)).snapshot.drawings;
  assert.equal(ray.kind, 'ray');
  const middle = await page.evaluate(([a, b]) => {
    const probe = window.qm.chartTools.referenceChartProbe();
    const p = probe.point(a.time, a.price);
    const q = probe.point(b.time, b.price);
    return { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 };
  }, ray.points);
  await page.mouse.dblclick(box.x + middle.x, box.y + middle.y);
  await page.waitForSelector('[data-drawing-settings="ray"] .chart-frame');
  const screenshots = process.env.CHART_SURFACE_SCREENSHOTS;
  if (screenshots) {
    await page.click('[data-drawing-settings] [data-dropdown]:has(select[data-setting="lineStyle"]) [data-dropdown-toggle]');
    for (const [width, height] of [[1000, 800], [480, 600]]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: join(screenshots, `drawing-settings-${width}.png`) });
    }
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 1000, height: 800 });
  }

  // "Mine" is saved for rays; "mine" is then refused for rays.
  const saveAs = async (name) => {
    if (!(await page.isVisible('[data-template-form]'))) {
      if (!(await page.isVisible('[data-action="chartTemplateNaming"]'))) await page.click('[data-action="chartTemplateMenu"]');
      await page.click('[data-action="chartTemplateNaming"]');
    }
    await page.fill('[data-template-name]', name);
    await page.click('[data-action="chartTemplateSave"]');
  };
  await saveAs('Mine');
  await page.waitForSelector('[data-frame-status]:has-text("Template saved: Mine")');
  await stored('the template', (p) => Object.values(p.templates).some((t) => t.name === 'Mine' && t.scope === 'drawing:ray'));
  // A preference saved meanwhile (as by another window) redraws the window: the typed name stays.
  await page.click('[data-action="chartTemplateNaming"]');
  await page.fill('[data-template-name]', 'mine');
  await page.evaluate(() => {
    const { globalToolPreferences, saveGlobalToolPreferences } = window.qm.charts;
    const before = globalToolPreferences();
    return saveGlobalToolPreferences(before, { ...before, favorites: [...before.favorites, 'trend-line'] });
  });
  await stored('a second favourite', (p) => p.favorites.includes('trend-line'));
  assert.equal(await page.inputValue('[data-template-name]'), 'mine');
  assert.equal(await page.evaluate(() => document.activeElement?.matches('[data-template-name]')), true);
  await page.click('[data-action="chartTemplateSave"]');
  assert.equal(await page.textContent('[data-template-error]'), 'That name already exists. Choose another name.');
  const doc = await readJson(file);
  assert.equal(Object.keys(doc.preferences.templates).length, 1);

  // OK keeps a new thickness and makes it the default of the next ray.
  // The thickness drop-down by keyboard: its summary opens the list, arrows move, Enter chooses.
  await page.focus('[data-drawing-settings] [data-dropdown]:has(select[data-setting="width"]) [data-dropdown-toggle]');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('[data-drawing-settings] select[data-setting="width"]'), '3');
  await page.click('[data-drawing-settings] [data-action="chartSettingsWindowOk"]');
  assert.equal((await state(page)).rail.settings, null);
  await stored('the ray default', (p) => p.defaults?.ray?.width === 3);
  await page.click('[data-chart-plot] [data-action="chartToolPick"][data-tool="ray"]');
  await page.mouse.click(box.x + 150, box.y + 300);
  await page.mouse.click(box.x + 350, box.y + 260);
  const rays = (await state(page)).snapshot.drawings;
  assert.equal(rays.length, 2);
  assert.equal(rays[1].style.width, 3, 'the new ray starts from the saved default');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
