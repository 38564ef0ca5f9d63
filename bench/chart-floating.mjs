// Benchmark (run by hand, after a default build and `npm run build` in web/): chart styles and
// indicator rows on the reference chart in headless Chromium through the real page.
//
//  1. Switching the chart style (Candles → Bars, to the first painted frame) with a year of
//     one-minute candles loaded, against setting the same bars on a fresh bar series, alternating.
//     Goal: at most 1.3 times.
//  2. Crosshair moves with 8 indicator rows: the cost of one move (the chart's own crosshair
//     handling plus ours) and how many times the rows' values were repainted per animation frame.
//
//   node bench/chart-floating.mjs [--runs N]
import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { installPaintTimer, medianAndRange, runsArgument } from './bench-helpers.mjs';

const runs = runsArgument(7);
const YEAR = 365 * 24 * 60;
const MOVES = 200;

const host = await startHost();
const browser = await launchBrowser();

try {
  const page = await openAppPage(browser, host);
  await page.setViewportSize({ width: 1400, height: 900 });
  await installPaintTimer(page);
  await page.evaluate((count) => {
    const start = Date.UTC(2023, 0, 2) / 1000;
    const rows = [];
    let price = 1.1;
    for (let i = 0; i < count; i += 1) {
      const open = price;
      price += Math.sin(i / 13) * 0.0002;
      rows.push([(start + i * 60) * 1000, open, Math.max(open, price) + 0.0001, Math.min(open, price) - 0.0001, price, 10 + (i % 7)]);
    }
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;left:0;top:0;width:1200px;background:#fff;z-index:9999';
    document.body.append(host);
    window.qm.chartTools.mountReferenceChart(host, rows, (start + (count - 1) * 60) * 1000, 'EURUSD');
  }, YEAR);

  // 1. Style switch against a fresh series.
  const time = (fn) => page.evaluate(async (which) => {
    const probe = window.qm.chartTools.referenceChartProbe();
    const started = performance.now();
    let undo = null;
    if (which === 'switch') await probe.chartStyle('bars');
    else undo = probe.freshBars();
    await window.benchFrame();
    const took = performance.now() - started;
    if (which === 'switch') await probe.chartStyle('candles');
    else undo();
    await window.benchFrame();
    return took;
  }, fn);
  await time('switch');
  await time('fresh');
  const styles = { switch: [], fresh: [] };
  for (let run = 0; run < runs; run += 1) {
    for (const side of run % 2 ? ['fresh', 'switch'] : ['switch', 'fresh']) styles[side].push(await time(side));
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`style switch, a year of 1m candles: ${medianAndRange(styles.switch, 1)}`);
  console.log(`bars on a fresh series:             ${medianAndRange(styles.fresh, 1)}`);
  console.log(`ratio ${(median(styles.switch) / median(styles.fresh)).toFixed(2)} (goal ≤ 1.3)`);

  // 2. Crosshair moves over 8 indicators.
  await page.evaluate(() => {
    const panel = document.querySelector('[data-indicator-picker]');
    if (!panel) document.querySelector('[data-action="chartIndicators"]').click();
  });
  for (const kind of ['sma', 'ema', 'bb', 'rsi', 'macd', 'atr', 'vwap', 'supertrend']) {
    await page.evaluate((k) => document.querySelector(`[data-action="chartIndicatorAdd"][data-kind="${k}"]`)?.click(), kind);
  }
  const rows = await page.evaluate(() => window.qm.chartTools.indicatorPanelState().records.length);
  const moves = [];
  let paints = 0;
  let frames = 0;
  for (let run = 0; run < runs; run += 1) {
    const result = await page.evaluate(async (count) => {
      const chart = window.qm.chartTools.referenceChartProbe().chart;
      const series = chart.panes()[0].getSeries()[0];
      const bars = series.data().slice(-count);
      const before = window.qm.chartTools.indicatorPanelState().valuePaints;
      let frameCount = 0;
      let counting = true;
      const tick = () => {
        frameCount += 1;
        if (counting) window.requestAnimationFrame(tick);
      };
      window.requestAnimationFrame(tick);
      const times = [];
      for (let i = 0; i < bars.length; i += 1) {
        const started = performance.now();
        chart.setCrosshairPosition(bars[i].close, bars[i].time, series);
        times.push(performance.now() - started);
        // Four moves a frame, as a fast pointer gives.
        if (i % 4 === 3) await new Promise((resolve) => window.requestAnimationFrame(resolve));
      }
      await window.benchFrame();
      counting = false;
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(times.length / 2)], paints: window.qm.chartTools.indicatorPanelState().valuePaints - before, frames: frameCount };
    }, MOVES);
    moves.push(result.median);
    paints += result.paints;
    frames += result.frames;
  }
  console.log(`crosshair move, ${rows} indicator rows: ${medianAndRange(moves, 3)} per move (dispatch to return)`);
  console.log(`value repaints: ${paints} over ${frames} animation frames and ${MOVES * runs} moves (at most one per frame)`);
} finally {
  await browser.close();
  await host.stop();
}
