// Benchmark (run by hand): the journal list's search and filtering and the trade calendar's month data over
// 1,000 and 10,000 synthetic trades, the two sizes alternating in one run.
//
//   node bench/journal-logic.mjs [--runs N]
import { performance } from 'node:perf_hooks';

import {
  calendarMonthShown, emptyJournalFilters, journalTradeRows, tradeCalendarData, withFilterOption,
} from '../web/src/journal/index.js';
import { medianAndRange, quick, quickOr, runsArgument, syntheticTrades } from './bench-helpers.mjs';

const SIZES = quickOr([1_000, 10_000], [100, 300]);
const runs = runsArgument(9);
const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

// A trade of the journal (with `backtest`, of a backtest), spread over ten years: a month of the
// 10,000-trade journal holds about 80 of them.
const tradeOf = ({ backtest }) => ({ i, t, result, r, pick, random }) => {
  const date = new Date(t).toISOString().slice(0, 10);
  const trade = {
    id: `t${i}`, pair: pick(['EURUSD', 'XAUUSD', 'NAS100', 'GBPUSD', 'US30']), date, day: DAYS[(new Date(t).getUTCDay() + 6) % 7],
    result, direction: pick(['Long', 'Short']), session: pick(['New York', 'London', 'Asian']), starred: random() < 0.1,
    rMultiple: `${r >= 0 ? '+' : ''}${r}R`, percentGain: `${(r / 2).toFixed(2)}%`, linkedIds: [],
    replay: { datasetId: '', entryAt: `${date}T${String(Math.floor(random() * 24)).padStart(2, '0')}:30`, timeZone: 'America/New_York' },
    charts: { executed: { img: null, note: '' }, annotated: { imgs: [], note: '' } },
  };
  if (backtest) trade.simulation = { source: 'simulated-backtest', netPnl: r * 100, rMultiple: r, closedAt: t / 1000 + 54_000 };
  return trade;
};

const SEARCHES = ['', 'eurusd', 'eurusd long london', '01/10/24', 'october 1st, 2024 long', 'starred', '31/04/2024'];

function searchAndFilters(trades) {
  let shown = 0;
  for (const search of SEARCHES) shown += journalTradeRows(trades, { filters: emptyJournalFilters(), search }).length;
  let filters = withFilterOption(emptyJournalFilters(), 'pair', 'EURUSD', true);
  filters = withFilterOption(filters, 'pair', 'XAUUSD', true);
  filters = withFilterOption(filters, 'result', 'Win', true);
  shown += journalTradeRows(trades, { filters, search: 'long', dateFrom: '2018-01-01', dateTo: '2022-12-31' }).length;
  return shown;
}

function calendar(trades, isBacktest) {
  const month = calendarMonthShown(null, trades, '2026-12-14');
  return tradeCalendarData(trades, month, { today: '2026-12-14', isBacktest, showPnl: isBacktest, currency: 'USD' }).weeks.length;
}

const PARTS = {
  'search + filters': (set) => searchAndFilters(set.journal),
  'calendar, journal': (set) => calendar(set.journal, false),
  'calendar, backtest': (set) => calendar(set.backtest, true),
};

const sets = Object.fromEntries(SIZES.map((n) => [n, { journal: syntheticTrades(n, tradeOf({ backtest: false })), backtest: syntheticTrades(n, tradeOf({ backtest: true }), n + 1) }]));
const times = Object.fromEntries(SIZES.map((n) => [n, Object.fromEntries(Object.keys(PARTS).map((k) => [k, []]))]));
if (!quick) for (const n of SIZES) for (const part of Object.values(PARTS)) part(sets[n]); // warm-up
for (let run = 0; run < runs; run += 1) {
  for (const n of SIZES) {
    for (const [name, part] of Object.entries(PARTS)) {
      const t0 = performance.now();
      part(sets[n]);
      times[n][name].push(performance.now() - t0);
    }
  }
}
const summary = (list) => medianAndRange(list, 2);
console.log(`journal list: ${SEARCHES.length} searches + one filtered search, and the calendar month; ${runs} runs each, sizes alternating`);
for (const n of SIZES) {
  console.log(`  ${n} trades`);
  for (const [name, list] of Object.entries(times[n])) console.log(`    ${name.padEnd(20)} ${summary(list)}`);
}
