// The AI client's pure rules: efforts and features, chart evidence, credit cost, allowances, the
// preflight, the texts of service codes and job states, and the credit balance's label.
import { nextTurn } from '../lib/index.js';
import { errorCode } from '../platform/index.js';

export const AI_EFFORTS = ['low', 'high', 'max'];
export const AI_CREDIT_MULTIPLIER = { low: 1, high: 2, max: 3 };
export const MAX_AI_IMAGES = 20;
export const MAX_AI_CREDIT_COST = 100;
export const MAX_AI_IMAGE_CHARS = 3_000_000;
export const AI_AUTO_SUMMARY_CHARS = 240_000;
export const AI_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];

export const AI_IN_PROGRESS_TEXT = 'An AI request is already in progress. Wait for it to finish or use Stop analysis.';
export const AI_OFFLINE_TEXT = 'Connect to the internet to check Quillmark Credits before using AI.';
export const AI_ACCOUNT_CHANGED_TEXT = 'Your connected account changed. Please start the AI request again.';
export const AI_ACCOUNT_CHANGED_KEPT_TEXT = 'Your connected account changed. The original answer remains recoverable.';
export const AI_ACCOUNT_CHANGED_JOB_TEXT = 'Your connected account changed. The original analysis remains recoverable.';
export const AI_NOT_ENOUGH_CREDITS_TEXT = 'Not enough Quillmark Credits for this request. Check your credit period for the next refill.';
export const AI_QUOTE_DECLINED_TEXT = 'AI request cancelled; no credits used.';
export const AI_STOPPED_UNSENT_TEXT = 'The stopped request was not submitted. No Quillmark Credits were used.';
export const AI_JOB_CHECK_FAILED_TEXT = 'Could not check the analysis. Its answer will be checked again automatically.';
export const AI_NO_BALANCE_TEXT = 'Sign in to Quillmark to check your credits before using AI.';
export const AI_NOT_FOUND_CODE = 'ai_request_not_found';
/** The service's word that it no longer takes the saved session. */
export const AI_SESSION_REJECTED_CODE = 'unauthenticated';
export const AI_SESSION_REJECTED_KEPT_TEXT = 'Your desktop session expired or was revoked, so this request could not be checked. It is kept: sign in again and its answer is checked again. Your local journals remain on this computer.';
export const AI_ACCOUNT_CHECKING_TEXT = 'Checking your account… Try again in a moment. No credits were used.';

export const PREFLIGHT_TEXTS = {
  unreadable: 'A selected screenshot could not be read. Reopen the trade and try again.',
  imageTooLarge: 'A selected screenshot is too large. Resize it before analyzing.',
  tooMuchText: 'This request contains too much journal text. Select fewer trades or shorter notes. No credits were used.',
  tooManyImages: 'Select up to 20 screenshots for one AI request. No credits were used.',
  tooCostly: 'This request contains too many chart evidence units for the selected reasoning level. Select fewer charts. No credits were used.',
};

const FEATURE_OPTIONS = [
  ['traderSummary', 'trader_summary'],
  ['background', 'auto_summary'],
  ['tradeFollowUp', 'trade_followup'],
  ['tradeAnalysis', 'trade_analysis'],
  ['ruleMaker', 'rule_maker'],
  ['analyzeAll', 'analyze_all'],
  ['coachDeep', 'coach_deep'],
];

/** The effort of `value` when it is one of the three, else null. */
export const aiEffortOf = (value) => (AI_EFFORTS.includes(value) ? value : null);

/** The feature and effort a request runs with, from the caller's options (first match wins). */
export function aiFeatureOf(options, effort) {
  for (const [option, feature] of FEATURE_OPTIONS) {
    if (!options?.[option]) continue;
    if (feature === 'trade_followup' && !(options.parentRequestId && options.parentAnalysis)) continue;
    return { feature, effort: feature === 'trader_summary' ? 'low' : effort };
  }
  return { feature: 'ai_request', effort };
}

const partsOf = (message) => (Array.isArray(message?.content) ? message.content : []);
const isImage = (part) => part?.type === 'image';
const TIMEFRAME = /^[1-9]\d*[mhDWM]$/;
const OHLC_BLOCK = /SIMULATED EXECUTION AND STRUCTURED OHLC EVIDENCE[^:]*:\n([^\n]*)\n(?:EVIDENCE SCHEMA:[^\n]*\n)?EVIDENCE RULES:/g;

