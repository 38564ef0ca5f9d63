// The `profiles` slice of the page store: the profile list, the active profile and every member
// its documents fill, with their initial values. Screen state lives in the slices of the features
// that show it.
import {
  DEFAULT_REFLECTION_PRESET,
  DEFAULT_SECTIONS,
  DEFAULT_TRADING_RULES,
  deepCopy,
  normalizeChartSections,
} from '../lib/index.js';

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
    apiKeys: {},
    totalTokensUsedGlobal: 0,
    orvoEffort: 'low',
    selectedModels: { openai: 'Quillmark AI' },
    chatProvider: 'openai',
    conversations: [],
    activeConvoId: null,
    aiContextMode: 'smart',
    aiCreditConfirmByAccount: {},
    weeklyReflections: {},
    weeklyReflectionPreset: DEFAULT_REFLECTION_PRESET,
    lastJournalPair: '',
    extraFields: defaultExtraFields(),
    removedSectionLabels: {},
    autoSummaryEnabled: true,
    autoTraderSummary: '',
    autoSummaryUpdatedAt: null,
    autoSummaryJournalFingerprint: '',
    autoSummaryLastNyDate: '',
    markdownCompaction: defaultMarkdownCompaction(),
    sections: normalizeChartSections(deepCopy(DEFAULT_SECTIONS)),
    chartLayoutMode: 'tabs',
    tradingRules: deepCopy(DEFAULT_TRADING_RULES),
    profiles: [],
    // The global document could not be read at start: it is kept, and no profile is created until the list is rebuilt.
    globalUnreadable: false,
    activeProfileId: null,
    backtestState: null,
    onboardingSeen: false,
    tourPendingAfterProfileCreate: false,
    sharedUiSettings: defaultSharedUiSettings(),
  };
}

/** Only one AI provider exists; whatever was stored, the choice is that one. */
export function normalizeProviderModels(target) {
  target.chatProvider = 'openai';
  target.selectedModels = { openai: 'Quillmark AI' };
}
