// The texts of a comparison of picked trades: the prompt, the chat message that asks for it, the chart
// section whose images go with it and the note of each trade's image.
import { AI_TRADE_CITATION_RULE, aiEvidenceBundle, aiSharedProfileMemory } from './evidence.js';

export const COMPARE_HEADINGS = ['KEY DIFFERENCES:', 'WHAT WORKED BETTER AND WHY:', 'SHARED PATTERNS OR MISTAKES:', 'WHAT TO CARRY FORWARD:'];
const IMAGES_NOTE = 'Annotated chart screenshots for each trade (where available) are attached below, labeled by trade letter. Quillmark drawing overlays are flattened onto the AI copies. Distinguish those trader-created markings from the underlying chart and reference relevant visual details from each.';

/** "Compare these trades: EURUSD vs XAUUSD". */
export const compareQuestion = (trades) => `Compare these trades: ${trades.map((t) => t.pair || 'Unnamed').join(' vs ')}`;

/** The comparison prompt of the picked trades (`labels`: `aiTradeLabels` of the profile's trades). */
export function buildComparePrompt(trades, { labels, tradingRules = null, images = false }) {
  let text = `${AI_TRADE_CITATION_RULE}You are Quillmark AI. Compare ${trades.length} selected trades. Format section titles in ALL CAPS followed by a colon.\n\n`;
  text += aiSharedProfileMemory(tradingRules);
  text += aiEvidenceBundle(trades, { images, labels });
  text += '\nCite specific records and distinguish observed outcomes from the trader\'s explanations.';
  text += `\n\nProvide a structured comparison:\n${COMPARE_HEADINGS.join('\n')}`;
  if (images) text += `\n\n${IMAGES_NOTE}`;
  return text;
}

/**
 * The section whose images a comparison sends: the recommended one when any picked trade holds an image
 * there, else the first section. `hasImage(trade, sectionId)`.
 */
export function compareImageSection(trades, sections, hasImage) {
  const recommended = sections.find((s) => s?.recommended);
  if (recommended && trades.some((t) => hasImage(t, recommended.id))) return recommended.id;
  return sections[0]?.id ?? null;
}

const letter = (i) => String.fromCharCode(65 + (i % 26));

/** The note after the image of the trade at pick position `i`. */
export const compareImageNote = (trade, i) => `This is the annotated chart for TRADE ${letter(i)} (${trade.pair || '?'}). Quillmark overlays are visible on this AI copy.`;
