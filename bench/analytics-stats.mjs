// Benchmark (run by hand): the statistics cards, every section of the analytics page and the week grouping of
// the reviews over 1,000 and 10,000 synthetic trades, the two sizes alternating in one run.
//
//   node bench/analytics-stats.mjs [--runs N]
import { performance } from 'node:perf_hooks';

import {
  analyticsPageData, calendarMonth, calendarYear, compareWeeks, extraStats, getMonthsFromTrades,
  getWeeksFromTrades, monthTable, summaryStats, weekReview,
} from '../web/src/analytics/index.js';
import { medianAndRange, quick, quickOr, runsArgument, syntheticTrades } from './bench-helpers.mjs';

const SIZES = quickOr([1_000, 10_000], [100, 300]);
const runs = runsArgument(7);
const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

function tradeOf({ i, t, result, r, pick, random }) {
  const date = new Date(t).toISOString().slice(0, 10);
  const trade = {
    id: `t${i}`, pair: pick(['EURUSD', 'XAUUSD', 'NAS100', 'GBPUSD', 'US30']), date, day: DAYS[(new Date(t).getUTCDay() + 6) % 7],
    result, direction: pick(['Long', 'Short']), session: pick(['New York', 'London', 'Asian']),
    rMultiple: `${r >= 0 ? '+' : ''}${r}R`, percentGain: `${(r / 2).toFixed(2)}%`, emotion: 'calm', mainConf: 'sweep', lessons: 'wait',
    replay: { datasetId: '', entryAt: `${date}T${String(Math.floor(random() * 24)).padStart(2, '0')}:30`, timeZone: 'America/New_York' },
  };
  if (i % 3 === 0) {
    const openedAt = t / 1000 + 50_400;
    trade.simulation = { source: 'simulated-backtest', netPnl: r * 100, rMultiple: r, percentGain: r / 2, openedAt, closedAt: openedAt + 3_600 };
  }
  return trade;
}

function statisticsAndSections(trades) {
  summaryStats(trades);
  extraStats(trades);
  const page = analyticsPageData(trades, { startingBalance: 10_000, today: '2026-01-01' });
  for (const gain of ['session', 'overall']) {
    for (const balance of ['initial', 'current']) monthTable(page.records, { gain, balance, initialBalance: 10_000 });
  }
  const { year, month } = page.calendar;
  calendarMonth(page.records, { year, month, metric: 'return', balance: 'current', initialBalance: 10_000 });
  calendarYear(page.records, { year, metric: 'return', balance: 'current', initialBalance: 10_000 });
}

function weekGrouping(trades) {
  const weeks = getWeeksFromTrades(trades);
  getMonthsFromTrades(trades);
  weekReview(trades, weeks[0].key);
  compareWeeks(trades, weeks.map((w) => w.key)); // "Select All" in the week comparison
  return weeks.length;
}

const PARTS = { 'statistics + sections': statisticsAndSections, 'week grouping': weekGrouping };

const journals = Object.fromEntries(SIZES.map((n) => [n, syntheticTrades(n, tradeOf)]));
const times = Object.fromEntries(SIZES.map((n) => [n, Object.fromEntries(['total', ...Object.keys(PARTS)].map((k) => [k, []]))]));
if (!quick) for (const n of SIZES) for (const part of Object.values(PARTS)) part(journals[n]); // warm-up
for (let run = 0; run < runs; run += 1) {
  for (const n of SIZES) {
    let total = 0;
    for (const [name, part] of Object.entries(PARTS)) {
      const t0 = performance.now();
      part(journals[n]);
      const ms = performance.now() - t0;
      times[n][name].push(ms);
      total += ms;
    }
    times[n].total.push(total);
  }
}
const summary = (list) => medianAndRange(list, 1);
console.log(`statistics, every analytics section and the week grouping; ${runs} runs each, sizes alternating`);
for (const n of SIZES) {
  console.log(`  ${n} trades (${getWeeksFromTrades(journals[n]).length} weeks)`);
  for (const [name, list] of Object.entries(times[n])) console.log(`    ${name.padEnd(22)} ${summary(list)}`);
}