function textsOf(messages) {
  const texts = [];
  for (const message of messages ?? []) {
    if (typeof message?.content === 'string') texts.push(message.content);
    for (const part of partsOf(message)) if (part?.type === 'text' && typeof part.text === 'string') texts.push(part.text);
  }
  return texts;
}

function timeframesOfJson(value, found) {
  if (Array.isArray(value)) {
    for (const item of value) timeframesOfJson(item, found);
    return;
  }
  if (!value || typeof value !== 'object') return;
  if (typeof value.timeframe === 'string' && TIMEFRAME.test(value.timeframe) && Array.isArray(value.candles) && value.candles.length) {
    found.add(value.timeframe);
  }
  for (const member of Object.values(value)) if (member && typeof member === 'object') timeframesOfJson(member, found);
}

/** The distinct OHLC timeframes of the structured evidence blocks in the messages' texts. */
export function aiOhlcTimeframes(messages) {
  const found = new Set();
  for (const text of textsOf(messages)) {
    for (const match of text.matchAll(OHLC_BLOCK)) {
      try {
        timeframesOfJson(JSON.parse(match[1]), found);
      } catch {
        // A line that is not JSON names no timeframe.
      }
    }
  }
  return [...found];
}

/** Images, OHLC timeframes and chart units (a chart image and its own OHLC data count once). */
export function aiChartEvidenceCount(messages) {
  const images = (messages ?? []).flatMap(partsOf).filter(isImage);
  const timeframes = aiOhlcTimeframes(messages);
  const named = new Set(images.map((part) => part.evidenceTimeframe).filter((tf) => timeframes.includes(tf)));
  return { images: images.length, timeframes, units: images.length + timeframes.length - named.size };
}

/**
 * A trade analysis's input estimate in tokens: text at one per 4 characters, the OHLC evidence
 * lines likewise, and 1,500 per image.
 */
export function aiTradeAnalysisInputEstimate(messages) {
  const texts = textsOf(messages);
  const text = texts.reduce((sum, t) => sum + Math.ceil(t.length / 4), 0);
  const ohlc = texts.flatMap((t) => [...t.matchAll(OHLC_BLOCK)]).reduce((sum, m) => sum + Math.ceil(m[1].length / 4), 0);
  return text + ohlc + 1_500 * (messages ?? []).flatMap(partsOf).filter(isImage).length;
}
export const AI_TRADE_ANALYSIS_WARN_TOKENS = 13_000;

/** Credits a request costs. */
export function aiFeatureCreditCost(feature, effort, units) {
  const m = AI_CREDIT_MULTIPLIER[effort] ?? 1;
  if (feature === 'trader_summary') return 5;
  if (feature === 'trade_followup') return m;
  if (feature === 'coach_deep' || feature === 'analyze_all') return 5 * m;
  return (1 + units) * m;
}

const TOKEN_LIMITS = {
  trade_analysis: [30_000, 20_000],
  coach_deep: [50_000, 30_000],
  analyze_all: [50_000, 25_000],
  trader_summary: [50_000, 25_000],
};

/** Input and output tokens a request may use. */
export function aiFeatureTokenLimits(feature, effort) {
  const [input, output] = TOKEN_LIMITS[feature] ?? [15_000, 10_000];
  const m = feature === 'trader_summary' ? 1 : AI_CREDIT_MULTIPLIER[effort] ?? 1;
  return { input: input * m, output: output * m };
}

/** Characters of text one request may carry. */
export const aiCharacterAllowance = (feature, effort) =>
  (feature === 'auto_summary' ? AI_AUTO_SUMMARY_CHARS : aiFeatureTokenLimits(feature, effort).input * 16);

const BASE64 = /^[A-Za-z0-9+/=]*$/;

