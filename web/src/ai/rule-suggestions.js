// The rule maker's request and the check of its answer. The answer is not trusted: a suggestion
// is kept only when it cites known trade labels, and quotes (when given) must be found in the
// trader's own words and share a word with the rule. The confidence shown is never above what the
// checked support allows.
import { findWeeklyReflection } from '../analytics/index.js';
import { cutText, weekKeyOfDate } from '../lib/index.js';

export const RULE_MAKER_EVIDENCE_TRADES = 200;
export const MAX_RULE_SUGGESTIONS = 6;
export const RULE_SOURCES = ['Repeated user lesson', 'Explicit user statement', 'Journal pattern', 'Weekly reflection'];
const STAGES = ['entry', 'exit'];
const CONFIDENCES = ['high', 'medium', 'low'];

export const RULES_UNSTRUCTURED_TEXT = 'The AI did not return structured rule suggestions. Please try again.';
export const RULES_INVALID_TEXT = 'The AI returned invalid rule suggestions.';
export const QUOTES_CHECKED_WARNING = 'Quoted text checked against saved inputs; the proposed connection still needs your review.';
export const QUOTES_MISSING_WARNING = 'Supporting excerpts were not supplied. The connection to this rule is unverified.';

const STOP_WORDS = new Set(('the and for that thi with from when then your you our only alway never should must rule trade '
  + 'trading entry exit before after have into more than not use').split(' '));
const EXPLICIT = /\b(rule|must|always|never|should)\b|from now on|next time/i;

const isText = (value) => typeof value === 'string';
// The reflection of a dated trade's week, or null (an undated trade has none).
const findWeeklyReflectionText = (reflections, date) => {
  const week = weekKeyOfDate(date);
  return week ? findWeeklyReflection(reflections, week) : null;
};
const collapse = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();
const cutNormal = (text, max) => cutText(collapse(text), max);

/** The words of a text that can tie a quote to a rule: lower-case, one plural "s" off, no stop words. */
export function ruleWords(text) {
  const words = String(text ?? '').toLowerCase().match(/[a-z0-9]+/g) ?? [];
  return words.map((w) => w.replace(/s$/, '')).filter((w) => w.length > 2 && !STOP_WORDS.has(w));
}

const shareWord = (a, b) => {
  const rule = new Set(ruleWords(b));
  return ruleWords(a).some((w) => rule.has(w));
};

const notesOf = (trade) => [trade.mainConf, trade.niceConf, trade.emotion, trade.lessons, trade.checklistNote,
  trade.ruleAssessment?.note].filter(isText).join(' ');

// The texts a quote of a source may come from.
function quoteSources(trade, source, reflections) {
  if (source === 'Repeated user lesson') return [cutNormal(trade.lessons, 400)];
  if (source === 'Weekly reflection') {
    const text = findWeeklyReflectionText(reflections, trade.date);
    return text === null ? [] : [cutNormal(text, 700)];
  }
  return [[trade.mainConf, 350], [trade.niceConf, 250], [trade.emotion, 300], [trade.lessons, 400],
    [trade.ruleAssessment?.note, 300]].map(([text, max]) => cutNormal(text, max));
}

// Whether a cited trade supports the suggestion; answers the kept quote, true, or false.
function support(label, trade, suggestion, reflections) {
  const { source, rule, supportingQuotes } = suggestion;
  if (supportingQuotes) {
    const entry = supportingQuotes.find((q) => q && q.citation === label);
    const quote = isText(entry?.quote) ? entry.quote.trim() : '';
    if (quote.length < 8 || quote.length > 300) return false;
    const normal = collapse(quote);
    if (!quoteSources(trade, source, reflections).some((text) => text && text.includes(normal))) return false;
    if (!shareWord(quote, rule)) return false;
    if (source === 'Explicit user statement' && !EXPLICIT.test(quote)) return false;
    return { citation: label, quote: entry.quote };
  }
  if (source === 'Repeated user lesson') return collapse(trade.lessons) !== '';
  if (source === 'Explicit user statement') return EXPLICIT.test(notesOf(trade));
  if (source === 'Weekly reflection') return collapse(findWeeklyReflectionText(reflections, trade.date)) !== '';
  return collapse(notesOf(trade)) !== '';
}

