// The global and profile documents: their fields and defaults, the read rules that turn stored
// documents into page state, the backtest migration to version 4 and the legacy migrations.
import {
  DEFAULT_REFLECTION_PRESET,
  DEFAULT_SECTIONS,
  DEFAULT_TRADING_RULES,
  deepCopy,
  normalizeChartSections,
  normalizeTradingRules,
} from '../lib/index.js';
import { tradesWithTextIds } from '../trades/index.js';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export const THEME_NAMES = ['white', 'gray', 'black', 'green', 'custom'];
export const EFFORT_NAMES = ['low', 'high', 'max'];
export const BACKTEST_VERSION = 4;
export const MAX_BACKTEST_SYMBOLS = 5;
export const LEGACY_PROFILE_NAME = 'My Strategy';

/** "p_" + the time in base 36 + five random base-36 digits. */
export function genProfileId(now = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 5; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `p_${now.toString(36)}${tail}`;
}

const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10);
const DAY_MS = 86_400_000;

/** A backtest state as a new backtest profile starts it. */
export function defaultBacktestState(now = Date.now()) {
  return {
    version: BACKTEST_VERSION,
    symbol: 'XAUUSD',
    symbols: ['XAUUSD'],
    startDate: utcDate(now - 365 * DAY_MS),
    endDate: utcDate(now),
    startingBalance: 10000,
    balance: 10000,
    currency: 'USD',
    strategyDefinition: '',
    replayCursorTime: null,
    chartTimeframe: '5m',
    timeframeFavorites: ['1m', '5m', '15m', '1h', '4h', '1D'],
    customTimeframes: [],
    playbackTimeframe: '1m',
    playbackSpeed: 1000,
    drawings: [],
    visibleRange: null,
    drawingsBySymbol: {},
    visibleRangeBySymbol: {},
    chartTimeframeBySymbol: {},
    indicatorsBySymbol: {},
    orderTicket: {},
    orders: [],
    positions: [],
    closedPositions: [],
    ledger: [],
    quarantinedRecords: [],
    integrity: { lastCheckedAt: null, repairs: [] },
    fees: { commission: 0, slippage: 0, spread: 0 },
    execution: { leverage: 100, ambiguityRule: 'stop-first' },
    dataPreparation: { status: 'pending', symbols: [], errors: [] },
    lastOpenedAt: null,
  };
}

const STRATEGY_SECTIONS = [
  ['STRATEGY OVERVIEW', 'What is this strategy designed to capture?'],
  ['MARKETS AND TIMEFRAMES', 'Which markets and chart timeframes can be traded?'],
  ['TRADING SESSIONS', 'Which sessions or specific times are allowed?', 'Which times should be avoided?'],
  ['MARKET BIAS', 'How is bullish or bearish bias determined?'],
  ['SETUP CONDITIONS', 'What market structure or conditions must exist before looking for an entry?'],
  ['ENTRY TRIGGER', 'What exact event confirms the entry?', 'Which confirmations are mandatory?'],
  ['STOP-LOSS', 'Where should the stop loss be placed?', 'When is the setup invalidated?'],
  ['TAKE-PROFIT AND MANAGEMENT', 'How are targets selected?', 'Are partial closes, breakeven moves, or trailing stops allowed?'],
  ['RISK RULES', 'How much can be risked per trade?', 'What is the minimum acceptable risk-to-reward ratio?', 'Are there daily loss or trade-count limits?'],
  ['NO-TRADE CONDITIONS', 'When must this strategy not take a trade?'],
  ['DISCRETIONARY RULES', 'Which decisions are left to trader judgment?'],
  ['EXAMPLE OF A VALID TRADE', 'Briefly describe an ideal setup from bias to exit.'],
];

/** The questionnaire a new backtest profile's strategy definition starts with. */
export const BACKTEST_STRATEGY_TEMPLATE = STRATEGY_SECTIONS.map((lines) => lines.join('\n')).join('\n\n');

/** Whether a strategy definition holds the trader's own answers (only then is it AI context). */
export function hasCompletedBacktestStrategy(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed !== '' && trimmed !== BACKTEST_STRATEGY_TEMPLATE.trim();
}

/** Only "backtest" is a backtest profile; any other stored type is a journal. */
export const normalizeProfileType = (type) => (type === 'backtest' ? 'backtest' : 'journal');

