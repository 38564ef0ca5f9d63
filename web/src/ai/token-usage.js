// The all-time count of AI tokens over every profile: added to after each answer, saved with the global
// document and shown in every token badge on screen.
import { changeGlobalDocument, profiles, profileState } from '../profiles/index.js';

/** A token count with en-US digit grouping ("12,345"). */
export const formatTokenCount = (n) => (Number.isFinite(Number(n)) ? Number(n) : 0).toLocaleString('en-US');

/** The all-time token badge's text. */
export const tokenUsageLabel = (total) => `${formatTokenCount(total)} all-time tokens`;

/** Shows the all-time token total in every badge on screen (`data-token-usage`). */
export function updateTokenUsageBadge() {
  for (const badge of document.querySelectorAll('[data-token-usage]')) badge.textContent = tokenUsageLabel(profileState.totalTokensUsedGlobal);
}

/** Adds a numeric token count to the all-time total, saves the global document and updates the badges. */
export function addToGlobalTokenTotal(tokens) {
  if (typeof tokens !== 'number' || !Number.isFinite(tokens)) return;
  changeGlobalDocument({ totalTokensUsedGlobal: (Number(profileState.totalTokensUsedGlobal) || 0) + tokens });
  profiles.saveGlobal().catch(() => {});
  updateTokenUsageBadge();
}