const validShape = (s) => s && typeof s === 'object'
  && STAGES.includes(s.stage)
  && isText(s.rule) && s.rule.trim() !== '' && s.rule.length <= 180
  && isText(s.reason) && s.reason.trim() !== '' && s.reason.length <= 500
  && CONFIDENCES.includes(s.confidence)
  && RULE_SOURCES.includes(s.source)
  && Array.isArray(s.evidence) && s.evidence.length <= MAX_RULE_SUGGESTIONS
  && (s.supportingQuotes === undefined || (Array.isArray(s.supportingQuotes) && s.supportingQuotes.length <= MAX_RULE_SUGGESTIONS));

function checkSuggestion(raw, index, known, reflections, idBase) {
  if (!validShape(raw)) return null;
  const labels = [...new Set(raw.evidence)];
  if (!labels.every((label) => isText(label) && known.has(label))) return null;
  const quoted = raw.supportingQuotes !== undefined;
  const supported = [];
  const quotes = [];
  for (const label of labels) {
    const outcome = support(label, known.get(label), raw, reflections);
    if (!outcome) {
      if (quoted) return null;
      continue;
    }
    supported.push(label);
    if (outcome !== true) quotes.push(outcome);
  }
  if (!supported.length || (supported.length < 2 && raw.source !== 'Explicit user statement')) return null;
  const confidence = !quoted || supported.length < 2 ? 'low' : raw.confidence === 'high' ? 'medium' : raw.confidence;
  return {
    id: `${idBase}_${index}`, stage: raw.stage, rule: raw.rule.trim(), reason: raw.reason.trim(), confidence,
    source: raw.source, evidence: supported, supportingQuotes: quotes,
    evidenceWarning: quoted ? QUOTES_CHECKED_WARNING : QUOTES_MISSING_WARNING, status: 'pending',
  };
}

/**
 * The checked suggestions of an answer text, given the request's evidence rows ({label, trade})
 * and weekly reflections; throws an Error with a user text when the answer has no usable shape.
 */
export function parseAiRuleSuggestions(text, evidenceRows = [], reflections = {}, now = Date.now()) {
  const unfenced = String(text ?? '').trim().replace(/^```(?:json)?/i, '').replace(/```$/, '');
  const first = unfenced.indexOf('{');
  const last = unfenced.lastIndexOf('}');
  if (first < 0 || last < first) throw new Error(RULES_UNSTRUCTURED_TEXT);
  const parsed = JSON.parse(unfenced.slice(first, last + 1));
  const list = parsed?.suggestions;
  if (!Array.isArray(list) || list.length > MAX_RULE_SUGGESTIONS) throw new Error(RULES_INVALID_TEXT);
  const known = new Map(evidenceRows.map((row) => [row.label, row.trade ?? {}]));
  const idBase = `ais_${now.toString(36)}`;
  return list.map((raw, index) => checkSuggestion(raw, index, known, reflections, idBase)).filter(Boolean);
}

const EXAMPLE = JSON.stringify({
  suggestions: [{
    stage: 'entry|exit', rule: 'short checklist wording', reason: 'how the user inputs support it', confidence: 'medium|low',
    source: RULE_SOURCES.join('|'), evidence: ['Month Day, Year — Trade #X (SYMBOL Direction)'],
    supportingQuotes: [{ citation: 'Month Day, Year — Trade #X (SYMBOL Direction)', quote: 'Exact relevant user excerpt' }],
  }],
});

