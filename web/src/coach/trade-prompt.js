// The texts of a trade analysis and its follow-ups: the trade's record and chart availability, its
// prior visual memory, the closing request, and the follow-up prompt over the saved review.
import { APP_KNOWLEDGE, appKnowledgeForQuestion } from './help-knowledge.js';
import { aiEvidenceBundle, savedChecklistLabels } from './evidence.js';
import { visualMemoryContextText, visualMemoryInstruction } from './visual-memory.js';

const GENERIC = /^(?:analy[sz]e|review)(?:\s+(?:this\s+)?trade)?[.!?]*$/i;
const FOLLOW_UPS_SENT = 5;

/** Whether a custom question only asks for the full review. */
export const isGenericQuestion = (question) => !String(question ?? '').trim() || GENERIC.test(String(question).trim());

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

/** One line per section with a note or images. `sections`: [{id, label, images, aiInclude, note}]. */
function chartLines(sections) {
  return sections.filter((s) => s.note || s.images.length).map((s) => {
    const shown = !s.images.length ? 'no screenshot' : s.aiInclude ? `[${plural(s.images.length, 'image', 'images')} included below]` : '[screenshot present, not analyzed]';
    return `${s.label}: ${shown}${s.note ? ` — "${s.note}"` : ''}`;
  });
}

const GENERIC_ENDING = 'The trader requested a full analysis of this trade. The visible review is the priority. Begin with a direct verdict on the recorded setup and execution. Then cover: what they did well; what could improve; the pre-entry chart or OHLC evidence that supports or limits those judgments; risk, exit, and emotional execution; and one or two specific lessons to test next time. Distinguish trader notes, verified execution, chart observations, and hindsight. If evidence is substantial, write roughly 400-650 useful visible words in a few readable paragraphs; if it is sparse, be shorter rather than inventing detail. Do not replace the review with generic sample-size cautions or a brief chart inventory. Write normal sentence-case prose with brief headings where helpful; never write entire paragraphs in capitals or bold.';
const SPECIFIC_ENDING = 'Answer their question directly with concrete support from the saved trade. Give a full, useful explanation when the question asks for a review; aim for about 400-650 visible words for a broad analysis. For a narrow question, answer fully but proportionately. Explain the most important chart evidence, execution and risk implications, and practical lesson where relevant. State limits of the evidence without filling space with generic cautions. Write normal sentence-case prose. Use brief sentence-case headings only where they help; reserve bold text for genuinely important facts or cautions. Never write an entire paragraph in capitals or bold.';

const LINKED_RULES = 'LINKED-SERIES ANALYSIS RULES: Treat the current trade and the linked trades as one trading sequence. Identify what changed between executions, whether each later entry/re-entry improved or damaged the original idea, and how timing, market structure, risk, psychology, and outcome developed across the sequence. Give a concise assessment of each trade and one conclusion for the complete series. For linked trades, only their Chart where trade executed image is provided; never imply that their annotation or other timeframe charts were inspected.';

const textOr = (value, missing) => String(value ?? '').replace(/\s+/g, ' ').trim() || missing;

/** One linked trade of the series: {trade, label, attached (its executed chart goes with the request)}. */
function linkedTradeBlock({ trade, label, attached }, k) {
  const na = (v) => textOr(v, 'N/A');
  const told = (v) => textOr(v, 'Not provided');
  const assessment = trade.rulesAssessment ?? null;
  const checked = assessment ? savedChecklistLabels(assessment) : [];
  return [
    `LINKED TRADE ${k}: ${label}`,
    `Result: ${na(trade.result)} | Direction: ${na(trade.direction)} | Session: ${na(trade.session)}`,
    `Setup grade: ${na(assessment?.gradeName || trade.setupGrade)} | R-Multiple: ${na(trade.rMultiple)} | % Account Gain/Loss: ${na(trade.percentGain)}`,
    `Main confluence: ${told(trade.mainConf)}`,
    `Nice-to-have: ${told(trade.niceConf)}`,
    `Emotion: ${told(trade.emotion)}`,
    `Lessons: ${told(trade.lessons)}`,
    `Checked criteria: ${checked.length ? checked.join('; ') : 'None recorded'}`,
    `Checklist note: ${told(assessment?.note || trade.checklistNote)}`,
    `Chart where trade executed: ${attached ? 'attached below' : 'not available'}`,
  ].join('\n');
}

