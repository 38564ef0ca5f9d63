// The text blocks a simulated trade's AI requests carry: the trader's strategy definition, which OHLC
// timeframes the AI Evidence boxes select, the stored evidence itself, and which frames a follow-up resends.

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (items) => (items.length ? items.join(', ') : 'none');

/** The strategy block of a backtest profile with a completed definition, else "". */
export function backtestStrategyContextPrompt(definition, completed) {
  if (!completed) return '';
  return `USER-PROVIDED BACKTEST STRATEGY DEFINITION (authoritative intended rules):\n${String(definition).trim()}\n\nSTRATEGY EVALUATION RULES: Judge the trade against these stated rules first; say which rules the evidence shows as followed, broken or unverifiable, and never invent rules the trader did not write.`;
}

const storedFrames = (evidence) => (Array.isArray(evidence?.timeframes) ? evidence.timeframes.filter((f) => isPlainObject(f) && f.timeframe) : []);

/** The stored evidence frames the AI may read (all stored ones when no selection was saved). */
export function backtestAiFrames(trade) {
  const evidence = trade?.backtestEvidence;
  const frames = storedFrames(evidence);
  if (!Array.isArray(evidence?.aiIncludedTimeframes)) return frames;
  return frames.filter((f) => evidence.aiIncludedTimeframes.includes(f.timeframe));
}

/** "BACKTEST AI EVIDENCE SELECTION …": the saved selection of the AI Evidence boxes and what this request attaches. */
export function backtestAiEvidenceManifest(trade, attached = backtestAiFrames(trade)) {
  const evidence = trade?.backtestEvidence;
  const stored = storedFrames(evidence).map((f) => f.timeframe);
  const selected = backtestAiFrames(trade).map((f) => f.timeframe);
  return `BACKTEST AI EVIDENCE SELECTION (saved UI state, not candle contents): status ${evidence?.status ?? 'not generated'}; stored timeframes: ${list(stored)}; selected for AI: ${list(selected)}; attached to this request: ${list(attached.map((f) => f.timeframe))}; unchecked: ${list(stored.filter((tf) => !selected.includes(tf)))}. These are the AI Evidence boxes, not the Trading Rules checklist.\n\n`;
}

/** The stored OHLC evidence of the chosen frames; `followUp` marks an explicitly empty choice of a follow-up. */
export function backtestEvidencePrompt(trade, frames, { followUp = false } = {}) {
  const evidence = trade?.backtestEvidence;
  if (!frames.length) {
    return followUp
      ? 'SIMULATED MARKET EVIDENCE: OHLC candles were not resent for this follow-up. Do not claim newly verified candle details.'
      : 'SIMULATED MARKET EVIDENCE: No OHLC timeframes selected for AI. Do not invent missing candles.';
  }
  if (!['ready', 'unavailable'].includes(evidence?.status) || !storedFrames(evidence).length) {
    return `SIMULATED MARKET EVIDENCE: status ${evidence?.status ?? 'not generated'}${evidence?.error ? ` (${evidence.error})` : ''}. Do not invent missing candles.`;
  }
  const packed = {
    version: evidence.version, symbol: evidence.symbol, source: evidence.source, timezone: evidence.timezone, entryTime: evidence.entryTime,
    exitTime: evidence.exitTime, execution: evidence.execution, timeframes: frames, uncertainties: evidence.uncertainties ?? [],
  };
  let text = `SIMULATED EXECUTION AND STRUCTURED OHLC EVIDENCE (shared local market data; no post-exit candles):\n${JSON.stringify(packed)}\nEVIDENCE SCHEMA: preEntryCandles rows are [milliseconds, open, high, low, close]; candles rows are objects t (Unix seconds), o, h, l, c.\nEVIDENCE RULES: Only pre-entry candles count for entry-time decisions; later candles show what happened after entry and are hindsight.`;
  if (evidence.status === 'unavailable') text += '\nSAVED EVIDENCE NOTICE: The execution is no longer available; this is the evidence saved earlier.';
  return text;
}

const UNIT_WORDS = [
  [/^(?:minute|minutes|min|mins)$/, 'm'], [/^(?:hour|hours|hr|hrs)$/, 'h'], [/^(?:day|days)$/, 'D'], [/^(?:week|weeks)$/, 'W'], [/^(?:month|months)$/, 'M'],
];
const NAMED = { daily: '1D', weekly: '1W', monthly: '1M' };
const ALL_FRAMES = /\bai evidence\b[\s\S]*\b(?:read|analy[sz]e|inspect|interpret|review)\b|\b(?:read|analy[sz]e|inspect|interpret|review)\b[\s\S]*\bai evidence\b|\b(?:all|each|every|multiple|several) (?:the )?timeframes?\b|\btimeframes? across\b|\bacross (?:the )?timeframes?\b|\b(?:higher|lower) timeframes?\b/;
const BIAS = /\b(?:bullish|bearish|trend|direction|bias|market structure)\b/;
const CHART = /\b(?:chart|candles?|ohlc|price action|entry|exit|stop loss|take profit|wick|support|resistance|liquidity|replay|sequence|fvg|volume)\b/;

/** The frames named in a question ("15m", "4h", "1D", "15 minutes", "daily"). */
function namedFrames(question) {
  const found = new Set();
  for (const m of question.matchAll(/\b(\d+)(m|h|D|W|M)\b/g)) found.add(`${m[1]}${m[2]}`);
  const lower = question.toLowerCase();
  for (const m of lower.matchAll(/\b(\d+)[ -]?([a-z]+)\b/g)) {
    const unit = UNIT_WORDS.find(([test]) => test.test(m[2]));
    if (unit) found.add(`${m[1]}${unit[1]}`);
  }
  for (const [word, tf] of Object.entries(NAMED)) if (new RegExp(`\\b${word}\\b`).test(lower)) found.add(tf);
  return found;
}

/** Which selected evidence frames a follow-up question resends (see the rules above). */
export function backtestFollowUpFrames(trade, question) {
  const frames = backtestAiFrames(trade);
  const q = String(question ?? '');
  const lower = q.toLowerCase();
  if (ALL_FRAMES.test(lower)) return frames;
  const named = namedFrames(q);
  const picked = frames.filter((f) => named.has(f.timeframe));
  if (picked.length) return picked;
  const primary = frames.find((f) => f.timeframe === trade?.simulation?.timeframe) ?? frames[0];
  if (BIAS.test(lower)) return frames.filter((f) => f === primary || f.timeframe === '1h' || f.timeframe === '4h');
  if (CHART.test(lower)) return primary ? [primary] : [];
  return [];
}