/** The global settings a stored `GlobalDocument` gives, every field read by its rule. */
export function readGlobalDocument(doc) {
  const stored = isPlainObject(doc) ? doc : {};
  return {
    theme: THEME_NAMES.includes(stored.theme) ? stored.theme : 'black',
    orvoEffort: EFFORT_NAMES.includes(stored.orvoEffort) ? stored.orvoEffort : 'low',
    selectedModels: { openai: 'Quillmark AI' },
    chatProvider: 'openai',
    customColors: isPlainObject(stored.customColors) ? deepCopy(stored.customColors) : {},
    profiles: Array.isArray(stored.profiles)
      ? stored.profiles.filter(isPlainObject).map((p) => ({ ...deepCopy(p), type: normalizeProfileType(p.type) }))
      : [],
    activeProfileId: stored.activeProfileId ? stored.activeProfileId : null,
    onboardingSeen: !!stored.onboardingSeen,
    tourPendingAfterProfileCreate: !!stored.tourPendingAfterProfileCreate,
    totalTokensUsedGlobal: typeof stored.totalTokensUsedGlobal === 'number' ? stored.totalTokensUsedGlobal : 0,
    aiCreditConfirmByAccount: isPlainObject(stored.aiCreditConfirmByAccount) ? deepCopy(stored.aiCreditConfirmByAccount) : {},
    // Keys of older backups are never kept.
    apiKeys: {},
  };
}

/** The `GlobalDocument` of the page state, members in their written order. */
export function globalDocumentOf(s) {
  return {
    theme: s.theme,
    orvoEffort: s.orvoEffort,
    selectedModels: deepCopy(s.selectedModels),
    chatProvider: s.chatProvider,
    customColors: deepCopy(s.customColors),
    profiles: deepCopy(s.profiles),
    activeProfileId: s.activeProfileId ?? null,
    onboardingSeen: !!s.onboardingSeen,
    tourPendingAfterProfileCreate: !!s.tourPendingAfterProfileCreate,
    totalTokensUsedGlobal: s.totalTokensUsedGlobal,
    aiCreditConfirmByAccount: deepCopy(s.aiCreditConfirmByAccount),
  };
}

const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const isEntry = (p) => isPlainObject(p) && typeof p.id === 'string';

/**
 * The edits of a profile list, entry by entry ({path: ['profiles'], putEntry | removeEntry}):
 * entries `after` no longer has are removed, new or changed ones put; the other entries are left
 * as the stored document holds them.
 */
export function profileListEdits(before, after) {
  const old = new Map((Array.isArray(before) ? before : []).filter(isEntry).map((p) => [p.id, p]));
  const kept = (Array.isArray(after) ? after : []).filter(isEntry);
  const ids = new Set(kept.map((p) => p.id));
  const path = ['profiles'];
  return [
    ...[...old.keys()].filter((id) => !ids.has(id)).map((id) => ({ path, removeEntry: id })),
    ...kept.filter((p) => !sameJson(old.get(p.id), p)).map((p) => ({ path, putEntry: deepCopy(p) })),
  ];
}

/**
 * The edits that turn the stored global document into `after` (a `GlobalDocument`): each other
 * member that differs is set whole, the profile list changes entry by entry, so two windows
 * changing different members or different profiles at once both keep their change.
 */
export function globalDocumentEdits(stored, after) {
  const before = isPlainObject(stored) ? stored : {};
  const edits = [];
  for (const [member, value] of Object.entries(after)) {
    if (member !== 'profiles' && !sameJson(before[member], value)) edits.push({ path: [member], value: deepCopy(value) });
  }
  return [...edits, ...profileListEdits(before.profiles, after.profiles)];
}

/** A simulated backtest trade carries its execution record. */
export const isSimulatedBacktestTrade = (trade) =>
  trade?.simulation?.source === 'simulated-backtest' && !!trade.simulation.executionId;

function lastJournalPairOf(stored, trades) {
  if (typeof stored === 'string' && stored.trim()) return stored.trim().toUpperCase();
  for (let i = trades.length - 1; i >= 0; i -= 1) {
    const t = trades[i];
    if (t && typeof t.pair === 'string' && t.pair.trim() && !isSimulatedBacktestTrade(t)) {
      return t.pair.trim().toUpperCase();
    }
  }
  return '';
}

// Number() conversion as stored numbers get it: null is 0, undefined and text that is no number are not finite.
const finite = (v) => Number.isFinite(Number(v));
const numberOr = (v, fallback) => (Number(v) && finite(v) ? Number(v) : fallback);

/**
 * The markets of a stored backtest: upper-cased, without repeats, the named `symbol` first when
 * the list lacks it, at most five. A state without a list keeps its own market.
 */
export function normalizeBacktestSymbols(stored) {
  const own = typeof stored?.symbol === 'string' && stored.symbol.trim() ? stored.symbol.trim().toUpperCase() : '';
  const list = Array.isArray(stored?.symbols) ? stored.symbols : [];
  const symbols = [];
  for (const s of list) {
    const upper = typeof s === 'string' ? s.trim().toUpperCase() : '';
    if (upper && !symbols.includes(upper)) symbols.push(upper);
  }
  // The named market goes first when the cap would drop it: the list always holds it.
  const kept = symbols.slice(0, MAX_BACKTEST_SYMBOLS);
  const capped = own && !kept.includes(own) ? [own, ...kept.slice(0, MAX_BACKTEST_SYMBOLS - 1)] : kept;
  if (!capped.length) capped.push('XAUUSD');
  return { symbol: own || capped[0], symbols: capped };
}