/** "LINKED TRADE SERIES (n linked trades): …" with its analysis rules, or "" without linked trades. */
export function linkedSeriesContext(linked) {
  if (!linked.length) return '';
  return `\n\nLINKED TRADE SERIES (${plural(linked.length, 'linked trade', 'linked trades')}):\n${linked.map((l, i) => linkedTradeBlock(l, i + 1)).join('\n\n')}\n\n${LINKED_RULES}`;
}

/**
 * The analysis prompt of a trade. `options`: {question, sections (as chartLines takes them), images (count
 * attached, linked trades' charts included), label, journal (a journal profile: trade levels are asked for), backtest
 * {strategy, evidence} (texts of a simulated trade), linked ([{trade, label, attached}], the linked trades in series order)}.
 */
export function buildSingleTextPrompt(trade, { question = '', sections = [], images = 0, label, journal = false, backtest = {}, linked = [] }) {
  const help = appKnowledgeForQuestion(question) || APP_KNOWLEDGE;
  let text = `${help}\nYou are Quillmark AI, a sharp and honest professional trading coach.\n\n`;
  text += aiEvidenceBundle([trade], { images: images > 0, labels: new Map([[trade, label]]) });
  const lines = chartLines(sections);
  if (lines.length) text += `\nChart availability and trader notes (not visual proof):\n${lines.join('\n')}`;
  const memory = visualMemoryContextText(trade.visualMemory);
  if (memory) text += `\nPRIOR AI-EXTRACTED VISUAL MEMORY (unverified unless marked USER-CONFIRMED; do not treat as direct chart evidence):\n${memory}`;
  if (trade.result === 'Review') {
    text += '\n\nIMPORTANT: This trade is marked "Review" — it was a setup the trader NOTICED but did NOT actually take. Any R-Multiple or % Account Gain/Loss value shown above is hypothetical (what would have happened), not a real result. Never treat a Review trade as a Win or a Loss.';
  }
  if (images >= 2) text += '\n\nMULTI-TIMEFRAME BIAS CHECK: Compare the attached entry and higher-timeframe charts. Describe any conflict visible in the images; do not presume alignment or misalignment.';
  text += linkedSeriesContext(linked);
  if (backtest.strategy) text += `\n\n${backtest.strategy}`;
  if (backtest.evidence) text += `\n\n${backtest.evidence}`;
  text += isGenericQuestion(question)
    ? `\n\n${GENERIC_ENDING}`
    : `\n\nThe trader has a specific request for this analysis: "${String(question).trim()}"\n\n${SPECIFIC_ENDING}`;
  text += visualMemoryInstruction({ journal });
  if (images > 0) {
    const linkedImages = linked.filter((l) => l.attached).length;
    const ofLinked = linkedImages ? ` (${linkedImages} linked-trade executed chart${linkedImages === 1 ? '' : 's'})` : '';
    text += `\n\nIMPORTANT: ${images} chart image(s) are attached below${ofLinked}. Quillmark drawing overlays have been flattened onto the AI copies. You MUST inspect both the chart and those overlays: distinguish trader-created text, pencil marks, arrows, lines, rectangles, and long/short risk-to-reward drawings from the underlying TradingView chart. Explain what the markings appear to communicate, but do not invent intent when it is unclear. Use price action, trend direction, candle structure, support/resistance, and relevant annotations to support the requested review; begin the visible answer with the direct trade assessment rather than a chart inventory. Complete the requested visible review before the machine-readable chart facts; do not shorten the review to make room for those facts.`;
  }
  return text;
}

/**
 * The follow-up prompt over a saved analysis; `backtest` {manifest, evidence}: texts of a simulated trade; `images`:
 * the count of charts resent with it.
 */
