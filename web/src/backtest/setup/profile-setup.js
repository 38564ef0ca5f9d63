// Backtest profile set-up: its constants, the execution assumptions of a market, the checks of
// the creator and the editor, the random start, the period rules, the creation draft, and the
// fields a created (or an older, converted) profile's backtest state receives.
import { marketOf, unconvertibleMarket } from '../../markets/index.js';
import { cutText, newYorkDateTimeToUtc, STRATEGY_MAX_CHARS } from '../../lib/index.js';
import { backtestInstrumentSpec } from '../engine/index.js';
import { addDays, daysBetween, isDay, isWeekend, maxDay, minDay } from './days.js';
import { recentFirst } from './segments.js';

export const HISTORY_START = '2012-01-01';
export const WINDOW_DAYS = 60;
export const EXTEND_AT_DAYS = 14;
/** Days of history loaded before the session start. */
export const HISTORY_LEAD_DAYS = 14;
export const MAX_MARKETS = 5;
export const LEVERAGE_CHOICES = [1, 10, 20, 30, 50, 100, 200, 500];
/** The longest session: ten years of 365.25 days, counted in whole days. */
export const MAX_SESSION_DAYS = Math.floor(10 * 365.25);
export const DEFAULT_BALANCE = 10000;
/** The currency a new profile's account is kept in. */
export const ACCOUNT_CURRENCY = 'USD';
export const BALANCE_PRESETS = [10000, 50000, 100000, 250000];

export const isCryptoMarket = (symbol) => marketOf(symbol)?.group === 'Crypto';

/** The spread unit of a market (`priceUnit`): pips for Forex, ticks otherwise. */
export function priceUnit(symbol) {
  const market = marketOf(symbol);
  if (market?.group === 'Forex') return market.symbol.endsWith('JPY') ? 0.01 : 0.0001;
  if (market?.symbol === 'XAUUSD') return 0.01;
  if (market?.symbol === 'XAGUSD') return 0.001;
  if (market?.group === 'Crypto') return 1;
  return 0.1;
}

/** A market's `MarketAssumptions` with every default. */
export const defaultMarketAssumptions = () => ({
  spread: 0, commission: 0, commissionMode: 'side', leverage: 100, marginMode: 'leverage',
  marginPerUnit: 0, hedging: true, slippageMode: 'off', slippage: 0,
});

const NUMBER_FIELDS = ['spread', 'commission', 'slippage', 'marginPerUnit', 'leverage'];

/** Whether a market's numbers are finite and not negative, and a custom margin above 0. */
export function assumptionsValid(a) {
  if (!a) return false;
  const numbersOk = NUMBER_FIELDS.every((k) => {
    const v = Number(a[k] ?? defaultMarketAssumptions()[k]);
    return Number.isFinite(v) && v >= 0;
  });
  return numbersOk && (a.marginMode !== 'fixed' || Number(a.marginPerUnit) > 0);
}

/** The earliest start of history: the later of HISTORY_START and 14 days before the start. */
export const historyFromOf = (startDate) => maxDay(HISTORY_START, addDays(startDate, -HISTORY_LEAD_DAYS));

/** The last day a session starting on `startDate` may reach. */
export const latestSessionEnd = (startDate) => addDays(startDate, MAX_SESSION_DAYS);

/** An automatic session's end: the latest completed day, at most ten years after the start. */
export const automaticEnd = (startDate, latestDay) => minDay(latestDay, latestSessionEnd(startDate));

/** The end a form's period gives: automatic follows the latest day, custom keeps its date. */
export const sessionEndOf = (periodMode, startDate, customEnd, latestDay) =>
  (periodMode === 'automatic' ? automaticEnd(startDate, latestDay) : customEnd);

/**
 * A random start from HISTORY_START to 14 days before the latest usable day; with any market
 * that is not Crypto it moves forward to a weekday, or, past the last allowed day, back from it.
 */
