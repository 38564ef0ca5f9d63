// Benchmark (run by hand, after a default build and `npm run build` in web/): chart styles and
// indicator rows on the reference chart in headless Chromium through the real page.
//
//  1. Switching the chart style (Candles → Bars, to the first painted frame) with a year of
//     one-minute candles loaded, against setting the same bars on a fresh bar series, alternating.
//     Goal: at most 1.3 times.
//  2. Crosshair moves with 8 indicator rows: the cost of one move (the chart's own crosshair
//     handling plus ours) and how many times the rows' values were repainted per animation frame.
//
//   node bench/chart-floating.mjs [--runs N]      (BENCH_SKIP_STYLES=1 runs only the second)
import { medianAndRange, quickOr, reportGoal, runsArgument, withBenchPage } from './bench-helpers.mjs';

const runs = runsArgument(7);
// The quick mode: 20,000 candles for the "year", 2,000 for the crosshair, 10 moves.
const YEAR = quickOr(365 * 24 * 60, 20_000);
const MOVES = quickOr(200, 10);
const CROSSHAIR_CANDLES = quickOr(10_000, 2_000);

await withBenchPage(async (page) => {
  await page.evaluate(() => {
    window.benchMount = (count) => window.benchMountCandles(window.benchCandles(count, Date.UTC(2023, 0, 2) / 1000, { volume: true }));
  });
  await page.evaluate((count) => window.benchMount(count), YEAR);

  // 1. Style switch against a fresh series.
  if (!process.env.BENCH_SKIP_STYLES) {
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
  reportGoal('style switch / bars on a fresh series', median(styles.switch) / median(styles.fresh), 1.3);
  }

  // 2. Crosshair moves over 8 indicators, on a chart of 10,000 candles.
  await page.evaluate((count) => window.benchMount(count), CROSSHAIR_CANDLES);
  // The bench host lies outside the page's action root: its controls' actions are run directly.
  await page.evaluate((kinds) => {
    const run = (selector) => {
      const element = document.querySelector(`#bench-host ${selector}`);
      window.qm.app.runAction(element.dataset.action, element);
    };
    run('[data-action="chartIndicators"]');
    for (const kind of kinds) run(`[data-action="chartIndicatorAdd"][data-kind="${kind}"]`);
    run('[data-indicator-picker] [data-action="chartIndicators"]');
  }, ['sma', 'ema', 'bb', 'rsi', 'macd', 'atr', 'vwap', 'supertrend']);
  const rows = await page.evaluate(() => window.qm.chartTools.indicatorPanelState().records.length);
  const moves = [];
  const paintPerMove = [];
  let paints = 0;
  let frames = 0;
  for (let run = 0; run < runs; run += 1) {
    // Real mouse moves; the time between a window capture listener and a window bubble listener
    // is the handling of one move in the page (the chart's crosshair and its subscribers).
    await page.evaluate(() => {
      window.benchMoves = [];
      window.benchValuePaints = window.qm.chartTools.indicatorPanelState().valuePaints;
      window.benchFrames = 0;
      window.benchCounting = true;
      const tick = () => {
        window.benchFrames += 1;
        if (window.benchCounting) window.requestAnimationFrame(tick);
      };
      window.requestAnimationFrame(tick);
      window.benchPaint = 0;
      if (window.benchListening) return;
      window.benchListening = true;
      let started = 0;
      window.addEventListener('mousemove', () => {
        started = performance.now();
      }, true);
      window.addEventListener('mousemove', () => window.benchMoves.push(performance.now() - started));
    });
    const box = await page.locator('#bench-host [data-chart-plot]').boundingBox();
    for (let i = 0; i < MOVES; i += 1) await page.mouse.move(box.x + 40 + ((i * 5) % (box.width - 160)), box.y + 40 + (i % 60));
    const result = await page.evaluate(async () => {
      await window.benchFrame();
      window.benchCounting = false;
      const times = [...window.benchMoves].sort((a, b) => a - b);
      return {
        median: times[Math.floor(times.length / 2)], paint: window.benchPaint / times.length,
        paints: window.qm.chartTools.indicatorPanelState().valuePaints - window.benchValuePaints, frames: window.benchFrames,
      };
    });
    paintPerMove.push(result.paint);
    moves.push(result.median);
    paints += result.paints;
    frames += result.frames;
  }
  console.log(`crosshair move, ${rows} indicator rows: ${medianAndRange(moves, 3)} per move (the page's handling of one mouse move)`);
  console.log(`animation-frame work per move (the chart's paint and the rows' values): ${medianAndRange(paintPerMove, 3)}`);
  console.log(`value repaints: ${paints} over ${frames} animation frames and ${MOVES * runs} moves (at most one per frame)`);
});