function repairPosition(position, storedVersion) {
  if (!isPlainObject(position)) return position;
  const p = position;
  if (typeof storedVersion === 'number' && storedVersion < BACKTEST_VERSION && p.contractSize === undefined) {
    p.contractSize = 1;
  }
  if (!finite(p.initialQuantity)) p.initialQuantity = numberOr(p.quantity, 1);
  if (!Array.isArray(p.partialCloses)) p.partialCloses = [];
  if (!finite(p.realizedGross)) p.realizedGross = 0;
  if (!finite(p.closeFees)) p.closeFees = 0;
  return p;
}

/** Whether a stored backtest predates version 4 and must be backed up before it is rewritten. */
export function backtestNeedsMigrationBackup(doc) {
  const bt = isPlainObject(doc) ? doc.backtest : null;
  if (!isPlainObject(bt)) return false;
  const version = Number(bt.version ?? 0);
  return !(version >= BACKTEST_VERSION);
}

/** The store key of the copy kept before a backtest is migrated to version 4. */
export const migrationBackupKey = (id) => `migration_backup_${id}_before_v4`;

/** A stored backtest state laid over a new one and repaired to version 4. */
export function readBacktestState(stored, now = Date.now()) {
  const base = defaultBacktestState(now);
  if (!isPlainObject(stored)) return base;
  const storedVersion = stored.version;
  const state = { ...base, ...deepCopy(stored) };
  Object.assign(state, normalizeBacktestSymbols(stored));
  for (const key of ['drawingsBySymbol', 'visibleRangeBySymbol', 'chartTimeframeBySymbol']) {
    if (state[key] === undefined || state[key] === null) state[key] = {};
  }
  for (const key of ['drawings', 'orders', 'positions', 'closedPositions', 'ledger']) {
    if (!Array.isArray(state[key])) state[key] = [];
  }
  state.positions = state.positions.map((p) => repairPosition(p, storedVersion));
  state.closedPositions = state.closedPositions.map((p) => repairPosition(p, storedVersion));
  state.fees = { ...base.fees, ...(isPlainObject(stored.fees) ? stored.fees : {}) };
  state.execution = { ...base.execution, ...(isPlainObject(stored.execution) ? stored.execution : {}) };
  if ((typeof storedVersion === 'number' && storedVersion < 3) || !finite(state.balance)) {
    state.balance = numberOr(state.startingBalance, 10000);
  }
  state.version = BACKTEST_VERSION;
  return state;
}

/** Every profile member of the page state at its default. */
export function defaultProfileState(now = Date.now()) {
  return {
    trades: [],
    sections: normalizeChartSections(deepCopy(DEFAULT_SECTIONS)),
    conversations: [],
    activeConvoId: null,
    weeklyReflections: {},
    lastJournalPair: '',
    weeklyReflectionPreset: DEFAULT_REFLECTION_PRESET,
    autoSummaryEnabled: true,
    autoTraderSummary: '',
    autoSummaryUpdatedAt: null,
    autoSummaryJournalFingerprint: '',
    autoSummaryLastNyDate: '',
    markdownCompaction: { active: false, lastCompactedAt: null, tradeCount: 0, beforeTokens: 0, afterTokens: 0 },
    aiContextMode: 'smart',
    extraFields: { session: true, rMultiple: true, percentGain: true, newsImpact: true, setupGrade: true },
    removedSectionLabels: {},
    chartLayoutMode: 'tabs',
    tradingRules: deepCopy(DEFAULT_TRADING_RULES),
    backtestState: defaultBacktestState(now),
  };
}

/**
 * The profile members of the page state that a stored `ProfileDocument` gives. Throws on a broken document.
 * With `taken`, `doc` was just parsed and nothing else holds it: its trades become the state's as they are.
 * A copy of ten thousand trades made a key at a time doubles what they hold while the copy is made, and
 * V8 keeps such objects, with more keys than a keyed store leaves fast, as dictionaries about twice the
 * size of the parsed ones.
 */