export function randomStart(latestDay, symbols, random = Math.random) {
  const last = addDays(latestDay, -HISTORY_LEAD_DAYS);
  const span = daysBetween(HISTORY_START, last);
  let day = addDays(HISTORY_START, Math.min(span, Math.floor(random() * (span + 1))));
  if ((symbols ?? []).every(isCryptoMarket)) return day;
  while (isWeekend(day)) day = addDays(day, 1);
  if (day > last) {
    day = last;
    while (isWeekend(day)) day = addDays(day, -1);
  }
  return day;
}

/** "Selected range: …" of the creator, or the request for valid dates. */
export function rangeSummary(startDate, endDate) {
  if (!isDay(startDate) || !isDay(endDate) || endDate < startDate) return 'Choose a valid start and end date.';
  const n = daysBetween(startDate, endDate) + 1;
  return `Selected range: ${startDate} → ${endDate} · ${n} calendar day${n === 1 ? '' : 's'}`;
}

export const periodNote = (periodMode) => (periodMode === 'automatic'
  ? 'Automatic: prepares 60 replay days at a time, extending when 14 days remain, up to the latest completed provider data.'
  : 'Custom: replay stops at the selected end date.');

const TOO_MANY_MARKETS = 'Remove a market before adding another.';

/** The chosen markets after adding `symbol`, or the refusal of a sixth. */
export function addMarket(markets, symbol) {
  if (markets.includes(symbol)) return { markets };
  if (markets.length >= MAX_MARKETS) return { markets, error: TOO_MANY_MARKETS };
  return { markets: [...markets, symbol] };
}

/**
 * Where focus goes in the market picker after `key`, from the search box (`index` -1) or the
 * result at `index` of `count`: a result index, -1 for the search box, or null when the key is
 * not the picker's. Down moves on (staying on the last), Up moves back (the first returns to
 * the search), Escape returns to the search.
 */
export function pickerFocusAfterKey(key, index, count) {
  if (key === 'Escape') return index >= 0 ? -1 : null;
  if (key === 'ArrowDown') return count ? Math.min(index + 1, count - 1) : null;
  if (key === 'ArrowUp') return index >= 0 ? index - 1 : null;
  return null;
}

/** The refusal for markets whose prices no currency pair converts into the account currency, or ''. */
export function conversionError(markets, account = ACCOUNT_CURRENCY) {
  const market = unconvertibleMarket(markets, account);
  return market
    ? `${market.symbol} is quoted in ${market.currency}, and no exchange rate from ${market.currency} to ${account} is available to convert its results. Choose another market.`
    : '';
}

/**
 * The creator's refusal for a form, or ''. Form: `name`, `startDate`, `endDate` (custom),
 * `periodMode`, `markets`, `assumptions` (symbol → MarketAssumptions). Context: `latestDay`,
 * `downloadRunning`.
 */
export function creationError(form, { latestDay, downloadRunning = false }) {
  const markets = form.markets ?? [];
  for (const symbol of markets) {
    if (!assumptionsValid({ ...defaultMarketAssumptions(), ...form.assumptions?.[symbol] })) {
      return `Enter valid non-negative costs and positive custom margin for ${symbol}.`;
    }
  }
  const start = form.startDate;
  const end = sessionEndOf(form.periodMode, start, form.endDate, latestDay);
  if (isDay(end) && end > latestDay) return 'Choose an end date no later than the latest completed day.';
  if (downloadRunning) return 'Another market-data download is running. Pause it before creating a new backtesting profile.';
  if (!String(form.name ?? '').trim()) return 'Enter a profile name.';
  if (markets.length < 1 || markets.length > MAX_MARKETS) return 'Choose a permitted number of markets.';
  const unconvertible = conversionError(markets, form.currency ?? ACCOUNT_CURRENCY);
  if (unconvertible) return unconvertible;
  if (!isDay(start) || !isDay(end) || end < start) return 'Choose a valid backtest date range.';
  if (start < HISTORY_START) return 'Choose a backtest start date on or after January 1, 2012.';
  if (end > latestSessionEnd(start)) return 'Choose an end date within ten years of the start date.';
  return '';
}

