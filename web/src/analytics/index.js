// The journal's statistics, analytics, reviews and coach context (pure functions over trades), and the
// screens drawn from them: the weekly review and the analytics page.
import { registerActions, registerTab, registerView, store } from '../app/index.js';
import { analyticsActions, analyticsView } from './analytics-view.js';
import { weeklyActions, weeklyView } from './weekly-view.js';

export * from './statistics.js';
export * from './analytics-records.js';
export * from './analytics-format.js';
export * from './sections.js';
export * from './month-table.js';
export * from './performance-calendar.js';
export * from './monte-carlo.js';
export * from './analytics-page.js';
export * from './reviews.js';
export * from './journal-context.js';
export { analyticsPageMarkup, analyticsView, currentPageData, registerAnalyticsScenario } from './analytics-view.js';
export { statsCardsMarkup } from './stats-cards.js';
export { analyticsTooltip, showTipsIn } from './tooltip.js';
export { buildWeeklyReflectionSection, reflectionText, weeklyMarkup, weeklyView } from './weekly-view.js';

/** The review and analytics screens' memory for this page: filters, options, chosen weeks and months. */
export const analyticsState = () => ({
  filters: {},
  monthView: { gain: 'session', balance: 'initial' },
  mc: null,
  selectedWeek: '',
  selectedWeeks: [],
  selectedMonths: [],
  compareWeeksDraft: [],
  compareMonthsDraft: [],
});

export function install() {
  store.addSlice('analytics', analyticsState());
  registerView(analyticsView);
  registerView(weeklyView);
  registerTab({ view: 'weekly', label: 'Weekly', icon: 'ti-calendar-week', order: 20 });
  registerTab({ view: 'analytics', label: 'Analytics', icon: 'ti-chart-bar', order: 30 });
  registerActions({ ...analyticsActions, ...weeklyActions });
}
