// The drawings of the backtest chart on disk: a rectangle placed, moved, removed, the removal undone
// and done again each reach the profile as the entry its undo step changed (never the market's whole
// list, never the profile saved whole, never with the time the chart was opened), and two tabs
// drawing on the same market's chart each keep their drawings, also after one took in the other's
// and saved a replay step, with no conflict copy and no dialog.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { backtestDrawingCount as drawingCount, backtestDrawings as drawingsOf, placeRectangle } from './chart_rail.mjs';
import { closeAppPage, pollUntil } from './harness.mjs';
import { readJson, startDownloadedBacktest } from './profile_fixtures.mjs';

const RANGE = { startDate: '2024-01-08', endDate: '2024-01-09' };

async function openWorkspace(page) {
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await page.waitForSelector('[data-bt-tool-rail] .chart-rail-button');
}

// Every profile write the page sends from now on: the command and the edits it carries.
const recordWrites = (page) => page.evaluate(() => {
  window.profileWrites = [];
  const send = window.fetch;
  window.fetch = (url, init = {}) => {
    const body = typeof init.body === 'string' ? init.body : '';
    if (body.includes('"profile_p1"') && /"(edit_json|write_json)"/.test(body)) {
      const { cmd, args } = JSON.parse(body);
      window.profileWrites.push({ cmd, updates: args.updates });
    }
    return send(url, init);
  };
});
const writesSince = (page, from) => page.evaluate((n) => window.profileWrites.slice(n), from);
const writesOf = (page) => writesSince(page, 0);

const onDisk = async (app) => (await readJson(join(app, 'data/profiles/p1.json'))).backtest.chartTools?.bySymbol?.EURUSD?.drawings ?? [];
const sameDrawings = (a, b) => JSON.stringify(a.map((d) => [d.id, d.points])) === JSON.stringify(b.map((d) => [d.id, d.points]));

test('a drawing placed, moved, removed, and the removal undone and redone, is saved as the entry each step changed', async () => {
  const { app, host, open } = await startDownloadedBacktest('Drawings', RANGE);
  const page = await open();
  await openWorkspace(page);
  await recordWrites(page);
  const box = await page.locator('#bt-chart-host').boundingBox();
  const steps = [
    { name: 'placed', act: () => placeRectangle(page, 140, 140), count: 1, edit: 'putEntry' },
    {
      name: 'moved',
      act: async () => {
        // Dragged by its inside, which the selected rectangle's fill answers.
        await page.mouse.move(box.x + 220, box.y + 180);
        await page.mouse.down();
        await page.mouse.move(box.x + 300, box.y + 120, { steps: 6 });
        await page.mouse.up();
      },
      count: 1,
      edit: 'putEntry',
    },
    { name: 'removed', act: () => page.keyboard.press('Delete'), count: 0, edit: 'removeEntry' },
    { name: 'undone', act: () => page.keyboard.press('Control+z'), count: 1, edit: 'putEntry' },
    { name: 'redone', act: () => page.keyboard.press('Control+y'), count: 0, edit: 'removeEntry' },
  ];
  let before = await drawingsOf(page);
  for (const step of steps) {
    const from = (await writesSince(page, 0)).length;
    await step.act();
    await drawingCount(page, step.count);
    const now = await drawingsOf(page);
    assert.notDeepEqual(now, before, `the drawing was ${step.name}`);
    await pollUntil(async () => sameDrawings(await onDisk(app), now), `the drawing ${step.name} on disk`);
    const writes = await writesSince(page, from);
    const drawingEdits = writes.flatMap((w) => w.updates ?? []).filter((u) => !Array.isArray(u) && u.path?.at(-1) === 'drawings');
    assert.ok(writes.every((w) => w.cmd === 'edit_json'), `${step.name}: nothing saved whole (${JSON.stringify(writes.map((w) => w.cmd))})`);
    assert.ok(drawingEdits.length > 0 && drawingEdits.every((u) => step.edit in u), `${step.name}: ${JSON.stringify(drawingEdits)}`);
    // When the chart was opened is written as it opens, not with each drawing.
    const paths = writes.flatMap((w) => w.updates ?? []).map((u) => (Array.isArray(u) ? u[0] : u.path));
    assert.ok(!paths.some((path) => path.includes('lastOpenedAt')), `${step.name}: ${JSON.stringify(paths)}`);
    before = now;
  }
  await closeAppPage(page, host);
  assert.deepEqual(page.pageErrors, []);
});

test('two tabs drawing on the same market\'s chart each keep their drawings, with no conflict copy and no dialog', async () => {
  const { app, host, open } = await startDownloadedBacktest('Two tabs drawing', RANGE);
  const first = await open();
  await openWorkspace(first);
  await recordWrites(first);
  const second = await open();
  await openWorkspace(second);
  await recordWrites(second);
  const placed = [];
  for (const [page, x, y] of [[first, 140, 140], [second, 260, 60], [first, 120, 300]]) {
    // A tab behind another gets animation frames only now and then: the trader draws in the one in front.
    await page.bringToFront();
    // The tab takes in the other's drawings before it draws; the second also saves a replay step
    // with them first (the first, then behind it, steps no more): its next drawing's save must not
    // take theirs back.
    await page.waitForFunction((ids) => {
      const stored = window.qm.profiles.profileState.backtestState.chartTools?.bySymbol?.EURUSD?.drawings ?? [];
      return ids.every((id) => stored.some((d) => d.id === id));
    }, placed.map((d) => d.id));
    if (page === second) {
      const steps = (await writesOf(page)).length;
      await page.click('#bt-step');
      await page.waitForFunction((n) => window.profileWrites.length > n, steps);
    }
    const count = (await drawingsOf(page)).length;
    await placeRectangle(page, x, y);
    await drawingCount(page, count + 1);
    const mine = (await drawingsOf(page)).filter((d) => !placed.some((p) => p.id === d.id));
    placed.push(...mine);
    await pollUntil(async () => {
      const ids = new Set((await onDisk(app)).map((d) => d.id));
      return placed.every((d) => ids.has(d.id));
    }, 'every drawing placed so far on disk');
  }
  const stored = await onDisk(app);
  assert.deepEqual(new Set(stored.map((d) => d.id)), new Set(placed.map((d) => d.id)));
  for (const page of [first, second]) {
    assert.equal(await page.locator('#modal:visible').count(), 0);
    assert.deepEqual(page.pageErrors, []);
  }
  await closeAppPage(first, host);
  await closeAppPage(second, host);
  const files = await readdir(join(app, 'data/profiles'));
  assert.deepEqual(files.filter((name) => name.includes('conflict')), []);
  assert.deepEqual(new Set((await onDisk(app)).map((d) => d.id)), new Set(placed.map((d) => d.id)));
});