export function buildFollowUpPrompt(trade, analysis, question, { label, backtest = {}, images = 0 }) {
  let text = `You previously gave this trade analysis. It is a prior AI interpretation, not verified journal evidence:\n\n${analysis.content}\n\n`;
  text += backtest.manifest ?? '';
  text += aiEvidenceBundle([trade], { images: images > 0, labels: new Map([[trade, label]]) });
  const memory = visualMemoryContextText(trade.visualMemory);
  if (memory) text += `\n\nPrior AI-extracted visual memory (not a newly inspected chart):\n${memory}`;
  if (backtest.evidence) text += `\n\n${backtest.evidence}`;
  const earlier = (analysis.followUps ?? []).slice(-FOLLOW_UPS_SENT);
  if (earlier.length) {
    text += `\n\nPrevious follow-up exchange (prior AI interpretations):\n${earlier.map((f) => `Follow-up Q: ${f.q}\nFollow-up A (may refer to an earlier review): ${f.a}`).join('\n\n')}`;
  }
  text += `\n\nThe trader now has a follow-up question about your analysis: "${question}"\n\nAnswer directly. Correct prior claims when the primary trade record does not support them. AI Evidence timeframe checkboxes select OHLC data for analysis; they are not Trading Rules checklist boxes and do not prove the trader followed any rule. Distinguish selected timeframes from the OHLC candles attached to this request. If the question needs candle evidence not attached to this follow-up, say what cannot be verified instead of inventing it.`;
  if (images > 0) text += `\n\n${images} chart images are attached to THIS follow-up. Inspect them directly; distinguish chart observations from prior summaries and trader-created annotations.`;
  return text;
}

const wordCount = (text) => (String(text ?? '').match(/\S+/g) ?? []).length;

/** The analysis record of a result; the previous record moves into `previousAnalyses` with its follow-ups. */
export function analysisRecord(result, review, previous, { effort, now = new Date() }) {
  const earlier = previous ? [...(previous.previousAnalyses ?? []), {
    content: previous.content, timestamp: previous.timestamp, requestStartedAt: previous.requestStartedAt ?? null,
    requestId: previous.requestId ?? null, followUps: previous.followUps ?? [],
  }] : [];
  return {
    content: review, timestamp: now.toISOString(), requestStartedAt: result._requestStartedAt ?? null, requestId: result.requestId ?? null,
    followUps: [...(previous?.followUps ?? [])], previousAnalyses: earlier,
    tokens: result.totalTokens ?? null, inputTokens: result.inputTokens ?? null, outputTokens: result.outputTokens ?? null,
    reasoningTokens: result.reasoningTokens ?? null, estimatedCostUsd: result.estimatedCostUsd ?? null, credits: result.credits ?? null,
    finishReason: result.finishReason ?? null, rawResponseWords: wordCount(result.text), visibleResponseWords: wordCount(review), effort,
  };
}

const reviewsOf = (analysis) => (analysis ? [analysis, ...(analysis.previousAnalyses ?? [])] : []);

/** Whether a trade's reviews (current or earlier) hold request `requestId`, as a review or, with `followUp`, a follow-up. */
export function tradeHoldsRequest(trade, requestId, followUp) {
  return reviewsOf(trade?.aiAnalysis).some((a) => (followUp
    ? (a.followUps ?? []).some((f) => f?.requestId === requestId)
    : a.requestId === requestId));
}

/**
 * Whether a recovered review started at `startedAt` (ms) is older than the trade's current review
 * (or cannot be placed in time): it then joins the earlier reviews rather than replacing it.
 */
export function recoveredReviewIsOlder(current, startedAt) {
  if (!current) return false;
  const started = Number(startedAt);
  if (!Number.isFinite(started) || started <= 0) return true;
  const currentAt = Number(current.requestStartedAt) || Date.parse(current.timestamp);
  return Number.isFinite(currentAt) && currentAt >= started;
}

/** The current review with an older recovered `record` added to its earlier reviews (without follow-ups). */
export const withEarlierReview = (current, record) => ({
  ...current,
  previousAnalyses: [...(current.previousAnalyses ?? []), {
    content: record.content, timestamp: record.timestamp, requestStartedAt: record.requestStartedAt, requestId: record.requestId, followUps: [],
  }],
});

/** The analysis with a follow-up added to the review it answers (once per request id); null when that review is gone. */
export function withFollowUp(analysis, parentRequestId, followUp) {
  if (!analysis) return null;
  const add = (record) => {
    if ((record.followUps ?? []).some((f) => f.requestId && f.requestId === followUp.requestId)) return record;
    return { ...record, followUps: [...(record.followUps ?? []), followUp] };
  };
  if (analysis.requestId === parentRequestId) return add(analysis);
  const index = (analysis.previousAnalyses ?? []).findIndex((p) => p.requestId === parentRequestId);
  if (index < 0) return null;
  const previousAnalyses = [...analysis.previousAnalyses];
  previousAnalyses[index] = add(previousAnalyses[index]);
  return { ...analysis, previousAnalyses };
}
