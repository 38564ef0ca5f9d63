// The structured chart facts a trade review carries after its visible text: the block is split from
// the answer, its JSON parsed and normalised (numbers read, ranges checked, uncertainties kept), and
// written back into prompts as unverified context. A broken block never costs the review itself.

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
export const VISUAL_MEMORY_TAG = 'QUILLMARK_VISUAL_MEMORY';
const SUMMARY_TAG = 'QUILLMARK_TRADER_SUMMARY';
export const VISUAL_MEMORY_INCOMPLETE = 'The AI chart facts were incomplete.';
export const VISUAL_MEMORY_UNREADABLE = 'The AI returned chart facts in an unreadable format.';
export const EMPTY_REVIEW_TEXT = 'Quillmark AI returned no readable trade review. This response may be incomplete.';
export const OHLC_RANGE_UNCERTAINTY = 'Extracted OHLC values failed an internal range check; confirm them manually.';
export const OHLC_UNREADABLE_UNCERTAINTY = 'One or more OHLC values were unreadable.';
export const LEVELS_GEOMETRY_UNCERTAINTY = 'The detected target/stop geometry conflicts with the detected direction. Confirm these levels.';
export const LEVELS_SOURCE = 'AI-extracted from Chart where trade executed';
const MAX_TIMEFRAMES = 30;
const MAX_LEVEL_UNCERTAINTIES = 8;

const FENCE = /^```(?:json)?\s*([\s\S]*?)\s*```$/i;

/** A text without a surrounding fence of three backquotes (with an optional "json" word), trimmed. */
export const unfence = (text) => {
  const trimmed = String(text ?? '').trim();
  const m = FENCE.exec(trimmed);
  return m ? m[1].trim() : trimmed;
};

const tagPattern = (tag, flags = 'gi') => new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, flags);

/**
 * Splits an answer into the visible review and the visual memory: {review, memory (object or null),
 * error (text or null)}. Complete blocks of both machine tags are removed; an unclosed one is cut to the end.
 */
export function splitTradeAnalysisMemory(answer) {
  const text = String(answer ?? '');
  let memory = null;
  let error = null;
  const block = tagPattern(VISUAL_MEMORY_TAG, 'i').exec(text);
  if (block) {
    try {
      const parsed = JSON.parse(unfence(block[1]));
      if (isPlainObject(parsed)) memory = parsed;
      else error = VISUAL_MEMORY_UNREADABLE;
    } catch {
      error = VISUAL_MEMORY_UNREADABLE;
    }
  } else if (new RegExp(`<${VISUAL_MEMORY_TAG}>`, 'i').test(text)) {
    error = VISUAL_MEMORY_INCOMPLETE;
  }
  let review = text.replace(tagPattern(VISUAL_MEMORY_TAG), '').replace(tagPattern(SUMMARY_TAG), '');
  const open = new RegExp(`<(?:${VISUAL_MEMORY_TAG}|${SUMMARY_TAG})>`, 'i').exec(review);
  if (open) review = review.slice(0, open.index);
  review = review.trim();
  return { review: review || EMPTY_REVIEW_TEXT, memory, error };
}

/** A number from a number or a numeric text (thousands commas accepted), else null. */
export function readNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || !value.trim()) return null;
  const n = Number(value.replace(/,/g, '').trim());
  return Number.isFinite(n) ? n : null;
}

const textOrNull = (value) => (typeof value === 'string' && value.trim() ? value.trim() : null);
const texts = (value, max = Infinity) => (Array.isArray(value) ? value.filter((v) => typeof v === 'string' && v.trim()).map((v) => v.trim()).slice(0, max) : []);
const clamp01 = (value) => {
  const n = readNumber(value);
  return n === null ? 0 : Math.min(1, Math.max(0, n));
};

/** Whether four OHLC values (all numbers) are consistent: high over open and close, low under them. */
export const ohlcInRange = ({ open, high, low, close }) =>
  high >= Math.max(open, close) && low <= Math.min(open, close) && high >= low;

function normalizeEntryEvidence(raw) {
  if (!isPlainObject(raw)) return null;
  const source = isPlainObject(raw.ohlc) ? raw.ohlc : {};
  const ohlc = { open: readNumber(source.open), high: readNumber(source.high), low: readNumber(source.low), close: readNumber(source.close) };
  const uncertainties = texts(raw.uncertainties);
  const values = Object.values(ohlc);
  if (values.every((v) => v !== null) && !ohlcInRange(ohlc)) uncertainties.push(OHLC_RANGE_UNCERTAINTY);
  if (raw.detected === true && values.some((v) => v === null)) uncertainties.push(OHLC_UNREADABLE_UNCERTAINTY);
  return {
    detected: raw.detected === true,
    symbol: textOrNull(raw.symbol),
    timeframe: textOrNull(raw.timeframe),
    chartDateTime: textOrNull(raw.chartDateTime),
    displayedTimezone: textOrNull(raw.displayedTimezone),
    normalizedUtc: textOrNull(raw.normalizedUtc),
    ohlc,
    crosshairPrice: readNumber(raw.crosshairPrice),
    confidence: clamp01(raw.confidence),
    uncertainties,
    userConfirmed: false,
    confirmedAt: null,
  };
}