export const RULE_MAKER_INSTRUCTION = "You are Quillmark AI Rule Maker. Propose personalized checklist rules using ONLY the trader's "
  + 'supplied journal evidence below. Do not provide generic trading advice, invent chart facts, or silently replace current '
  + 'rules. A repeated pattern needs at least 3 supporting trades; 2 trades may be medium/low confidence; 1 trade is eligible '
  + 'only when the trader explicitly wrote that it should become a rule. Suggest up to 6 concise, observable actions suitable '
  + 'for a pre-trade Entry Checklist or an Exit Checklist; return fewer or none when evidence is insufficient. Avoid duplicates '
  + 'of current rules. Evidence entries must be copied EXACTLY from the supplied trade labels. Include one supportingQuotes entry '
  + 'per evidence label with its citation and an exact 8–300 character excerpt from the supplied user fields (or that trade\'s '
  + 'weekly reflection). The quote must directly support the proposed action, not just come from a real trade. State '
  + 'counterexamples and uncertainty in reason. Confidence means strength of recorded support, not win probability; do not use '
  + `High for AI-inferred relationships. Return ONLY valid JSON with this shape: ${EXAMPLE}.`;

const line = (name, text, max) => `\n  ${name}: ${cutNormal(text, max) || '—'}`;

function tradeEvidence({ label, trade }, rules) {
  const grade = trade.ruleAssessment?.gradeName || rules.grades?.find((g) => g.id === trade.setupGradeId)?.name;
  const extras = [['Grade', grade], ['Session', trade.session], ['News', trade.newsImpact], ['R', trade.rMultiple]]
    .filter(([, value]) => value).map(([name, value]) => ` | ${name}: ${value}`).join('');
  let text = `${label} | Result: ${trade.result || '—'}${extras}`
    + line('Main confluence', trade.mainConf, 350) + line('Nice-to-have', trade.niceConf, 250)
    + line('Emotion', trade.emotion, 300) + line('User lesson', trade.lessons, 400);
  const checked = checkedLabels(trade, rules);
  if (checked.length) text += `\n  Checklist items checked: ${checked.join('; ')}`;
  if (collapse(trade.ruleAssessment?.note)) text += `\n  User checklist note: ${cutNormal(trade.ruleAssessment.note, 300)}`;
  return text;
}

/** The labels of the criteria a trade's assessment recorded as checked. */
export function checkedLabels(trade, rules) {
  const assessment = trade?.ruleAssessment;
  if (Array.isArray(assessment?.checkedRuleLabels)) return assessment.checkedRuleLabels.filter(isText);
  const criteria = rules?.criteria ?? [];
  return (assessment?.checkedRuleIndexes ?? []).map((i) => criteria[i]?.label).filter(isText);
}

/**
 * The evidence text of a request: `preamble` (the evidence policy and calculated facts), the scope,
 * the current rules, the trades' own inputs and the weekly reflections.
 */
export function buildAiRuleMakerEvidence({ preamble = '', rows, tradeCount, rules, reflections }) {
  const criteria = rules?.criteria ?? [];
  const ruleLines = criteria.length
    ? criteria.map((c) => `- [${c.stage === 'exit' ? 'Exit' : 'Entry'}] ${c.label}${c.detail ? ` — ${c.detail}` : ''}`).join('\n')
    : '- None';
  const reflectionLines = Object.entries(reflections ?? {})
    .filter(([, text]) => isText(text) && text.trim())
    .map(([week, text]) => `${week}: ${cutNormal(text, 700)}`);
  return `${preamble}\n\nRULE EVIDENCE SCOPE: Latest ${rows.length} of ${tradeCount} saved trades. Older individual records are `
    + 'not supplied. Proposed rules are hypotheses to review, not proven recommendations.'
    + `\n\nCURRENT USER-CREATED RULES:\n${ruleLines}`
    + `\n\nUSER JOURNAL INPUTS:\n${rows.length ? rows.map((row) => tradeEvidence(row, rules ?? {})).join('\n\n') : 'No trades saved.'}`
    + `\n\nUSER WEEKLY REFLECTIONS:\n${reflectionLines.length ? reflectionLines.join('\n') : 'None saved.'}`;
}
