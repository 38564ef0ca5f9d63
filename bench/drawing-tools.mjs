// Benchmark (run by hand, after a default build): the cost of each drawing tool in the chart
// tool surface's layer, in headless Chromium through the real page.
//
//  1. Every one of the seventy tools with 200 drawings of its kind in view: one rescale frame
//     (the bar spacing changes, so every scene is computed and painted again), to find the
//     slowest tool.
//  2. The slowest tool against the trend line, 200 drawings each, alternating: the pan frame (a
//     scroll of half a bar and the chart's paint) and the rescale frame.
//
//   node bench/drawing-tools.mjs [--runs N]

import { TOOL_ENTRIES, TOOLS } from '../web/src/chart-tools/engine/index.js';
import { medianAndRange, quick, quickOr, runsArgument, withBenchPage } from './bench-helpers.mjs';

const runs = runsArgument(5);
// The quick mode: every seventh tool (a chart mounted for each is most of its time) with 5
// drawings over 2,000 bars, a few frames each.
const BARS = quickOr(10_000, 2_000);
const DRAWINGS = quickOr(200, 5);
const [SCREEN_FRAMES, FRAMES] = quickOr([30, 150], [2, 3]);
const SCREENED = TOOL_ENTRIES.filter((entry, i) => !quick || i % 7 === 0);
const START = Date.UTC(2024, 0, 2) / 1000;
const LAST = START + (BARS - 1) * 60;

const POSITION_KINDS = new Set(['long-position', 'short-position']);

// 200 drawings of `kind` spread over the last 200 bars, each a small zigzag of its anchors.
function drawingsOf(kind) {
  const tool = TOOLS[kind];
  const count = tool.place === 'freehand' ? 12 : tool.anchors === 'open' ? 4 : tool.anchors;
  return Array.from({ length: DRAWINGS }, (_, i) => {
    const t = LAST - 200 * 60 + (i % 180) * 60;
    const p = 1.1 + Math.sin(i) * 0.002;
    const points = Array.from({ length: count }, (_, j) => ({ time: t + j * 3 * 60, price: p + (j % 2 ? 0.0008 : 0) + j * 0.0001 }));
    const style = POSITION_KINDS.has(kind) ? { stopLevel: 0.0005, profitLevel: 0.001 } : {};
    return { kind, style, points };
  });
}

await withBenchPage(async (page) => {
  await page.evaluate(({ bars, start }) => {
    const rows = window.benchCandles(bars, start);
    window.benchMount = (drawings) => {
      window.benchMountCandles(rows);
      const probe = window.qm.chartTools.referenceChartProbe();
      for (let i = 0; i < drawings.length; i += 100) probe.importDrawings(drawings.slice(i, i + 100));
      probe.chart.timeScale().setVisibleLogicalRange({ from: bars - 220, to: bars + 10 });
      return probe;
    };
    // The median of `frames` frames, each one step of `step(timeScale, i)` and the paint after it.
    window.benchFrames = async (drawings, frames, mode) => {
      const probe = window.benchMount(drawings);
      await window.benchFrame();
      const timeScale = probe.chart.timeScale();
      const spacing = timeScale.options().barSpacing;
      const times = [];
      for (let i = 0; i < frames; i += 1) {
        window.benchPaint = 0;
        const started = performance.now();
        if (mode === 'pan') timeScale.scrollToPosition(timeScale.scrollPosition() - 0.5, false);
        else timeScale.applyOptions({ barSpacing: spacing * (i % 2 ? 1 : 1.02) });
        const sync = performance.now() - started;
        await window.benchFrame();
        times.push(sync + window.benchPaint);
      }
      times.sort((a, b) => a - b);
      return times[Math.floor(times.length / 2)];
    };
  }, { bars: BARS, start: START });
  const frames = (kind, count, mode) => page.evaluate(({ drawings, n, m }) => window.benchFrames(drawings, n, m), { drawings: drawingsOf(kind), n: count, m: mode });

  // 1. Each tool once, to find the slowest.
  const screen = [];
  for (const { id } of SCREENED) screen.push([id, await frames(id, SCREEN_FRAMES, 'rescale')]);
  screen.sort((a, b) => b[1] - a[1]);
  console.log(`rescale frame, ${DRAWINGS} drawings, slowest five: ${screen.slice(0, 5).map(([id, ms]) => `${id} ${ms.toFixed(2)} ms`).join(', ')}`);
  const slowest = screen[0][0];

  // 2. The slowest against the trend line.
  const figures = { pan: { [slowest]: [], 'trend-line': [] }, rescale: { [slowest]: [], 'trend-line': [] } };
  for (let run = 0; run < runs; run += 1) {
    for (const kind of run % 2 ? [slowest, 'trend-line'] : ['trend-line', slowest]) {
      for (const mode of ['pan', 'rescale']) figures[mode][kind].push(await frames(kind, FRAMES, mode));
    }
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  for (const mode of ['pan', 'rescale']) {
    for (const kind of ['trend-line', slowest]) console.log(`${mode} frame, ${DRAWINGS} × ${kind}: ${medianAndRange(figures[mode][kind], 2)}`);
    console.log(`${mode} ratio ${slowest} / trend-line: ${(median(figures[mode][slowest]) / median(figures[mode]['trend-line'])).toFixed(2)}×`);
  }
});