/** The preflight: null when the request may go, else the text it fails with. */
export function aiRequestPreflight(messages, { feature, effort, cost, images, isBase64 = (data) => BASE64.test(data) }) {
  for (const part of (messages ?? []).flatMap(partsOf).filter(isImage)) {
    const data = part?.source?.data;
    if (!AI_IMAGE_TYPES.includes(part?.source?.media_type) || typeof data !== 'string' || !isBase64(data)) {
      return PREFLIGHT_TEXTS.unreadable;
    }
    if (data.length > MAX_AI_IMAGE_CHARS) return PREFLIGHT_TEXTS.imageTooLarge;
  }
  const characters = textsOf(messages).reduce((sum, text) => sum + text.length, 0);
  if (characters > aiCharacterAllowance(feature, effort)) return PREFLIGHT_TEXTS.tooMuchText;
  if (images > MAX_AI_IMAGES) return PREFLIGHT_TEXTS.tooManyImages;
  if (cost > MAX_AI_CREDIT_COST) return PREFLIGHT_TEXTS.tooCostly;
  return null;
}

/** How much of a screenshot's text is checked between two turns of the event loop. */
const CHECK_PIECE = 1 << 18;

/**
 * The screenshots' texts of `messages` that hold only base64 characters, checked a piece at a time
 * with a turn of the event loop (`turn()`) between pieces; pass its `has` to aiRequestPreflight as
 * `isBase64`. The texts are kept in lists, never in a set or map: a set hashes a text whole the
 * first time it meets it, tens of milliseconds for each screenshot, all in one go.
 */
export async function aiBase64ImagesInTurns(messages, turn = nextTurn) {
  const valid = [];
  const texts = [];
  for (const part of (messages ?? []).flatMap(partsOf).filter(isImage)) {
    const data = part?.source?.data;
    if (typeof data === 'string' && !texts.includes(data)) texts.push(data);
  }
  for (const data of texts) {
    let ok = true;
    for (let start = 0; ok && start < data.length; start += CHECK_PIECE) {
      await turn();
      ok = BASE64.test(data.slice(start, start + CHECK_PIECE));
    }
    if (ok) valid.push(data);
  }
  return { has: (data) => valid.includes(data) };
}

// The service's codes that say the request is known and its answer may still come: asking again with the same
// request id is how it is fetched.
const RECOVERABLE_SERVICE_CODES = new Set(['ai_request_in_progress', 'ai_storage_unavailable']);

/**
 * Whether a failure may be retried with the same request id, by the host's kind of it: the service not reached
 * (unreachable without a code of the service's), its reply unreadable (damaged), or a code of the service's that
 * says the answer may still come (the host rejects a code as refused, or unreachable for a server error status).
 */
export function aiRequestCanRecover(error) {
  const kind = errorCode(error);
  const code = String(error?.message ?? '');
  if (kind === 'damaged') return true;
  if (kind !== 'unreachable' && kind !== 'refused') return false;
  return SERVICE_CODE.test(code) ? RECOVERABLE_SERVICE_CODES.has(code) : kind === 'unreachable';
}

export const AI_RUNNING_STATES = ['preparing', 'running', 'stopping'];
export const AI_TERMINAL_STATES = ['cancelled', 'failed', 'timed_out', 'expired', 'unavailable'];

/** The text a stopped job's result gives. */
export const aiCancelledMessage = (result) => (Number(result?.credits) > 0
  ? 'Analysis stopped. The quoted Quillmark Credits were charged.'
  : 'Analysis stopped before generation. No Quillmark Credits were used.');

/** The failure text of a terminal job state, or null for any other state. */
export function aiTerminalJobError(result) {
  switch (result?.status) {
    case 'cancelled': return aiCancelledMessage(result);
    case 'unavailable': return 'Quillmark could not recover the provider’s final outcome. No Quillmark Credits were charged for this request.';
    case 'timed_out': return 'Quillmark AI timed out. No Quillmark Credits were used.';
    case 'expired': return 'The recovery period has expired.';
    case 'failed': return 'Quillmark AI could not complete this request.';
    default: return null;
  }
}

/** "completed", "running" (still under way) or "terminal". */
export function aiJobPhase(result) {
  const status = result?.status ?? 'completed';
  if (status === 'completed') return 'completed';
  return AI_TERMINAL_STATES.includes(status) ? 'terminal' : 'running';
}