/** The refusal of the "Execution assumptions" dialog for the profile's markets, or ''. */
export function assumptionsError(markets, assumptions) {
  const invalid = (markets ?? []).find((s) => !assumptionsValid({ ...defaultMarketAssumptions(), ...assumptions?.[s] }));
  return invalid ? `Check the costs and margin for ${invalid}.` : '';
}

export const ASSUMPTIONS_UPDATED_DETAIL = 'Per-market costs and margin updated; hedging unchanged.';

/**
 * The backtest fields the "Execution assumptions" dialog stores: `profileSetup` with the new
 * costs and markets (each market keeps its stored hedging) and the ledger with the
 * "execution-assumptions-updated" entry (`entry` gives its id, time and replay time).
 */
export function updatedAssumptionsFields(state, { costs, assumptions }, entry) {
  const markets = state.symbols ?? Object.keys(state.profileSetup?.markets ?? {});
  const setup = profileSetupOf({ costs, markets, assumptions });
  for (const s of markets) {
    const stored = state.profileSetup?.markets?.[s];
    setup.markets[s].hedging = stored?.hedging !== false;
    if (stored?.commissionBasis) setup.markets[s].commissionBasis = stored.commissionBasis;
    if (stored?.legacyContractSize) setup.markets[s].legacyContractSize = stored.legacyContractSize;
  }
  const event = { ...entry, type: 'execution-assumptions-updated', detail: ASSUMPTIONS_UPDATED_DETAIL };
  return { profileSetup: setup, ledger: [...(Array.isArray(state.ledger) ? state.ledger : []), event] };
}

/** The `ProfileSetup` of a form: `costs` and each chosen market's assumptions with their defaults. */
export const profileSetupOf = (form) => ({
  version: 1,
  costs: !!form.costs,
  markets: Object.fromEntries((form.markets ?? []).map((s) => [s, normalizedAssumptions(form.assumptions?.[s])])),
});

function normalizedAssumptions(a = {}) {
  const out = { ...defaultMarketAssumptions(), ...a };
  for (const k of NUMBER_FIELDS) out[k] = Number(out[k]);
  out.hedging = out.hedging !== false;
  return out;
}

/**
 * The fields a new windowed profile's backtest state receives (merged over the default state):
 * the session, balance, strategy, replay start, data preparation and the set-up.
 */
export function createdBacktestFields(form, { latestDay, recentMarkets = [] }) {
  const markets = [...form.markets];
  const endDate = sessionEndOf(form.periodMode, form.startDate, form.endDate, latestDay);
  const balance = Math.max(1, Number(form.startingBalance) || DEFAULT_BALANCE);
  return {
    symbol: recentFirst(markets, recentMarkets)[0],
    symbols: markets,
    startDate: form.startDate,
    endDate,
    startingBalance: balance,
    balance,
    currency: ACCOUNT_CURRENCY,
    strategyDefinition: cutText(String(form.strategyDefinition ?? '').trim(), STRATEGY_MAX_CHARS),
    replayCursorTime: newYorkDateTimeToUtc(form.startDate, 0, 0) / 1000,
    dataPreparation: { status: 'preparing', symbols: Object.fromEntries(markets.map((s) => [s, 'pending'])), errors: {} },
    profileSetup: profileSetupOf(form),
    periodMode: form.periodMode === 'custom' ? 'custom' : 'automatic',
    historyFrom: historyFromOf(form.startDate),
  };
}

const EDIT_DATES = 'Choose an end date at or after the saved end, within ten years and no later than the latest completed day.';