function normalizeTimeframe(raw) {
  const entry = isPlainObject(raw) ? raw : {};
  return {
    label: textOrNull(entry.label) ?? '',
    timeframe: textOrNull(entry.timeframe) ?? '',
    visibleFacts: texts(entry.visibleFacts),
    structure: textOrNull(entry.structure) ?? '',
    momentum: textOrNull(entry.momentum) ?? '',
    keyLevels: texts(entry.keyLevels),
    liquidityEvents: texts(entry.liquidityEvents),
    annotations: texts(entry.annotations),
    preEntryObservations: texts(entry.preEntryObservations),
    postEntryObservations: texts(entry.postEntryObservations),
    confidence: clamp01(entry.confidence),
  };
}

/** Whether levels sit on the right sides of the entry for their direction. */
export function levelsGeometryValid({ direction, entry, stopLoss, takeProfit }) {
  if (![entry, stopLoss, takeProfit].every(Number.isFinite)) return false;
  if (direction === 'Long') return stopLoss < entry && entry < takeProfit;
  if (direction === 'Short') return takeProfit < entry && entry < stopLoss;
  return false;
}

/** The planned levels read from a journal trade's execution chart, normalised. */
export function normalizeTradeLevels(raw) {
  if (!isPlainObject(raw)) return null;
  const word = typeof raw.direction === 'string' ? raw.direction.trim().toLowerCase() : '';
  const direction = word === 'long' ? 'Long' : word === 'short' ? 'Short' : null;
  const levels = {
    direction,
    entry: readNumber(raw.entry),
    stopLoss: readNumber(raw.stopLoss),
    takeProfit: readNumber(raw.takeProfit),
    riskReward: readNumber(raw.riskReward),
  };
  const uncertainties = texts(raw.uncertainties, MAX_LEVEL_UNCERTAINTIES);
  const complete = direction && [levels.entry, levels.stopLoss, levels.takeProfit].every((v) => v !== null);
  if (complete && !levelsGeometryValid(levels) && uncertainties.length < MAX_LEVEL_UNCERTAINTIES) uncertainties.push(LEVELS_GEOMETRY_UNCERTAINTY);
  return {
    detected: raw.detected === true && Boolean(direction) && levels.entry !== null,
    ...levels,
    confidence: clamp01(raw.confidence),
    source: LEVELS_SOURCE,
    userConfirmed: false,
    confirmedAt: null,
    uncertainties,
  };
}

/**
 * The stored visual memory of a parsed block. `context`: {provider, model, sourceSignature, journal}
 * (journal profiles keep trade levels).
 */
export function normalizeVisualMemory(raw, { provider = 'quillmark', model = '', sourceSignature = '', journal = false, now = new Date() } = {}) {
  const summary = isPlainObject(raw.crossTimeframeSummary) ? raw.crossTimeframeSummary : null;
  const memory = {
    version: 1,
    status: 'current',
    provider,
    model,
    generatedAt: now.toISOString(),
    sourceSignature,
    entryEvidence: normalizeEntryEvidence(raw.entryEvidence),
    timeframes: (Array.isArray(raw.timeframes) ? raw.timeframes : []).slice(0, MAX_TIMEFRAMES).map(normalizeTimeframe),
    crossTimeframeSummary: summary ? {
      higherTimeframeContext: textOrNull(summary.higherTimeframeContext) ?? '',
      entryContext: textOrNull(summary.entryContext) ?? '',
      mainConflict: textOrNull(summary.mainConflict) ?? '',
      summary: textOrNull(summary.summary) ?? '',
      confidence: clamp01(summary.confidence),
    } : {},
    uncertainties: texts(raw.uncertainties),
    userCorrections: [],
  };
  if (journal && isPlainObject(raw.tradeLevels)) memory.tradeLevels = normalizeTradeLevels(raw.tradeLevels);
  return memory;
}

/** Whether entry evidence holds four consistent OHLC values and its four describing texts. */
export function validEntryEvidence(evidence) {
  if (!isPlainObject(evidence)) return false;
  const source = isPlainObject(evidence.ohlc) ? evidence.ohlc : {};
  const ohlc = { open: readNumber(source.open), high: readNumber(source.high), low: readNumber(source.low), close: readNumber(source.close) };
  if (Object.values(ohlc).some((v) => v === null) || !ohlcInRange(ohlc)) return false;
  return ['symbol', 'timeframe', 'chartDateTime', 'displayedTimezone'].every((k) => Boolean(textOrNull(evidence[k])));
}

