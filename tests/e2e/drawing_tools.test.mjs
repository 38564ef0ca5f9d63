// Every drawing tool on a chart of fixture candles: placed with its required clicks, listed with
// its kind, its snapshot record back identical through the check every stored drawing passes,
// painted inside its bounds once Escape has cleared the selection, and taken away again by Ctrl+Z.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { checkDrawing, requiredClicks, TOOL_ENTRIES, TOOLS } from '../../web/src/chart-tools/engine/index.js';
import { launchBrowser, openAppPage, startHost } from './harness.mjs';

let host;
let browser;
before(async () => {
  host = await startHost();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

// The changed pixels inside its bounds that count a drawing as painted.
const INK = 20;

// Clicks across the plot as fractions of its size: a zigzag, so no two clicks meet.
const ZIGZAG = [[0.25, 0.6], [0.35, 0.3], [0.45, 0.55], [0.55, 0.25], [0.62, 0.5], [0.7, 0.3], [0.78, 0.55]];

async function place(page, box, tool) {
  const at = ([fx, fy]) => ({ x: box.x + box.width * fx, y: box.y + box.height * fy });
  if (tool.place === 'freehand') {
    const [from, to] = [at(ZIGZAG[0]), at(ZIGZAG[1])];
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    return;
  }
  const clicks = ZIGZAG.slice(0, tool.place === 'open' ? 3 : requiredClicks(tool)).map(at);
  for (const [i, point] of clicks.entries()) {
    if (tool.place === 'open' && i === clicks.length - 1) await page.mouse.dblclick(point.x, point.y);
    else await page.mouse.click(point.x, point.y);
  }
}

test('all seventy tools are placed, listed, kept identical and painted', async () => {
  const page = await openAppPage(browser, host);
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.evaluate(() => {
    const start = Date.UTC(2024, 0, 2) / 1000;
    const rows = Array.from({ length: 240 }, (_, i) => {
      const open = 1.1 + Math.sin(i / 9) * 0.002;
      const close = 1.1 + Math.sin((i + 1) / 9) * 0.002;
      return [(start + i * 60) * 1000, open, Math.max(open, close) + 0.0002, Math.min(open, close) - 0.0002, close];
    });
    const div = document.createElement('div');
    div.style.cssText = 'position:fixed;left:0;top:0;width:1100px;background:#fff;z-index:9999';
    document.body.append(div);
    window.qm.chartTools.mountReferenceChart(div, rows, (start + 200 * 60) * 1000, 'EURUSD');
    // The plot as painted at the start, with candles and no drawings.
    // The chart's pixels as painted now (a screenshot paints what is pending first).
    window.drawingToolsPixels = () => {
      const canvas = window.qm.chartTools.referenceChartProbe().chart.takeScreenshot();
      const ratio = canvas.width / document.querySelector('[data-chart-plot]').clientWidth;
      return { width: canvas.width, height: canvas.height, ratio, data: canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data };
    };
  });
  await page.waitForFunction(() => window.qm.chartTools.referenceChartProbe()?.point(Date.UTC(2024, 0, 2) / 1000, 1.1) !== null);
  await page.evaluate(() => {
    window.drawingToolsEmpty = window.drawingToolsPixels();
  });
  const box = await page.locator('[data-chart-plot]').boundingBox();

  for (const { id: kind } of TOOL_ENTRIES) {
    const left = await page.evaluate((k) => {
      window.qm.chartTools.referenceChartProbe().setTool(k);
      return window.qm.chartTools.referenceChartState().drawings;
    }, kind);
    assert.equal(left, 0, `the drawing before ${kind} was undone`);
    await place(page, box, TOOLS[kind]);
    const seen = await page.evaluate((INK) => {
      // Keys go to the surface as pressed on the chart (one round trip instead of one per key).
      const press = (key, ctrlKey = false) => document.querySelector('[data-chart-plot]').dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true }));
      press('Escape');
      const listed = window.qm.chartTools.referenceChartProbe().painted();
      const { drawings } = window.qm.chartTools.referenceChartState().snapshot;
      // The pixels inside the drawing's bounds that differ from the empty chart.
      const now = window.drawingToolsPixels();
      const before = window.drawingToolsEmpty.data;
      const b = listed.at(-1)?.bounds ?? { left: 0, top: 0, right: 0, bottom: 0 };
      const [x0, x1] = [Math.max(0, Math.floor(b.left * now.ratio)), Math.min(now.width, Math.ceil(b.right * now.ratio) + 1)];
      const [y0, y1] = [Math.max(0, Math.floor(b.top * now.ratio)), Math.min(now.height, Math.ceil(b.bottom * now.ratio) + 1)];
      // Counting stops once it is past what the check asks for.
      let ink = 0;
      for (let y = y0; y < y1 && ink <= INK; y += 1) {
        for (let x = x0; x < x1 && ink <= INK; x += 1) {
          const i = (y * now.width + x) * 4;
          if (Math.abs(now.data[i] - before[i]) + Math.abs(now.data[i + 1] - before[i + 1]) + Math.abs(now.data[i + 2] - before[i + 2]) > 30) ink += 1;
        }
      }
      press('z', true);
      return { listed: listed.map((d) => d.kind), drawings, ink };
    }, INK);
    assert.deepEqual(seen.listed, [kind], `${kind} is listed`);
    assert.equal(seen.drawings.length, 1, `${kind} placed`);
    const tool = TOOLS[kind];
    const { id, ...stored } = seen.drawings[0];
    assert.ok(tool.anchors === 'open' ? stored.points.length >= 2 : stored.points.length === tool.anchors, `${kind} has its anchors (${stored.points.length})`);
    assert.equal(typeof id, 'string');
    assert.deepEqual(checkDrawing(JSON.parse(JSON.stringify(stored))), { ok: true, drawing: stored }, `${kind} comes back identical`);
    assert.ok(seen.ink > INK, `${kind} is painted (${seen.ink} pixels)`);
  }
  assert.equal(await page.evaluate(() => window.qm.chartTools.referenceChartState().drawings), 0);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
