// The prompt of "Analyze all": the whole journal's evidence, its group statistics and the sections the
// review is asked to write.
import { computeAvgPercent, computeAvgR, computeDayOfWeekStats, computeDirectionStats, computeSessionStats } from '../analytics/index.js';
import { aiEvidenceBundle } from './evidence.js';

export const ANALYZE_ALL_HEADINGS = [
  'PERFORMANCE OVERVIEW:', 'EMOTIONAL PATTERNS:', 'BEST CONDITIONS:', 'WORST CONDITIONS:', 'RECURRING MISTAKES:', 'GENUINE STRENGTHS:',
  'TOP 3 RULES TO TEST (not proven mandates):', "THIS WEEK'S FOCUS:",
];
const CITING = 'Cite supporting and contrary dated trade records for each pattern you name. Treat groups with only a few executed trades as tentative observations, not proven edges.';

// "Monday: 67% (2/3 executed; 4 records) | …" over the groups that hold records.
function groupLine(name, stats) {
  const groups = Object.entries(stats).filter(([, s]) => s.t > 0).map(([group, s]) => {
    const executed = s.w + s.l + s.be;
    const rate = executed ? Math.round((s.w / executed) * 100) : 0;
    return `${group}: ${rate}% (${s.w}/${executed} executed; ${s.t} records)`;
  });
  return `${name}: ${groups.length ? groups.join(' | ') : 'None'}`;
}

const signed = (value, digits) => `${value >= 0 ? '+' : ''}${value.toFixed(digits)}`;

function averageLine(name, figures, unit) {
  if (!figures) return null;
  return `${name}: ${signed(figures.avg, 2)}${unit} across ${figures.count} trades (total ${signed(figures.sum, 1)}${unit})`;
}

/**
 * The analyze-all prompt. `options`: {labels (`aiTradeLabels` of the trades), extraFields (the profile's optional
 * fields), strategy (the backtest strategy block or "")}.
 */
export function buildAllPrompt(trades, { labels, extraFields = {}, strategy = '' }) {
  const lines = [groupLine('By day of week', computeDayOfWeekStats(trades)), groupLine('By direction', computeDirectionStats(trades))];
  if (extraFields.session !== false) lines.push(groupLine('By session', computeSessionStats(trades)));
  if (extraFields.rMultiple !== false) lines.push(averageLine('Average R-Multiple', computeAvgR(trades), 'R'));
  if (extraFields.percentGain !== false) lines.push(averageLine('Average % Gain/Loss', computeAvgPercent(trades), '%'));
  let text = 'You are Quillmark AI. Analyze the full saved journal. Format section titles in ALL CAPS followed by colon.\n\n';
  text += aiEvidenceBundle(trades, { labels });
  text += lines.filter(Boolean).join('\n');
  if (strategy) text += `\n\n${strategy}`;
  text += `\n\n${CITING}\n\nWrite 3-5 sentences each:\n${ANALYZE_ALL_HEADINGS.join('\n')}`;
  return text;
}