const dash = (value) => (value === null || value === undefined || value === '' ? '—' : String(value));
const cut = (text, max) => String(text ?? '').slice(0, max);

/** The visual memory written into a prompt as prior, unverified context. */
export function visualMemoryContextText(memory) {
  if (!isPlainObject(memory)) return '';
  const lines = [`Visual memory status: ${memory.status ?? 'current'}`];
  const stale = memory.status === 'stale';
  const e = memory.entryEvidence;
  if (e?.detected) {
    const trust = e.userConfirmed && validEntryEvidence(e) && !stale ? 'USER-CONFIRMED' : 'AI-EXTRACTED, UNCONFIRMED';
    const ohlc = ['open', 'high', 'low', 'close'].map((k) => dash(e.ohlc?.[k])).join('/');
    lines.push(`Entry candle evidence (${trust}): ${[e.symbol, e.timeframe, e.chartDateTime, e.displayedTimezone].map(dash).join(' | ')} | OHLC ${ohlc}`);
  }
  const levels = memory.tradeLevels;
  if (levels?.detected) {
    const trust = levels.userConfirmed && levelsGeometryValid(levels) && !stale ? 'USER-CONFIRMED' : 'AI-EXTRACTED, UNCONFIRMED';
    lines.push(`Long/Short trade levels (${trust}): ${[
      `Direction ${dash(levels.direction)}`, `Entry ${dash(levels.entry)}`, `Stop ${dash(levels.stopLoss)}`,
      `Target ${dash(levels.takeProfit)}`, `R:R ${dash(levels.riskReward)}`,
    ].join(' | ')}`);
  }
  const summary = memory.crossTimeframeSummary ?? {};
  if (summary.summary) lines.push(`Cross-timeframe summary: ${cut(summary.summary, 700)}`);
  if (summary.mainConflict) lines.push(`Main conflict: ${cut(summary.mainConflict, 350)}`);
  for (const tf of (memory.timeframes ?? []).slice(0, 12)) {
    lines.push(`${tf.label || tf.timeframe}: ${cut([tf.structure, tf.momentum, (tf.visibleFacts ?? []).slice(0, 5).join('; ')].join(' | '), 500)}`);
  }
  return lines.join('\n');
}

const TEMPLATE = {
  version: 1,
  entryEvidence: {
    detected: false, symbol: null, timeframe: null, chartDateTime: null, displayedTimezone: null, normalizedUtc: null,
    ohlc: { open: null, high: null, low: null, close: null }, crosshairPrice: null, confidence: 0, uncertainties: [],
  },
  timeframes: [{
    label: '5 min chart', timeframe: '5m', visibleFacts: [], structure: '', momentum: '', keyLevels: [], liquidityEvents: [],
    annotations: [], preEntryObservations: [], postEntryObservations: [], confidence: 0,
  }],
  crossTimeframeSummary: { higherTimeframeContext: '', entryContext: '', mainConflict: '', summary: '', confidence: 0 },
  uncertainties: [],
};

const LEVELS_INSTRUCTION = 'LIVE JOURNAL TRADE LEVELS: For the image labeled "Chart where trade executed", look for a Long Position or Short Position tool and identify it by its three-level geometry and its labels, not by colours. Read only legible values. Derive the direction from where the target and the stop lie around the entry. Add the property "tradeLevels" with the keys detected, direction, entry, stopLoss, takeProfit, riskReward, confidence and uncertainties; use null values and detected false when unclear. These are planned chart levels, not proof of the broker fill.';

/** The instruction that asks for the block after the visible review; journal profiles also ask for trade levels. */
export function visualMemoryInstruction({ journal = false } = {}) {
  return `\n\nVISUAL MEMORY EXTRACTION (inside this SAME response): After the complete visible coaching analysis, append exactly one <${VISUAL_MEMORY_TAG}> block containing valid, concise JSON only. Keep at most three material visible facts per timeframe and use short phrases for other fields. Separate directly visible chart facts from interpretation. Never invent small or unreadable labels. Use null and add an uncertainty instead. The image labeled ENTRY CANDLE EVIDENCE is the only source for exact selected-candle OHLC/date/time/timezone; do not treat the crosshair price as the trade fill price. Analyze only information visible at or before entry when judging entry quality; label post-entry observations separately.${journal ? ` ${LEVELS_INSTRUCTION}` : ''} Use this schema:\n<${VISUAL_MEMORY_TAG}>\n${JSON.stringify(TEMPLATE)}\n</${VISUAL_MEMORY_TAG}>`;
}
