// The chart tool surface in the desktop host's web view, whose language reads "C" under
// LANG=C.UTF-8: the reference chart draws its candles and a trend line.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { probeBinary, startDesktop, waitFor } from './desktop-harness.mjs';

// Mounts a reference chart of 600 one-minute candles in the page, then adds a trend line in the
// empty space right of the last candle; answers the candle pixels and the ink of the line's box
// before and after it was added.
const MOUNT_AND_DRAW = `
const qm = (await import('/app.js')).testHooks;
const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
const host = document.createElement('div');
host.style.cssText = 'position:fixed;left:0;top:0;width:900px;background:#fff;z-index:9999';
document.body.append(host);
const start = Date.UTC(2024, 0, 2) / 1000;
const rows = Array.from({ length: 600 }, (_, i) => {
  const open = 1.1 + Math.sin(i / 20) * 0.002;
  const close = open + (i % 2 ? 0.0004 : -0.0004);
  return [(start + i * 60) * 1000, open, Math.max(open, close) + 0.0002, Math.min(open, close) - 0.0002, close];
});
const last = start + 599 * 60;
qm.chartTools.mountReferenceChart(host, rows, last * 1000, 'EURUSD');
const probe = qm.chartTools.referenceChartProbe();
await frame();
const line = { kind: 'trend-line', style: { width: 3 }, points: [{ time: last + 2 * 60, price: 1.099 }, { time: last + 9 * 60, price: 1.101 }] };
const a = probe.point(line.points[0].time, line.points[0].price);
const b = probe.point(line.points[1].time, line.points[1].price);
const bounds = { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) };
const before = probe.inkIn(bounds);
probe.importDrawings([line]);
await frame();
const canvas = probe.chart.takeScreenshot();
const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
let candles = 0;
for (let i = 0; i < data.length; i += 4) {
  const [r, g, bl] = [data[i], data[i + 1], data[i + 2]];
  if ((Math.abs(r - 8) < 24 && Math.abs(g - 153) < 24 && Math.abs(bl - 129) < 24) || (Math.abs(r - 242) < 24 && Math.abs(g - 54) < 24 && Math.abs(bl - 69) < 24)) candles += 1;
}
return { language: navigator.language, candles, before, after: probe.inkIn(bounds), painted: probe.painted().length };
`;

test('under a "C" locale the reference chart draws its candles and a trend line', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary, { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' });
  await waitFor('the journal to start', () => host.page('return window.__quillmarkStartupComplete === true;'));
  const seen = await host.page(MOUNT_AND_DRAW);
  assert.ok(seen.candles > 500, `candle pixels: ${seen.candles}`);
  assert.equal(seen.painted, 1, `painted drawings; the page's language read "${seen.language}"`);
  assert.ok(seen.after > seen.before + 20, `the line's box: ${seen.before} ink before, ${seen.after} after`);
});