export function readProfileDocument(doc, now = Date.now(), { taken = false } = {}) {
  if (!isPlainObject(doc)) throw new Error('Profile document is not an object');
  const d = defaultProfileState(now);
  // Ids stored as numbers by older versions become their text, the form every id comparison uses.
  const trades = Array.isArray(doc.trades) ? tradesWithTextIds(taken ? doc.trades : deepCopy(doc.trades)) : [];
  return {
    ...d,
    trades,
    sections: normalizeChartSections(doc.sections ?? deepCopy(DEFAULT_SECTIONS)),
    conversations: Array.isArray(doc.conversations) ? deepCopy(doc.conversations) : [],
    activeConvoId: doc.activeConvoId ?? null,
    weeklyReflections: isPlainObject(doc.weeklyReflections) ? deepCopy(doc.weeklyReflections) : {},
    lastJournalPair: lastJournalPairOf(doc.lastJournalPair, trades),
    weeklyReflectionPreset: doc.weeklyReflectionPreset ? doc.weeklyReflectionPreset : DEFAULT_REFLECTION_PRESET,
    autoSummaryEnabled: doc.autoSummaryEnabled === undefined ? true : doc.autoSummaryEnabled,
    autoTraderSummary: doc.autoTraderSummary ?? '',
    autoSummaryUpdatedAt: doc.autoSummaryUpdatedAt ?? null,
    autoSummaryJournalFingerprint: doc.autoSummaryJournalFingerprint ?? '',
    autoSummaryLastNyDate: doc.autoSummaryLastNyDate ?? '',
    markdownCompaction: { ...d.markdownCompaction, ...(isPlainObject(doc.markdownCompaction) ? deepCopy(doc.markdownCompaction) : {}) },
    aiContextMode: doc.aiContextMode === 'full' ? 'full' : 'smart',
    extraFields: { ...d.extraFields, ...(isPlainObject(doc.extraFields) ? deepCopy(doc.extraFields) : {}) },
    removedSectionLabels: isPlainObject(doc.removedSectionLabels) ? deepCopy(doc.removedSectionLabels) : {},
    chartLayoutMode: doc.chartLayoutMode === 'stacked' ? 'stacked' : 'tabs',
    tradingRules: normalizeTradingRules(doc.tradingRules ?? deepCopy(DEFAULT_TRADING_RULES)),
    backtestState: readBacktestState(doc.backtest, now),
  };
}

/** The document a new profile starts with. */
export function newProfileDocument(type, now = Date.now()) {
  return {
    trades: [],
    sections: deepCopy(DEFAULT_SECTIONS),
    conversations: [],
    activeConvoId: null,
    aiContextMode: 'smart',
    chartLayoutMode: 'tabs',
    tradingRules: deepCopy(DEFAULT_TRADING_RULES),
    backtest: normalizeProfileType(type) === 'backtest' ? defaultBacktestState(now) : null,
  };
}

const LEGACY_UI_PREFIXES = [
  ['quillmark_analytics_be_threshold_', 'analyticsBreakEvenThresholdByProfile', 'text'],
  ['quillmark_replay_chart_settings_', 'replayChartSettingsByScope', 'json'],
  ['quillmark_replay_drawing_defaults_', 'replayDrawingDefaultsByScope', 'json'],
];
const DEMO_PROFILE_MARK = 'p_demoanalytics173';

/**
 * Adds the per-scope settings that older versions kept in web storage to the shared UI settings;
 * entries already present are never replaced. `entries` is a list of [key, text]. Answers
 * whether anything was added (only then is the document saved).
 */
export function migrateLegacySharedUiSettings(settings, entries) {
  let added = false;
  for (const [key, text] of entries) {
    if (typeof key !== 'string' || key.includes(DEMO_PROFILE_MARK)) continue;
    for (const [prefix, member, kind] of LEGACY_UI_PREFIXES) {
      if (!key.startsWith(prefix)) continue;
      const scope = key.slice(prefix.length);
      const map = settings[member];
      if (Object.prototype.hasOwnProperty.call(map, scope)) break;
      let value = text;
      if (kind === 'json') {
        try {
          value = text ? JSON.parse(text) : {};
        } catch {
          break;
        }
      }
      map[scope] = value;
      added = true;
      break;
    }
  }
  return added;
}

/**
 * The profile that the single-document save of earlier versions becomes: its entry, its document
 * and the theme settings it carried. Nothing when the old save holds no document.
 */
export function legacySingleDocumentProfile(text, now = Date.now(), random = Math.random) {
  if (!text) return null;
  const old = JSON.parse(text);
  if (!isPlainObject(old)) return null;
  const entry = { id: genProfileId(now, random), name: LEGACY_PROFILE_NAME, type: 'journal', createdAt: new Date(now).toISOString() };
  const document = {
    trades: Array.isArray(old.trades) ? tradesWithTextIds(old.trades) : [],
    sections: Array.isArray(old.sections) ? old.sections : deepCopy(DEFAULT_SECTIONS),
    conversations: Array.isArray(old.conversations) ? old.conversations : [],
    activeConvoId: old.activeConvoId ?? null,
  };
  return { entry, document, theme: old.theme || null, customColors: old.customColors };
}