/**
 * The editor's refusal, or ''. `saved` is the stored backtest state, `edited` the form
 * {`name`, `periodMode`, `endDate`, `markets`, `assumptions`}; the ten-year limit is checked only
 * when the end date changes, so every profile the creator accepted can be renamed.
 */
export function editError(saved, edited, { otherProfileNames = [], latestDay, downloadRunning = false, secondaryWindow = false }) {
  const name = String(edited.name ?? '').trim();
  if (!name || otherProfileNames.some((n) => String(n).trim() === name)) return 'Enter a unique profile name.';
  for (const symbol of edited.markets ?? []) {
    if (!assumptionsValid({ ...defaultMarketAssumptions(), ...edited.assumptions?.[symbol] })) {
      return `Check the execution assumptions for ${symbol}.`;
    }
  }
  if (!saved) return 'Session was not found.';
  const existing = saved.symbols ?? [];
  const markets = edited.markets ?? [];
  if (!existing.every((s) => markets.includes(s)) || markets.length > MAX_MARKETS) {
    return 'Keep all existing markets and choose at most five.';
  }
  const unconvertible = conversionError(markets, saved.currency ?? ACCOUNT_CURRENCY);
  if (unconvertible) return unconvertible;
  const end = sessionEndOf(edited.periodMode, saved.startDate, edited.endDate, latestDay);
  const changed = end !== saved.endDate;
  if (!isDay(end) || end < saved.endDate || (changed && (end > latestSessionEnd(saved.startDate) || end > latestDay))) {
    return EDIT_DATES;
  }
  if (editExtends(saved, edited, latestDay) && (secondaryWindow || downloadRunning)) {
    return 'Pause or finish the current download in the main window before extending or adding markets.';
  }
  return '';
}

/**
 * Whether an edit adds markets or changes the session period, so the download status follows
 * it. An automatic end that moved with the latest day is no change: the queue follows it anyway.
 */
export function editExtends(saved, edited, latestDay) {
  const added = (edited.markets ?? []).some((s) => !(saved.symbols ?? []).includes(s));
  const modeChanged = (edited.periodMode ?? 'custom') !== (saved.periodMode ?? 'custom');
  const endChanged = edited.periodMode !== 'automatic'
    && sessionEndOf(edited.periodMode, saved.startDate, edited.endDate, latestDay) !== saved.endDate;
  return added || modeChanged || endChanged;
}

/**
 * The backtest fields an accepted edit stores: end, period, markets (existing then added),
 * strategy, set-up (each existing market keeps its stored hedging) and the added markets
 * pending in the data preparation.
 */
export function editedBacktestFields(saved, edited, { latestDay }) {
  const existing = saved.symbols ?? [];
  const added = (edited.markets ?? []).filter((s) => !existing.includes(s));
  const setup = profileSetupOf({ ...edited, markets: [...existing, ...added] });
  for (const s of existing) setup.markets[s].hedging = saved.profileSetup?.markets?.[s]?.hedging !== false;
  const prep = saved.dataPreparation ?? { status: 'pending', symbols: {}, errors: {} };
  return {
    endDate: sessionEndOf(edited.periodMode, saved.startDate, edited.endDate, latestDay),
    periodMode: edited.periodMode === 'automatic' ? 'automatic' : 'custom',
    symbols: [...existing, ...added],
    strategyDefinition: cutText(String(edited.strategyDefinition ?? saved.strategyDefinition ?? ''), STRATEGY_MAX_CHARS),
    profileSetup: setup,
    dataPreparation: { ...prep, symbols: { ...prep.symbols, ...Object.fromEntries(added.map((s) => [s, 'pending'])) } },
    added,
  };
}

/**
 * Execution assumptions of a profile that has none, from its flat fees: the spread in spread
 * units, the commission per execution, the contract size it used, fixed slippage when it had
 * one, its leverage, and costs on when it charged a spread or a commission.
 */
