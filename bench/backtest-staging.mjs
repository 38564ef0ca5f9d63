// Benchmark (run by hand, after a default build): preparing the first window of a new five-market
// backtest profile from an empty cache, against the loopback feed fake. The staged side is the
// main window's download queue over the real bridge (cache reconciliation, segments of at most
// seven days, a status document stored after every step); the other side asks the engine for
// the same days in one `download_dukascopy_m1` call per market. Every run starts a fresh host on
// an empty data folder; the two sides alternate. Prints both medians and ranges and the ratio of
// the medians.
//
//   node bench/backtest-staging.mjs [--runs N]
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { startFeedFake } from '../tests/fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { medianAndRange, quick, quickOr, runsArgument } from './bench-helpers.mjs';

const runs = runsArgument(5);
// The quick mode stages one market.
const MARKETS = quickOr(['XAUUSD', 'EURUSD', 'GBPUSD', 'USDJPY', 'US30'], ['EURUSD']);
const START = '2024-01-01';
// The quick mode's latest day, a few days after the start, ends its window there: a few weeks to fetch.
const LATEST_DAY = quickOr('2026-12-13', '2024-01-12');

// The queue of the main window over the page's bridge, with its status saved to the store after
// every step as the app saves it; resolves with the wall time until every market covers the window.
async function staged(page, { markets, start, latestDay }) {
  return page.evaluate(async ({ symbols, startDate, latest }) => {
    const { backtest, profiles } = window.qm;
    const state = { symbols, startDate, periodMode: 'automatic' };
    const status = backtest.windowedStatusFor('bench_staged', state, { latestDay: latest, anchorDay: startDate });
    let running = false;
    const queue = backtest.createDownloadQueue({
      call: (command, args) => window.quillmarkBridge.invoke(command, args),
      now: () => Date.now(),
      save: (s) => profiles.qmStore.setItem(backtest.backtestDownloadKey(s.profileId), JSON.stringify(backtest.stampStatus(s, 0, Date.now()))),
      busy: { running: () => running, set: (flag) => { running = flag; } },
    });
    const started = performance.now();
    await queue.runQueue(status);
    const ms = performance.now() - started;
    const short = symbols.filter((s) => !backtest.marketCovers(status, s, status.requestedEnd));
    if (short.length) throw new Error(`not prepared: ${short.join(', ')} (${status.phase})`);
    return { ms, from: status.historyFrom, to: status.requestedEnd };
  }, { symbols: markets, startDate: start, latest: latestDay });
}

// The same days in one engine call per market.
async function oneCallPerMarket(page, { markets, from, to }) {
  return page.evaluate(async ({ symbols, fromDate, toDate }) => {
    const started = performance.now();
    for (const symbol of symbols) {
      const result = await window.quillmarkBridge.invoke('download_dukascopy_m1', {
        symbol: window.qm.markets.feedCode(symbol), fromDate, toDate, priceType: 'mid', forceRedownload: false,
      });
      if (!Array.isArray(result?.missingDays) || result.missingDays.length) throw new Error(`${symbol} incomplete`);
    }
    return performance.now() - started;
  }, { symbols: markets, fromDate: from, toDate: to });
}

async function withFreshHost(feed, browser, work) {
  const dataDir = await mkdtemp(join(tmpdir(), 'quillmark-staging-bench-'));
  const host = await startHost({ dataDir, env: feed.env });
  try {
    const page = await openAppPage(browser, host);
    await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
    const result = await work(page);
    await page.close();
    return result;
  } finally {
    await host.stop();
    await rm(dataDir, { recursive: true, force: true });
  }
}

const feed = await startFeedFake({ lifeSeconds: 3600 });
const browser = await launchBrowser();
try {
  const stagedMs = [];
  const directMs = [];
  // Warm-up: the feed fake generates each day once and keeps it, so no side pays for that. The quick
  // mode, whose figures say nothing, leaves it out: its first run is staged and names the window.
  let firstWindow = quick ? null : await withFreshHost(feed, browser, (page) => staged(page, { markets: MARKETS, start: START, latestDay: LATEST_DAY }));
  for (let run = 0; run < runs; run += 1) {
    const sides = run % 2 ? ['direct', 'staged'] : ['staged', 'direct'];
    for (const side of sides) {
      if (side === 'staged') {
        const window = await withFreshHost(feed, browser, (page) => staged(page, { markets: MARKETS, start: START, latestDay: LATEST_DAY }));
        stagedMs.push(window.ms);
        firstWindow ??= window;
      } else {
        directMs.push(await withFreshHost(feed, browser, (page) => oneCallPerMarket(page, { markets: MARKETS, from: firstWindow.from, to: firstWindow.to })));
      }
    }
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`first window ${firstWindow.from} – ${firstWindow.to}, ${MARKETS.length} markets (${MARKETS.join(', ')}), ${runs} runs each, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`staged queue (segments ≤ 7 days, status saved each step): ${medianAndRange(stagedMs, 0)}`);
  console.log(`one engine call per market:                             ${medianAndRange(directMs, 0)}`);
  console.log(`ratio staged / one call per market (medians): ${(median(stagedMs) / median(directMs)).toFixed(2)}`);
} finally {
  await browser.close();
  feed.stop();
}
