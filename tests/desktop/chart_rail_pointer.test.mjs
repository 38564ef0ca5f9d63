// The chart tool rail and a position's quick toolbar in the desktop host's web view, clicked with
// the real pointer (xdotool): a group's "›" arrow at the rail's right edge opens its menu (GTK's
// overlay scrollbar would lie over it), and the long position's toolbar keeps its buttons on one row.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { probeBinary, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

// A reference chart of 600 one-minute candles in a box at the page's top left.
const MOUNT = `
const qm = (await import('/app.js')).testHooks;
const host = document.createElement('div');
host.id = 'rail-test-host';
host.style.cssText = 'position:fixed;left:0;top:0;width:900px;background:#fff;z-index:9999';
// Inside #app, whose delegated listener runs the controls' actions.
document.getElementById('app').append(host);
const start = Date.UTC(2024, 0, 2) / 1000;
const rows = Array.from({ length: 600 }, (_, i) => {
  const open = 1.1 + Math.sin(i / 20) * 0.002;
  const close = open + (i % 2 ? 0.0004 : -0.0004);
  return [(start + i * 60) * 1000, open, Math.max(open, close) + 0.0002, Math.min(open, close) - 0.0002, close];
});
qm.chartTools.mountReferenceChart(host, rows, (start + 300 * 60) * 1000, 'EURUSD');
await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
const rail = host.querySelector('[data-chart-rail]');
return { scrolls: rail.scrollHeight > rail.clientHeight };
`;
const centreOf = (selector) => `
const box = document.querySelector(${JSON.stringify(selector)})?.getBoundingClientRect();
return box ? { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2), right: box.right } : null;`;

test('under WebKitGTK a real click on a group arrow opens its menu, and a long position\'s toolbar stays on one row', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary, { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' });
  await waitFor('the journal to start', () => host.page('return window.__quillmarkStartupComplete === true;'));
  const mounted = await host.page(MOUNT);
  assert.equal(mounted.scrolls, true, 'the rail is taller than the chart and scrolls');
  const [id] = await waitFor('the window', async () => {
    const ids = await visibleWindows(desktop, host.pid);
    return ids.length ? ids : null;
  });
  const geometry = await desktop.x(['xdotool', 'getwindowgeometry', id]);
  const [, left, top] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
  // `mousemove --sync` waits for the pointer to arrive, which it never does (for 15 s) where it already is.
  let at = null;
  const click = async ({ x, y }) => {
    const move = at?.x === x && at?.y === y ? [] : ['mousemove', '--sync', String(left + x), String(top + y)];
    at = { x, y };
    return desktop.x(['xdotool', ...move, 'click', '1']);
  };

  // Each group's arrow, the last ones included: a click opens that group's menu.
  const groups = await host.page(`return [...document.querySelectorAll('#rail-test-host .chart-rail-arrow')].map((b) => b.dataset.menu);`);
  assert.ok(groups.length >= 7, groups.join());
  for (const menu of groups) {
    const arrow = `#rail-test-host .chart-rail-arrow[data-menu="${menu}"]`;
    await host.page(`document.querySelector(${JSON.stringify(arrow)}).scrollIntoView({ block: 'nearest' });`);
    await click(await host.page(centreOf(arrow)));
    await waitFor(`the menu of ${menu}`, () => host.page(`return document.querySelector('#rail-test-host [data-rail-menu]')?.dataset.railMenu === ${JSON.stringify(menu)};`), { timeoutMs: 10_000 });
    await click(await host.page(centreOf(arrow)));
    await waitFor(`the menu of ${menu} closed`, () => host.page(`return !document.querySelector('#rail-test-host [data-rail-menu]');`), { timeoutMs: 10_000 });
  }

  // A long position placed with the Long position tool; its toolbar's buttons share one row.
  await click(await host.page(centreOf('#rail-test-host .chart-rail-arrow[data-menu="group:Forecasting and measurement"]')));
  await waitFor('the forecasting menu', () => host.page(`return Boolean(document.querySelector('#rail-test-host [data-rail-menu] [data-tool="long-position"]'));`), { timeoutMs: 10_000 });
  await click(await host.page(centreOf('#rail-test-host [data-rail-menu] [data-tool="long-position"]')));
  const plot = await host.page(centreOf('#rail-test-host [data-chart-plot]'));
  await click(plot);
  const rows = await waitFor('the quick toolbar', () => host.page(`
    const bar = document.querySelector('#rail-test-host .chart-quickbar:not([hidden])');
    if (!bar) return null;
    const tops = [...bar.querySelectorAll('button')].filter((b) => b.offsetParent).map((b) => Math.round(b.getBoundingClientRect().top));
    return { tops, labels: [...bar.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') ?? b.title)};`), { timeoutMs: 10_000 });
  assert.ok(rows.labels.some((label) => /delete/i.test(label ?? '')), rows.labels.join());
  assert.equal(new Set(rows.tops).size, 1, `button rows at ${rows.tops.join()}`);
});