export function legacyProfileSetup(state) {
  const spread = Math.max(0, Number(state?.fees?.spread) || 0);
  const commission = Math.max(0, Number(state?.fees?.commission) || 0);
  const slippage = Math.max(0, Number(state?.fees?.slippage) || 0);
  const leverage = Math.max(1, Number(state?.execution?.leverage) || 100);
  const markets = Object.fromEntries((state?.symbols ?? []).map((s) => [s, {
    ...defaultMarketAssumptions(),
    spread: spread / priceUnit(s),
    commission,
    commissionBasis: 'flat',
    leverage,
    slippageMode: slippage > 0 ? 'fixed' : 'off',
    slippage,
    legacyContractSize: backtestInstrumentSpec(s).contractSize,
  }]));
  return { version: 1, costs: spread > 0 || commission > 0, markets };
}

/** An older backtest state in the windowed form (a copy): set-up from its fees, a custom period, its history start. */
export const windowedBacktestState = (state) => (state?.profileSetup ? state : {
  ...state,
  profileSetup: legacyProfileSetup(state),
  periodMode: 'custom',
  historyFrom: historyFromOf(state.startDate),
});

/** The web-storage key of a creation draft; `kind` is "backtest" or "journal". */
export const profileDraftKey = (accountId, kind) => `quillmark.profileDraft.v1.${accountId}.${kind}`;

/** The draft object of a new backtest creator. */
export const defaultBacktestDraft = () => ({
  markets: ['XAUUSD'], category: 'All', costs: false, periodMode: 'automatic', customEnd: '', assumptions: {},
});

/**
 * The creator's draft object read back from storage: supported markets only (at most five, the
 * default when none is left), a known period mode, a real custom end; anything else takes its
 * default.
 */
export function restoredBacktestDraft(extra) {
  const base = defaultBacktestDraft();
  if (!extra || typeof extra !== 'object' || Array.isArray(extra)) return base;
  const markets = Array.isArray(extra.markets)
    ? [...new Set(extra.markets.filter((s) => typeof s === 'string' && marketOf(s)?.symbol === s))].slice(0, MAX_MARKETS)
    : [];
  const assumptions = extra.assumptions && typeof extra.assumptions === 'object' && !Array.isArray(extra.assumptions)
    ? Object.fromEntries(markets.filter((s) => extra.assumptions[s] && typeof extra.assumptions[s] === 'object')
      .map((s) => [s, { ...defaultMarketAssumptions(), ...extra.assumptions[s] }]))
    : {};
  return {
    markets: markets.length ? markets : base.markets,
    category: typeof extra.category === 'string' ? extra.category : base.category,
    costs: extra.costs === true,
    periodMode: extra.periodMode === 'custom' ? 'custom' : 'automatic',
    customEnd: isDay(extra.customEnd) ? extra.customEnd : '',
    assumptions,
  };
}

/** A draft snapshot {fields: input id → value, extra}. */
export const draftSnapshot = (fields, extra) => ({ fields: { ...fields }, extra: extra === undefined ? null : structuredClone(extra) });

/** A stored draft text read back, or null when absent or unusable. */
export function readDraft(text) {
  if (typeof text !== 'string' || !text) return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const fields = value.fields && typeof value.fields === 'object' && !Array.isArray(value.fields) ? value.fields : {};
  const safeFields = Object.fromEntries(Object.entries(fields).filter(([, v]) => typeof v === 'string' || typeof v === 'boolean'));
  return { fields: safeFields, extra: value.extra && typeof value.extra === 'object' ? value.extra : null };
}

/** Whether a form differs from its opening snapshot (closing then asks before discarding). */
export const draftChanged = (opening, current) => JSON.stringify(opening) !== JSON.stringify(current);

/** "One quantity unit = 100000 underlying units." for a market, from its contract size. */
export const quantityUnitLine = (symbol) =>
  `One quantity unit = ${backtestInstrumentSpec(symbol).contractSize} underlying units.`;
