// The evidence texts every AI feature of the coach puts into its prompts: the calculated facts of a
// set of trades, one trade's primary record, and the bundle of both with the evidence policy.
import { parseRValue } from '../analytics/index.js';
import { aiTradeLabel, aiTradeLabels } from '../lib/index.js';

export const AI_TRADE_CITATION_RULE = 'TRADE REFERENCE RULE: Whenever you mention a saved journal trade, label it as "Month Day, Year — Trade #X (Symbol Direction)", where X is that trade\'s order among trades saved on the same date. Daily numbering resets to Trade #1 on each date. Never use an unlabeled global trade number.\n\n';
export const AI_EVIDENCE_POLICY = 'EVIDENCE HIERARCHY: The saved journal fields, trader-written notes, checklists, and reflections are primary evidence. App-calculated statistics are derived from those records; state denominators and exclude Review trades from realized outcomes. Saved AI analyses, visual memories, and pattern summaries are prior interpretations, not verified facts. Never use a prior AI claim as independent support for a pattern or rule. Cite specific dated trade records for meaningful mistakes or recommendations; distinguish a single example from a repeated pattern. Do not claim to have viewed screenshots unless image data is attached to this request. Do not turn small weekday samples or a trader observation into a proven edge or mandatory rule.\n\n';

const EXECUTED = ['Win', 'Loss', 'Break even'];

/** "APP-CALCULATED FACTS (from saved records): …" over a set of trades. */
export function aiEvidenceStats(trades) {
  let wins = 0;
  let losses = 0;
  let breakEvens = 0;
  let reviews = 0;
  let rSum = 0;
  let rCount = 0;
  let pSum = 0;
  let pCount = 0;
  for (const t of trades) {
    if (t.result === 'Win') wins += 1;
    else if (t.result === 'Loss') losses += 1;
    else if (t.result === 'Break even') breakEvens += 1;
    else if (t.result === 'Review') reviews += 1;
    if (!EXECUTED.includes(t.result)) continue;
    const r = parseRValue(t.rMultiple);
    if (r !== null) {
      rSum += r;
      rCount += 1;
    }
    const p = parseRValue(t.percentGain);
    if (p !== null) {
      pSum += p;
      pCount += 1;
    }
  }
  const executed = wins + losses + breakEvens;
  const rate = executed ? Math.round((wins / executed) * 100) : 0;
  let out = `APP-CALCULATED FACTS (from saved records): ${trades.length} records; ${executed} executed; ${wins} wins; ${losses} losses; ${breakEvens} break-evens; ${reviews} review-only; win rate ${rate}% (${wins}/${executed}).`;
  if (rCount) out += ` Recorded R: ${rSum.toFixed(2)}R across ${rCount} executed trades with an R value.`;
  if (pCount) out += ` Recorded account change: ${pSum.toFixed(2)}% across ${pCount} executed trades with a percentage value.`;
  return out;
}

const oneLine = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
const cutTo = (text, max) => (text.length > max ? `${text.slice(0, max)}…` : text);
const orDash = (value) => oneLine(value) || '—';

/** The checked labels of a Trading Rules assessment (an old one with indexes only gives one line). */
export function savedChecklistLabels(assessment) {
  const checked = Array.isArray(assessment?.checkedRules) ? assessment.checkedRules : [];
  const labels = checked.map((r) => (typeof r === 'string' ? r : r?.label)).filter((l) => typeof l === 'string' && l.trim());
  if (!labels.length && checked.length) return [`Legacy assessment: ${checked.length} selections saved without original rule wording; exact rules cannot be verified`];
  return labels;
}

/** One trade's primary record (compact: the trader's texts cut short). `label`: its AI label. */
export function aiPrimaryTradeEvidence(trade, { compact = false, label = aiTradeLabel(trade, []) } = {}) {
  const head = `${label} | Result: ${orDash(trade.result)} | Day entered: ${orDash(trade.day)} | Direction: ${orDash(trade.direction)} | Session: ${orDash(trade.session)} | R: ${orDash(trade.rMultiple)} | Account change: ${orDash(trade.percentGain)}`
    + (trade.result === 'Review' ? ' [NOT EXECUTED: any R or percentage is hypothetical]' : '');
  const field = (name, value, max) => `  ${name}: ${compact ? cutTo(orDash(value), max) : orDash(value)}`;
  const lines = [
    head,
    field('Trader main confluence', trade.mainConf, 120),
    field('Trader nice-to-have confluence', trade.niceConf, 70),
    field('Trader emotion', trade.emotion, 100),
    field('Trader lesson', trade.lessons, 160),
  ];
  if (!compact) {
    const a = trade.rulesAssessment ?? null;
    const labels = a ? savedChecklistLabels(a) : [];
    lines.push(
      field('News impact', trade.news),
      `  Setup grade: ${oneLine(a?.gradeName) || oneLine(trade.setupGrade) || '—'}`,
      `  Trading Rules assessment: ${a ? 'Saved' : 'Not saved'}`,
      `  Trading Rules checked criteria: ${a ? (labels.length ? labels.join('; ') : 'None recorded') : 'Not recorded'}`,
      `  Trading Rules checklist note: ${oneLine(a?.note) || oneLine(trade.checklistNote) || 'Not recorded'}`,
    );
  }
  return lines.join('\n');
}

/** The evidence policy, the calculated facts and the primary records (the last `limit` when limited). */
export function aiEvidenceBundle(trades, { limit = null, compact = false, images = false, labels = null } = {}) {
  const shown = limit !== null && trades.length > limit ? trades.slice(-limit) : trades;
  const labelOf = labels ?? aiTradeLabels(trades);
  const scope = limit !== null && trades.length > limit
    ? ` (latest ${shown.length} of ${trades.length}; older records are NOT individually available in this request)`
    : ` (all ${trades.length})`;
  const records = shown.map((t) => aiPrimaryTradeEvidence(t, { compact, label: labelOf.get(t) ?? aiTradeLabel(t, trades) }));
  const imageScope = images
    ? 'Only the images explicitly attached to this request were visually inspected.'
    : 'No chart image bytes are attached to this request; screenshot names and saved visual descriptions are not direct visual evidence.';
  return `${AI_EVIDENCE_POLICY}${aiEvidenceStats(trades)}\n\nPRIMARY TRADE RECORDS${scope}:\n${records.length ? records.join('\n\n') : 'None.'}\n\nIMAGE SCOPE: ${imageScope}\n\n`;
}

const criteriaLabels = (criteria, stage) => criteria
  .filter((c) => (stage === 'entry' ? (c?.stage ?? 'entry') === 'entry' : c?.stage === 'exit'))
  .map((c) => oneLine(c?.label)).filter(Boolean);

/** The trader's checklist as the AI reads it: the entry and exit criteria's labels. */
export function aiSharedProfileMemory(tradingRules) {
  const criteria = Array.isArray(tradingRules?.criteria) ? tradingRules.criteria : [];
  const line = (stage) => criteriaLabels(criteria, stage).join('; ') || 'None';
  return `TRADER-CREATED CHECKLIST (not proof a trade complied):\nEntry: ${line('entry')}\nExit: ${line('exit')}\n\n`;
}
