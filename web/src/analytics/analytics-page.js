// Every figure of the analytics page at once, for one set of trades, filters and view options.
import { analyticsFilterOptions, analyticsRecords, matchesAnalyticsFilters } from './analytics-records.js';
import { analyticsInitialBalance, monthTable } from './month-table.js';
import { calendarMonth, calendarYear, defaultCalendarPosition } from './performance-calendar.js';
import {
  barChart, dayGroups, profitAndLoss, returnSeries, rrSummary, sessionTable, sideBreakdown, timeGroups,
  tradeFrequency, winnersAndLosers,
} from './sections.js';

/**
 * The page's data. `startingBalance` is the backtest starting balance (null in a journal profile, where no
 * account balance is shown); `calendar` holds {metric, balance, mode, year, month} with year and month null
 * for the first view; `today` (YYYY-MM-DD) places that first view when no record has a date.
 */
export function analyticsPageData(trades, {
  filters = {}, threshold = 1, startingBalance = null, monthView = { gain: 'session', balance: 'initial' },
  calendar = { metric: 'profit', balance: 'initial', mode: 'month', year: null, month: null }, today = '',
  recordOf,
} = {}) {
  const all = analyticsRecords(trades, {}, recordOf);
  const records = all.filter((record) => matchesAnalyticsFilters(record, filters));
  const options = analyticsFilterOptions(all);
  if (!records.length) return { empty: true, options, records };
  const initialBalance = analyticsInitialBalance(startingBalance);
  const position = calendar.year && calendar.month
    ? { year: calendar.year, month: calendar.month }
    : defaultCalendarPosition(records, today);
  const calendarOptions = { ...position, metric: calendar.metric, balance: calendar.balance, initialBalance };
  const times = timeGroups(records);
  const days = dayGroups(records);
  return {
    empty: false,
    options,
    records,
    profitAndLoss: profitAndLoss(records),
    series: returnSeries(records, { startingBalance }),
    rr: rrSummary(records, threshold),
    winnersAndLosers: winnersAndLosers(records),
    sides: sideBreakdown(records),
    sessions: sessionTable(records),
    times: { rows: times, bars: barChart(times) },
    days: { rows: days, bars: barChart(days) },
    months: monthTable(records, { ...monthView, initialBalance }),
    calendar: calendar.mode === 'year' ? calendarYear(records, calendarOptions) : calendarMonth(records, calendarOptions),
    frequency: tradeFrequency(records),
  };
}
