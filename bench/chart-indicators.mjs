// Benchmark (run by hand, after a default build): indicators on the reference chart in headless
// Chromium through the real page, each case alternating with its baseline in one run.
//
//  1. Mounting the chart over a year of one-minute candles (weekdays) with a 200-period
//     Bollinger study stored for it, against the same mount without indicators (script time of
//     the mount plus the chart's paint).
//  2. One replay step (one minute) with eight indicators shown (SMA, EMA, Bollinger Bands,
//     Supertrend, RSI, MACD, ATR, Session High/Low) against the same step without indicators,
//     on ten thousand one-minute candles.
//
//   node bench/chart-indicators.mjs [--runs N]

import { medianAndRange, quickOr, runsArgument, withBenchPage } from './bench-helpers.mjs';

const runs = runsArgument(5);
// The quick mode: 10 days of candles for the "year", 5 steps over 2,000.
const STEPS = quickOr(40, 5);
const STEP_BARS = quickOr(10_000, 2_000);
const YEAR_BARS = quickOr(262 * 1440, 10 * 1440);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const report = (label, base, studies) => {
  console.log(`${label}, no indicators: ${medianAndRange(base, 1)}`);
  console.log(`${label}, with indicators: ${medianAndRange(studies, 1)}`);
  console.log(`ratio: ${(median(studies) / median(base)).toFixed(2)}×`);
};

await withBenchPage(async (page) => {
  await page.evaluate(() => {
    let seed = 2024;
    const next = () => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return seed / 2 ** 32;
    };
    window.benchRows = (count) => {
      const rows = [];
      let price = 1.1;
      for (let t = Date.UTC(2024, 0, 1) / 1000; rows.length < count; t += 60) {
        const weekday = new Date(t * 1000).getUTCDay();
        if (weekday === 0 || weekday === 6) continue;
        const open = price;
        price += (next() - 0.5) * 0.0004;
        rows.push([t * 1000, open, Math.max(open, price) + next() * 0.0002, Math.min(open, price) - next() * 0.0002, price, 1 + Math.floor(next() * 100)]);
      }
      return rows;
    };
    const record = (kind, options = {}) => {
      const id = `${kind}-bench`;
      return { id, kind, options, colors: ['#2962ff', '#ff9800', '#089981'], width: 1 };
    };
    window.benchStudies = {
      none: [],
      bollinger: [record('bb', { length: 200, mult: 2 })],
      eight: [record('sma', { len: 20, src: 'close' }), record('ema', { len: 50, src: 'close' }), record('bb', { length: 20, mult: 2 }),
        record('supertrend', { length: 10, factor: 3 }), record('rsi', { length: 14, src: 'close' }),
        record('macd', { fastLength: 12, slowLength: 26, signalLength: 9 }), record('atr', { length: 14 }), record('sessionhl')],
    };
    // Mounts the chart over `rows` with `studies` stored for it; answers the mount's time with its paint.
    window.benchMount = async (rows, studies, entry) => {
      document.getElementById('bench-host')?.remove();
      localStorage.setItem('quillmark.newTradeChart.v1', JSON.stringify({ indicators: window.benchStudies[studies] }));
      const host = document.createElement('div');
      host.id = 'bench-host';
      host.style.cssText = 'position:fixed;left:0;top:0;width:1200px;background:#fff;z-index:9999';
      (document.getElementById('app') ?? document.body).append(host);
      await window.benchFrame();
      window.benchPaint = 0;
      const started = performance.now();
      window.qm.chartTools.mountReferenceChart(host, rows, entry, 'EURUSD');
      const sync = performance.now() - started;
      await window.benchFrame();
      return sync + window.benchPaint;
    };
  });

  // 1. A year of one-minute candles, with and without a 200-period Bollinger study.
  const year = { base: [], studies: [] };
  await page.evaluate((count) => {
    window.benchYear = window.benchRows(count);
  }, YEAR_BARS);
  for (let run = 0; run < runs; run += 1) {
    for (const side of run % 2 ? ['studies', 'base'] : ['base', 'studies']) {
      year[side].push(await page.evaluate((studies) => window.benchMount(window.benchYear, studies, window.benchYear.at(-1)[0]), side === 'base' ? 'none' : 'bollinger'));
    }
  }
  report('mount over a year of one-minute candles (~377k)', year.base, year.studies);

  // 2. Replay steps from the entry with eight indicators and without.
  const step = { base: [], studies: [] };
  for (let run = 0; run < runs; run += 1) {
    for (const side of run % 2 ? ['studies', 'base'] : ['base', 'studies']) {
      step[side].push(await page.evaluate(async ({ studies, bars, steps }) => {
        const rows = window.benchRows(bars);
        await window.benchMount(rows, studies, rows[bars - steps - 10][0]);
        const button = (action) => document.querySelector(`#bench-host [data-action="${action}"]`);
        button('chartReplayFromEntry').click();
        await window.benchFrame();
        const times = [];
        for (let i = 0; i < steps; i += 1) {
          window.benchPaint = 0;
          const started = performance.now();
          button('chartReplayStep').click();
          const sync = performance.now() - started;
          await window.benchFrame();
          times.push(sync + window.benchPaint);
        }
        times.sort((a, b) => a - b);
        return times[Math.floor(times.length / 2)];
      }, { studies: side === 'base' ? 'none' : 'eight', bars: STEP_BARS, steps: STEPS }));
    }
  }
  report(`replay step on ${STEP_BARS.toLocaleString('en-US')} one-minute candles, eight indicators`, step.base, step.studies);
});
