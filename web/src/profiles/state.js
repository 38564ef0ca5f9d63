// The `profiles` slice of the page store: the profile list, the active profile and every member
// its documents fill, with their initial values. Screens of later features take their own members
// out into slices of their own.
import {
  DEFAULT_REFLECTION_PRESET,
  DEFAULT_SECTIONS,
  DEFAULT_TRADING_RULES,
  KNOWN,
  deepCopy,
  normalizeChartSections,
} from '../lib/index.js';

export const defaultJournalFilters = () => ({
  pair: [], result: [], direction: [], day: [], session: [], starred: false,
});
export const defaultAnalyticsFilters = () => ({ asset: '', side: '', session: '', day: '', from: '', to: '' });
export const defaultAnalyticsCalendarView = () => ({
  metric: 'profit', balance: 'initial', mode: 'month', year: null, month: null,
});
export const defaultExtraFields = () => ({
  session: true, rMultiple: true, percentGain: true, newsImpact: true, setupGrade: true,
});
export const defaultMarkdownCompaction = () => ({
  active: false, lastCompactedAt: null, tradeCount: 0, beforeTokens: 0, afterTokens: 0,
});

/** The shared UI settings document before anything was stored. */
export const defaultSharedUiSettings = () => ({
  version: 1,
  analyticsBreakEvenThresholdByProfile: {},
  replayChartSettingsByScope: {},
  replayDrawingDefaultsByScope: {},
});

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Shared UI settings with each of the three maps taken from the stored value only when it is a plain object. */
/** The members of the shared UI settings, each an object of entries keyed by profile or scope. */
export const SHARED_UI_MEMBERS = ['analyticsBreakEvenThresholdByProfile', 'replayChartSettingsByScope', 'replayDrawingDefaultsByScope'];

export function normalizeSharedUiSettings(stored) {
  const out = defaultSharedUiSettings();
  if (!isPlainObject(stored)) return out;
  for (const key of SHARED_UI_MEMBERS) {
    if (isPlainObject(stored[key])) out[key] = deepCopy(stored[key]);
  }
  return out;
}

/** A fresh profiles slice, every member at its initial value. */
export function createInitialState() {
  return {
    trades: [],
    activePZ: null,
    _qm: null,
    dukascopyCache: [],
    dukascopyDownloadRunning: false,
    dukascopyProgress: null,
    selMode: false,
    selIds: new Set(),
    pairPool: [...KNOWN],
    apiKeys: {},
    totalTokensUsedGlobal: 0,
    orvoEffort: 'low',
    coachDeepMode: false,
    tradeFollowUpCharts: false,
    selectedModels: { openai: 'Quillmark AI' },
    chatProvider: 'openai',
    chatMessages: [],
    chatLoading: false,
    conversations: [],
    activeConvoId: null,
    chatPendingImage: null,
    aiContextMode: 'smart',
    selectedWeek: '',
    selectedWeeks: [],
    selectedMonths: [],
    aiCreditConfirmByAccount: {},
    messagesSinceTokenWarning: 0,
    hasShownTokenWarning: false,
    journalFilters: defaultJournalFilters(),
    analyticsFilters: defaultAnalyticsFilters(),
    analyticsMonthView: { gain: 'session', balance: 'initial' },
    analyticsCalendarView: defaultAnalyticsCalendarView(),
    analyticsRrScenarioState: null,
    calendarMonthCursor: null,
    calendarDateFilter: '',
    calendarDateTo: '',
    weeklyReflections: {},
    weeklyReflectionPreset: DEFAULT_REFLECTION_PRESET,
    lastJournalPair: '',
    extraFields: defaultExtraFields(),
    removedSectionLabels: {},
    autoSummaryEnabled: true,
    autoTraderSummary: '',
    autoSummaryUpdatedAt: null,
    autoSummaryRunning: false,
    autoSummaryJournalFingerprint: '',
    autoSummaryLastNyDate: '',
    markdownCompaction: defaultMarkdownCompaction(),
    dailyMemoryTimer: null,
    traderMarkdown: '',
    traderMarkdownPath: '',
    sections: normalizeChartSections(deepCopy(DEFAULT_SECTIONS)),
    chartLayoutMode: 'tabs',
    activeChartTabId: null,
    activeChartTabTradeId: null,
    tradingRules: deepCopy(DEFAULT_TRADING_RULES),
    aiRuleSuggestions: [],
    aiRuleSuggestionFinishReason: null,
    aiRuleSuggestionProfileId: null,
    aiRuleSuggestionRequestId: null,
    journalSettingsEditingRules: false,
    profiles: [],
    // The global document could not be read at start: it is kept, and no profile is created until the list is rebuilt.
    globalUnreadable: false,
    activeProfileId: null,
    backtestState: null,
    backtestCandleMemory: new Map(),
    backtestChartLoadToken: 0,
    backtestSaveTimer: null,
    backtestSaveQueue: Promise.resolve(),
    backtestCloseInProgress: false,
    backtestCloseAllowed: false,
    backtestClosePromise: null,
    backtestExecutionSyncTimer: null,
    backtestExecutionSyncRunning: false,
    backtestEditingOrderId: null,
    onboardingSeen: false,
    onboardingStep: 0,
    tourPendingAfterProfileCreate: false,
    linkMode: false,
    linkSourceId: null,
    comparePickMode: false,
    compareIds: new Set(),
    sharedUiSettings: defaultSharedUiSettings(),
  };
}

/** Only one AI provider exists; whatever was stored, the choice is that one. */
export function normalizeProviderModels(target) {
  target.chatProvider = 'openai';
  target.selectedModels = { openai: 'Quillmark AI' };
}

// Calendar views are remembered per profile for this page's life only, never saved; one memory per state object.
const calendarMemories = new WeakMap();

function calendarMemoryOf(target) {
  let memory = calendarMemories.get(target);
  if (!memory) {
    memory = { scope: null, byScope: new Map() };
    calendarMemories.set(target, memory);
  }
  return memory;
}

const calendarScope = (target) => target.activeProfileId || 'default';

function captureCalendarUi(target) {
  return {
    analyticsCalendarView: deepCopy(target.analyticsCalendarView),
    calendarMonthCursor: deepCopy(target.calendarMonthCursor),
    calendarDateFilter: target.calendarDateFilter,
    calendarDateTo: target.calendarDateTo,
  };
}

/** Stores the current calendar views under the current profile scope. */
export function rememberCalendarUiProfileState(target) {
  const calendarMemory = calendarMemoryOf(target);
  calendarMemory.scope = calendarScope(target);
  calendarMemory.byScope.set(calendarMemory.scope, captureCalendarUi(target));
}

/** On a change of profile scope: remember the old scope's calendar views and restore the new scope's (or the defaults). */
export function ensureCalendarUiProfileState(target) {
  const calendarMemory = calendarMemoryOf(target);
  const scope = calendarScope(target);
  if (scope === calendarMemory.scope) return;
  if (calendarMemory.scope !== null) calendarMemory.byScope.set(calendarMemory.scope, captureCalendarUi(target));
  const saved = calendarMemory.byScope.get(scope);
  target.analyticsCalendarView = saved ? deepCopy(saved.analyticsCalendarView) : defaultAnalyticsCalendarView();
  target.calendarMonthCursor = saved ? deepCopy(saved.calendarMonthCursor) : null;
  target.calendarDateFilter = saved ? saved.calendarDateFilter : '';
  target.calendarDateTo = saved ? saved.calendarDateTo : '';
  calendarMemory.scope = scope;
}
