// Benchmark (run by hand, after a default build): the OHLC evidence of 50 simulated trades that an import
// left without evidence, built by the `main` window in the background after the profile loads. Reports the
// time from opening the page until every trade's evidence is "ready" in the profile file, and the longest
// pause of the page's event loop after its start meanwhile (a 10 ms interval timer that came late), with the
// same page and trades already holding evidence as the baseline.
//
//   node bench/simulated-evidence.mjs [--runs N]

import { join } from 'node:path';
import { startFeedFake } from '../tests/fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { journalEntry, readJson, readyBacktestState, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';
import { medianAndRange, quick, quickOr, runsArgument } from './bench-helpers.mjs';

const runs = runsArgument(3);
const COUNT = quickOr(50, 5);
const FIRST_OPEN = Date.UTC(2024, 0, 3, 14) / 1000;

// Closed positions one hour apart, each with its journal trade; `evidence` is the trades' evidence record.
function seededProfile(evidence) {
  const closedPositions = [];
  const trades = [];
  for (let i = 0; i < COUNT; i += 1) {
    const openedAt = FIRST_OPEN + i * 3600;
    const id = `pos_${i}`;
    closedPositions.push({
      id, symbol: 'EURUSD', side: 'buy', quantity: 1, initialQuantity: 1, contractSize: 100000, timeframe: '5m', entry: 1.09, sl: 1.08, initialSl: 1.08, tp: 1.1,
      openedAt, closedAt: openedAt + 1800, lastEvaluatedTime: openedAt + 1800, initialRisk: 1000, balanceBeforeEntry: 100000, status: 'closed',
      openFee: 0, closeFees: 0, realizedGross: 0, partialCloses: [{ quantity: 1, exit: 1.09, time: openedAt + 1800, reason: 'manual', grossPnl: 0, fee: 0 }],
      exit: 1.09, closeReason: 'manual', grossPnl: 0, totalFees: 0, netPnl: 0, rMultiple: 0, balanceAfter: 100000, ambiguous: false, ambiguityRule: '',
      journalTradeId: `btj_${id}`, journalDetached: false, executionCosts: { commission: 0, slippage: 0, spread: 0 }, orderId: null, lastPrice: null,
    });
    trades.push({
      id: `btj_${id}`, pair: 'EURUSD', date: '2024-01-03', result: 'Break even',
      simulation: { source: 'simulated-backtest', executionId: id, profileId: 'p1', symbol: 'EURUSD', openedAt, closedAt: openedAt + 1800, timeframe: '5m' },
      ...(evidence ? { backtestEvidence: evidence } : {}),
    });
  }
  return { trades, backtest: readyBacktestState({ symbols: ['EURUSD'], startDate: '2024-01-02', endDate: '2024-01-31', closedPositions }) };
}

// `watchMs`: how long the baseline watches its page (the time the built side took to be ready).
async function run(feed, evidence, watchMs = 0) {
  const data = await seededDataDir({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Bench', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': seededProfile(evidence),
  });
  const host = await startHost({ dataDir: data.xdg, env: feed.env });
  const browser = await launchBrowser();
  try {
    await host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2024-01-02', toDate: '2024-01-12', priceType: 'mid', profileId: 'p1' });
    const started = Date.now();
    const page = await openAppPage(browser, host);
    // Pauses are counted from the end of the page's start, which both sides share.
    await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
    await page.evaluate(() => {
      window.benchPause = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        window.benchPause = Math.max(window.benchPause, now - last - 10);
        last = now;
      }, 10);
    });
    const file = join(data.app, 'data/profiles/p1.json');
    for (;;) {
      const doc = await readJson(file).catch(() => null);
      if (doc?.trades?.length === COUNT && doc.trades.every((t) => t.backtestEvidence?.status === 'ready')) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const readyMs = Date.now() - started;
    // The baseline has nothing to wait for: it watches the same page for as long as the built side
    // took (in the quick mode, whose figures say nothing, not at all).
    if (evidence && !quick) await new Promise((resolve) => setTimeout(resolve, watchMs));
    return { readyMs, pauseMs: await page.evaluate(() => window.benchPause) };
  } finally {
    await browser.close();
    await host.stop();
    await data.remove();
  }
}

const feed = await startFeedFake({ lifeSeconds: 1800, options: ['walk'] });
try {
  const built = [];
  const baseline = [];
  for (let i = 0; i < runs; i += 1) {
    built.push(await run(feed, null));
    baseline.push(await run(feed, { version: 1, status: 'ready', timeframes: [] }, built.at(-1).readyMs));
  }
  console.log(`evidence for ${COUNT} trades: ready after ${medianAndRange(built.map((r) => r.readyMs), 0)}; longest pause ${medianAndRange(built.map((r) => r.pauseMs), 0)}`);
  console.log(`baseline (evidence already stored): longest pause ${medianAndRange(baseline.map((r) => r.pauseMs), 0)}`);
} finally {
  feed.stop();
}
