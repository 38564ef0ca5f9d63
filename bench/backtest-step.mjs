// Benchmark (run by hand, after a default build): one replay step of the backtest chart in the
// in-`main` view, through the real page and host against the feed fake, on a bare chart and with
// 3 open positions, 5 pending orders, 100 drawings and 4 indicators, in one run. The two alternate
// round by round on the same chart, which of them goes first alternating too (the load is put on
// and taken off between them, and the first steps after a switch are not timed), so a change of the
// machine's load meets both alike. A step is the Step button's work plus the paint of the two frames
// after it. Answers the medians and ranges of both kinds, and the ratio of each round's medians. Also counts how often the
// order and position lines were built again over the loaded steps, in which no order changes (goal 0).
//
// With --profile FILE, CPU profiles of one more round of each kind are written to FILE (loaded) and
// FILE-bare (open them in the DevTools Performance panel) and the functions with the most own time are listed.
//
//   node bench/backtest-step.mjs [--steps N] [--rounds R] [--profile FILE]   (N steps of each kind over R rounds each)
import { writeFile } from 'node:fs/promises';
import { startFeedFake } from '../tests/fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, pollUntil, startHost } from '../tests/e2e/harness.mjs';
import { journalEntry, readyBacktestState, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import { heaviestFunctions, installPaintTimer, medianAndRange, quickOr, reportGoal } from './bench-helpers.mjs';

// The quick mode: one round of three steps of each kind, with no warming steps.
const steps = Number(process.argv[process.argv.indexOf('--steps') + 1]) || quickOr(240, 3);
const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || quickOr(12, 1);
const profileAt = process.argv.indexOf('--profile');
const profileFile = profileAt > 0 ? process.argv[profileAt + 1] : null;
const WARM_STEPS = quickOr(10, 0);
const START = '2024-01-02';
const END = '2024-01-19';

const feed = await startFeedFake({ lifeSeconds: 1800, options: ['walk'] });
const data = await seededDataDir({
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Step bench', 'backtest')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [], backtest: readyBacktestState({ symbols: ['US30'], startDate: START, endDate: END, chartTimeframe: '1m' }) },
});
const host = await startHost({ dataDir: data.xdg, env: feed.env });
const browser = await launchBrowser();

// `count` steps, each timed from the click's work (with its end-of-task work) to the end of the second frame after it.
const timeSteps = (page, count) => page.evaluate(async (n) => {
  const out = [];
  for (let i = 0; i < n; i += 1) {
    window.benchPaint = 0;
    const started = performance.now();
    window.qm.app.runAction('backtestStep', document.body);
    // Work the step left for the end of its task (the chart tools' re-read) counts as the step's.
    await null;
    const sync = performance.now() - started;
    await window.benchFrame();
    out.push(sync + window.benchPaint);
  }
  return out;
}, count);

try {
  await host.call('download_dukascopy_m1', { symbol: 'USA30IDXUSD', fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
  const page = await openAppPage(browser, host);
  await page.setViewportSize({ width: 1400, height: 900 });
  await installPaintTimer(page);
  // The page may not be ready for the charts yet when it opens (its profile or the download status
  // not read): the action then leaves the view as it is, and is asked again until the view opens.
  // A busy machine can take a while to mount the chart then.
  await pollUntil(() => page.evaluate(async () => {
    await window.qm.app.runAction('openBacktestCharts', document.body);
    return window.qm.app.store.get('app').view === 'backtestCharts';
  }), 'the backtest chart view to open', { timeoutMs: 120_000, intervalMs: 250 });
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted, null, { timeout: 180_000 });
  await page.waitForSelector('[data-bt-tool-rail] .chart-rail-button', { timeout: 180_000 });
  await timeSteps(page, 10);

  // The load: positions and orders placed once, then held aside while a bare round runs (the
  // engine's lists are replaced, so its order book is rebuilt); drawings and studies added and removed.
  const loaded = await page.evaluate(() => {
    const { engine, replay } = window.qm.backtest.backtestWorkspaceParts();
    const close = replay.currentCandle().close;
    for (let i = 0; i < 3; i += 1) engine.placeBacktestMarketOrder('buy', { quantity: 1, sl: close * 0.9, tp: close * 1.1 });
    for (let i = 0; i < 5; i += 1) engine.placeBacktestPendingOrder('buy', 'limit', { entry: close * (0.5 + i * 0.01), sl: close * 0.4, tp: close * 0.7, quantity: 1 });
    const bars = replay.timeline();
    const last = bars.at(-1).time;
    const drawings = Array.from({ length: 100 }, (_, i) => (i % 2
      ? { kind: 'horizontal-line', points: [{ time: last - i * 60, price: close * (1 + (i - 50) / 5000) }], style: {} }
      : { kind: 'trend-line', points: [{ time: last - 3000 - i * 60, price: close }, { time: last - i * 60, price: close * (1 + i / 10000) }], style: {} }));
    const held = { positions: engine.state.positions, orders: engine.state.orders };
    let isOn = false;
    window.benchLoad = (on) => {
      const tools = window.qm.backtest.chartTrading().chartState.chartTools;
      if (on === isOn) {
        // Already so.
      } else if (on) {
        engine.state.positions = held.positions;
        engine.state.orders = held.orders;
        tools.controller.importDrawings(drawings);
        for (const kind of ['sma', 'ema', 'bb', 'rsi']) tools.indicators().add(kind);
      } else {
        held.positions = engine.state.positions;
        held.orders = engine.state.orders;
        engine.state.positions = [];
        engine.state.orders = held.orders.filter((o) => o.status !== 'pending');
        tools.controller.removeUnlocked();
        tools.indicators().removeUnlocked();
      }
      isOn = on;
      return {
        positions: engine.state.positions.length, orders: engine.state.orders.filter((o) => o.status === 'pending').length,
        drawings: tools.controller.state().drawings, indicators: tools.indicators().state().records.length,
      };
    };
    return window.benchLoad(true);
  });
  // The loaded code paths warm up before any round is timed.
  await timeSteps(page, quickOr(20, 0));
  await page.evaluate(() => window.benchLoad(false));

  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const bare = [];
  const withTrading = [];
  const roundRatios = [];
  let rebuilt = 0;
  const perRound = Math.max(1, Math.round(steps / rounds));
  for (let round = 0; round < rounds; round += 1) {
    // Which kind goes first alternates too, so neither always follows the other's garbage.
    const order = round % 2 ? [true, false] : [false, true];
    const times = {};
    for (const on of order) {
      await page.evaluate((flag) => window.benchLoad(flag), on);
      await timeSteps(page, WARM_STEPS);
      const before = await page.evaluate(() => window.qm.backtest.chartTrading().lines.rebuilds());
      times[on] = await timeSteps(page, perRound);
      if (on) rebuilt += (await page.evaluate(() => window.qm.backtest.chartTrading().lines.rebuilds())) - before;
    }
    bare.push(...times[false]);
    withTrading.push(...times[true]);
    roundRatios.push(median(times[true]) / median(times[false]));
  }

  console.log(`bare step: ${medianAndRange(bare, 2)}`);
  console.log(`step with ${loaded.positions} positions, ${loaded.orders} pending orders, ${loaded.drawings} drawings, ${loaded.indicators} indicators: ${medianAndRange(withTrading, 2)}`);
  console.log(`per round ${medianAndRange(roundRatios, 2, '×')}`);
  reportGoal('a loaded replay step / a bare step, medians', median(withTrading) / median(bare), 2);
  console.log(`order and position lines built again over ${withTrading.length} loaded steps without an order change: ${rebuilt} (goal 0)`);
  console.log(`${rounds} alternating rounds of ${perRound} steps each`);

  if (profileFile) {
    // The loaded steps into FILE, the bare ones beside it (FILE with "-bare" before its extension).
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    for (const on of [true, false]) {
      const file = on ? profileFile : profileFile.replace(/(\.[^./]*)?$/, '-bare$1');
      await page.evaluate((flag) => window.benchLoad(flag), on);
      await timeSteps(page, WARM_STEPS);
      await cdp.send('Profiler.start');
      await timeSteps(page, perRound);
      const { profile } = await cdp.send('Profiler.stop');
      await writeFile(file, JSON.stringify(profile));
      console.log(`CPU profile of ${perRound} ${on ? 'loaded' : 'bare'} steps in ${file}; most own time:`);
      for (const line of heaviestFunctions(profile, 15)) console.log(`  ${line}`);
    }
  }
} finally {
  await browser.close();
  await host.stop();
  await data.remove();
  feed.stop();
}