const EXACT_TEXTS = {
  ai_input_token_limit: 'The selected evidence exceeds this mode’s input allowance. Select fewer charts or trades, shorten the question, or choose a higher reasoning level or Deep mode in AI Coach. No Quillmark Credits were used.',
  ai_provider_timeout: 'Quillmark AI timed out after 3 minutes. No Quillmark Credits were used. Retry manually or use High reasoning.',
  ai_provider_timeout_max: 'Quillmark AI timed out after 7 minutes. No Quillmark Credits were used. Retry manually or use High reasoning.',
  ai_token_count_unavailable: 'Quillmark AI could not prepare this analysis safely. No Quillmark Credits were used. Please try again later.',
  ai_provider_unreachable: 'The AI provider connection failed. No Quillmark Credits were used. Retry manually; the earlier attempt will not restart automatically.',
};
const LATER_TEXTS = {
  ai_request_in_progress: 'Your earlier request is still processing. Retry the same question to recover its answer without a second charge.',
  ai_request_released: 'The earlier request did not complete. Retry to start a new request.',
  ai_request_mismatch: 'This request no longer matches the original analysis. Please start a new request.',
  ai_response_expired: 'This answer is no longer available for server recovery. Check your saved analysis.',
  ai_storage_unavailable: 'Quillmark could not save the answer yet. Retry the same question to check its status.',
  invalid_trade_followup: 'The saved analysis could not be verified for a discounted follow-up. Run a new analysis of this trade first.',
  ai_invalid_provider_response: 'Quillmark AI returned an unreadable response. No Quillmark Credits were used.',
  ai_invalid_rule_response: 'Quillmark AI returned unusable rule suggestions. No Quillmark Credits were used.',
  ai_not_configured: 'Quillmark AI is not configured on the server yet.',
  insufficient_credits: 'You have reached your Quillmark Credit limit for this period.',
  ai_usage_limit_reached: 'Quillmark AI has reached your credit, hourly, or simultaneous request limit. Check your balance or try again later.',
  ai_provider_busy: 'Quillmark AI is busy. Please try again shortly.',
  ai_provider_failed: 'Quillmark AI could not complete this request. Please try again later.',
  ai_request_too_large: 'This analysis is too large. Select fewer charts or a smaller journal range.',
  ai_request_already_processed: 'This request was already processed. Check your credit balance before trying a new request.',
  ai_no_visible_response: 'Quillmark AI returned no visible answer. No Quillmark Credits were used. Try fewer chart images or Low reasoning.',
};
const CYCLE_LIMIT = /^ai_cycle_usage_limit_reached(?::(\d+))?$/;
const ADDRESS = /https?:\/\/|www\.|\/api\//i;
// A bare service code (lower-case words joined by "_", as the host passes the service's own on).
const SERVICE_CODE = /^[a-z][a-z0-9]*(?:_[a-z0-9]+)*$/;
// Codes about the signed-in session, told in the account's own sentences.
const ACCOUNT_CODES = new Set(['unauthenticated', 'quillmark_session_rejected', 'quillmark_session_missing', 'quillmark_account_changed']);

/**
 * The user's text for any error of the AI client; `dateText(ms)` writes a local date and
 * `accountText(code)` tells a session code. A code is never shown as it came: one without a
 * sentence of its own gets the general one.
 */
export function aiErrorMessage(error, dateText = (ms) => new Date(ms).toLocaleDateString(), accountText = null) {
  const raw = String(error?.message ?? error ?? '') || 'Unknown AI error';
  const cycle = CYCLE_LIMIT.exec(raw);
  if (cycle) {
    const when = cycle[1] ? new Date(Number(cycle[1])) : null;
    const next = when && !Number.isNaN(when.getTime())
      ? ` Your next scheduled reset is ${dateText(when.getTime())}.`
      : ' It becomes available again when your next eligible monthly cycle begins.';
    return `AI usage is unavailable for the rest of this monthly cycle.${next} No Quillmark Credits were used for this request. Your saved work remains available.`;
  }
  if (EXACT_TEXTS[raw]) return EXACT_TEXTS[raw];
  if (ADDRESS.test(raw)) {
    return /ai-credits/i.test(raw)
      ? 'Could not check your Quillmark Credit balance. Check your connection and try again.'
      : 'Could not complete the AI request. Check your connection and retry the same request to check for a saved answer.';
  }
  if (LATER_TEXTS[raw]) return LATER_TEXTS[raw];
  if (ACCOUNT_CODES.has(raw) && accountText) return accountText(raw);
  return SERVICE_CODE.test(raw) ? LATER_TEXTS.ai_provider_failed : raw;
}

