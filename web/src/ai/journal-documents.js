// The journal documents of a profile as text: the primary-record snapshot, its fingerprint (which
// tells a stored trader summary that the journal changed since), the full recorded-text export and
// the guide for using both with another AI service.
import { summaryStats } from '../analytics/index.js';

const SNAPSHOT_FIELDS = ['id', 'date', 'pair', 'result', 'day', 'direction', 'session', 'newsImpact', 'rMultiple',
  'percentGain', 'mainConf', 'niceConf', 'emotion', 'lessons', 'setupGrade', 'setupGradeId', 'checklist',
  'checklistNote', 'ruleAssessment'];

/** The calculated journal facts: totals by result and the win rate over executed trades. */
export function calculatedFacts(trades) {
  const stats = summaryStats(trades);
  return {
    total: stats.total, wins: stats.wins, losses: stats.losses, breakEvens: stats.breakEvens,
    reviews: (trades ?? []).filter((t) => t?.result === 'Review').length, winRate: stats.winRate,
  };
}

/** The facts as lines of a Markdown list. */
export function calculatedFactsText(trades) {
  const f = calculatedFacts(trades);
  return [`- Total trades: ${f.total}`, `- Wins: ${f.wins}`, `- Losses: ${f.losses}`, `- Break even: ${f.breakEvens}`,
    `- Reviews (noticed, not taken): ${f.reviews}`, `- Win rate: ${f.winRate}% (wins ÷ wins, losses and break-evens)`].join('\n');
}

/** A trade's primary record: only the members the trader wrote (no screenshots, no AI text). */
export const primaryRecord = (trade) =>
  Object.fromEntries(SNAPSHOT_FIELDS.filter((name) => trade?.[name] !== undefined).map((name) => [name, trade[name]]));

/** The primary records of a profile: what the trader wrote, no screenshots and no AI text. */
export function journalPrimarySnapshot({ profileName, trades, rules, reflections }) {
  return {
    profile: profileName,
    records: (trades ?? []).map(primaryRecord),
    performance: calculatedFactsText(trades),
    rules: rules ?? null,
    reflections: reflections ?? {},
  };
}

/** 32-bit FNV-1a over the UTF-16 code units of a text, unsigned. */
export function fnv1a32(text) {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return hash >>> 0;
}

/** "summary-v2:" + the snapshot text's hash in base 36 + ":" + its length. */
export function traderSummaryFingerprint(snapshot) {
  const text = JSON.stringify(snapshot);
  return `summary-v2:${fnv1a32(text).toString(36)}:${text.length}`;
}

const jsonBlock = (value) => `\`\`\`json\n${JSON.stringify(value, null, 2)}\n\`\`\``;

/** The full recorded text of the journal as Markdown (nothing shortened, no screenshots, no AI text). */
export function fullJournalExport(snapshot, exportedAt) {
  return [
    '# Quillmark Journal — Full Recorded Text',
    '',
    `Profile: ${snapshot.profile}`,
    `Exported: ${exportedAt}`,
    `Trade records: ${snapshot.records.length}`,
    '',
    'The journal database is the source of truth. User observations are not independently verified. No screenshots or '
      + 'prior AI interpretations are included. Notes below are not shortened. Legacy checklist indexes without saved '
      + 'wording cannot identify historical rules.',
    '',
    `## Recorded performance\n${snapshot.performance}`,
    '',
    `## User rules\n${jsonBlock(snapshot.rules)}`,
    '',
    `## User weekly reflections\n${jsonBlock(snapshot.reflections)}`,
    '',
    `## Trade records\n${jsonBlock(snapshot.records)}`,
  ].join('\n');
}

/** The number the export states after "Trade records: ", as text. */
export const exportTradeCount = (text) => /^Trade records: (\d+)$/m.exec(text)?.[1] ?? '0';

export const TRADER_SUMMARY_GUIDE = [
  'HOW TO USE IN ANOTHER AI PLATFORM',
  '',
  '1. Download the full Journal Markdown and, optionally, the Trader Summary.',
  '2. Attach both files to a new conversation in ChatGPT or another AI platform that accepts files. Attach original chart '
    + 'screenshots separately when you want chart verification.',
  '3. Paste the prompt below. Uploading shares your journal with that service; review its privacy settings and remove '
    + 'personal information first. External services have their own fees and file/context limits.',
  '',
  'PROMPT',
  'Use the Journal Markdown as recorded evidence, not proof that every personal observation is correct. Treat the Trader '
    + 'Summary and past AI interpretations as unverified hypotheses. Identify recurring losses, strengths, and practical '
    + 'rules to test. Cite supporting trades by date and ID and show counterexamples. Separate facts, trader beliefs, and '
    + 'your interpretations. Exclude Review records from executed performance, account for variable risk, and do not '
    + 'invent missing prices or chart evidence. Disclose any missing, shortened, or omitted records. Confidence means '
    + 'strength of evidence, not probability of winning. Suggest replay/demo tests rather than promises of profit.',
].join('\n');

export const TRADER_SUMMARY_INSTRUCTION = 'Create an 800–1200 word Trader Summary using ONLY the primary records below. '
  + 'Prior AI text is deliberately excluded. Cover performance, recurring mistakes, strengths, counterexamples, rules to '
  + 'test, and next priorities. Cite trades by date and ID. Separate recorded facts, user hypotheses, and interpretations. '
  + 'Exclude Review records from executed statistics; respect variable risk. Do not infer chart facts without images. '
  + 'Disclose inadequate evidence. Confidence is evidence strength, not win probability.';
