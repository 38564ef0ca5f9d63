// The journal's statistics, analytics, reviews and coach context (pure functions over trades), and the
// screens drawn from them: the weekly review and the analytics page.
import { registerActions, registerTab, registerView, store } from '../app/index.js';
import { analyticsActions, analyticsView } from './analytics-view.js';
import { weeklyActions, weeklyView } from './weekly-view.js';

export {
  computeAvgPercent, computeAvgR, computeDayOfWeekStats, computeDirectionStats, computeSessionStats, extraStats, parseRValue, summaryStats,
} from './statistics.js';
export {
  analyticsFilterOptions, analyticsIdealR, analyticsRecord, analyticsRecords, analyticsStreak, compoundPercent,
  getAnalyticsBreakEvenThreshold, setAnalyticsBreakEvenThreshold,
} from './analytics-records.js';
export { analyticsDateRangeLabel, analyticsDuration, analyticsFmt, analyticsMoney, analyticsMoneyShort } from './analytics-format.js';
export {
  barChart, dayGroups, profitAndLoss, returnSeries, rrSummary, sessionTable, sideBreakdown, timeGroups,
  tradeFrequency, winnersAndLosers,
} from './sections.js';
export { monthTable } from './month-table.js';
export { calendarMonth, calendarYear, defaultCalendarPosition, moveCalendarPosition } from './performance-calendar.js';
export { monteCarlo, quantile } from './monte-carlo.js';
export { analyticsPageData } from './analytics-page.js';
export {
  canConfirmCompare, compareMonths, compareWeeks, findWeeklyReflection, getMonthsFromTrades, getTradesForMonth,
  getTradesForWeek, getWeeksFromTrades, monthsCompareHandOver, reflectedWeekKeys, reviewMode, toggleCompareDraft,
  toggleSelectAllDraft, weekHandOver, weekKeyOfDate, weekLabel, weekReview, weeksCompareHandOver,
} from './reviews.js';
export {
  buildJournalContext, coachJournalBreakdowns, createJournalContextProviders, journalTradeLine, smartRelevantTrades,
} from './journal-context.js';
export { registerAnalyticsScenario } from './analytics-view.js';
export { statsCardsMarkup } from './stats-cards.js';
export { showTipsIn } from './tooltip.js';

/** The review and analytics screens' memory for this page: filters, options, chosen weeks and months. */
const analyticsState = () => ({
  filters: {},
  monthView: { gain: 'session', balance: 'initial' },
  mc: null,
  selectedWeek: '',
  selectedWeeks: [],
  selectedMonths: [],
  compareWeeksDraft: [],
  compareMonthsDraft: [],
  /** The performance calendar's view per profile id ('default' without one), for this page's life. */
  calendarViews: {},
});

export function install() {
  store.addSlice('analytics', analyticsState());
  registerView(analyticsView);
  registerView(weeklyView);
  registerTab({ view: 'weekly', label: 'Weekly', icon: 'ti-calendar-week', order: 20 });
  registerTab({ view: 'analytics', label: 'Analytics', icon: 'ti-chart-bar', order: 30 });
  registerActions({ ...analyticsActions, ...weeklyActions });
}