const FEATURE_LABELS = {
  trade_analysis: 'Trade review', trade_followup: 'Trade follow-up', ai_request: 'AI Coach', coach_deep: 'Deep AI Coach',
  analyze_all: 'Journal analysis', trader_summary: 'Trader Summary', rule_maker: 'Rule suggestions', auto_summary: 'Trader summary',
};

/** The name of a job's feature. */
export const aiFeatureLabel = (feature) => FEATURE_LABELS[feature] ?? 'AI analysis';

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The credit balance's line. */
export function quillmarkCreditBalanceLabel(balance, dateText = (ms) => new Date(ms).toLocaleDateString()) {
  if (!balance) return 'Quillmark Credits: checking balance…';
  const refill = Number.isFinite(Number(balance.resetsAt)) && balance.resetsAt !== null && balance.resetsAt !== undefined
    ? ` · resets ${dateText(Number(balance.resetsAt))}`
    : ' · next refill pending confirmation';
  return `${balance.remaining} / ${balance.limit} Quillmark Credits remaining in this period${refill}`;
}

/** The credit quote's texts for a request. */
export function aiCreditQuoteTexts({ feature, effort, cost, evidence, balance }) {
  const m = AI_CREDIT_MULTIPLIER[effort] ?? 1;
  const fixed = { coach_deep: 'Deep mode', trader_summary: 'Trader Summary', analyze_all: 'Analyze all' }[feature];
  let breakdown;
  let note;
  if (feature === 'trade_followup') {
    breakdown = `(1 follow-up × ${m} ${effort} reasoning)`;
    note = 'Chart evidence is included in this follow-up’s fixed price. ';
  } else if (fixed) {
    breakdown = `(5 ${fixed} credits × ${m} ${effort} reasoning)`;
    note = 'Chart evidence is included in this request’s fixed price. ';
  } else {
    breakdown = `((1 request + ${plural(evidence.units, 'chart evidence unit')}) × ${m} ${effort} reasoning)`;
    note = 'A generated chart and its matching OHLC timeframe count once. ';
  }
  return {
    title: 'Use Quillmark Credits?',
    body: `This AI request will use ${plural(cost, 'credit')} ${breakdown}. You have ${balance?.remaining} of ${balance?.limit} remaining in this credit period.`,
    detail: `Images attached: ${evidence.images} · OHLC timeframes: ${evidence.timeframes.length ? evidence.timeframes.join(', ') : 'none'}. ${note}Selected evidence is sent through Quillmark to OpenAI for analysis.`,
    accept: `Use ${plural(cost, 'credit')}`,
  };
}

/** "n Quillmark Credit(s) used" for a finite number, else ''. */
export const aiCreditsUsedLine = (credits) =>
  (Number.isFinite(credits) ? `${credits} Quillmark Credit${credits === 1 ? '' : 's'} used` : '');

/** The warning for a cut-short answer, else ''. */
export function aiCompletionNotice(result) {
  if (result?.finishReason === 'length') return 'This answer reached its output limit and may be incomplete.';
  if (result?.finishReason === 'content_filter') return 'This answer was interrupted by a safety filter and may be incomplete.';
  return '';
}

/** How the AI is told to weigh the journal's records against earlier AI text. */
export const AI_EVIDENCE_POLICY = 'EVIDENCE HIERARCHY: The saved journal fields, trader-written notes, checklists, and '
  + 'reflections are primary evidence. App-calculated statistics are derived from those records; state denominators and '
  + 'exclude Review trades from realized outcomes. Saved AI analyses, visual memories, and pattern summaries are prior '
  + 'interpretations, not verified facts. Never use a prior AI claim as independent support for a pattern or rule. Cite '
  + 'specific dated trade records for meaningful mistakes or recommendations; distinguish a single example from a repeated '
  + 'pattern. Do not claim to have viewed screenshots unless image data is attached to this request. Do not turn small '
  + 'weekday samples or a trader observation into a proven edge or mandatory rule.\n\n';
