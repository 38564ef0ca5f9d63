// The coach's prompt for a question: the journal context (with the pieces this feature provides),
// or, for a numeric question, the analytics-input prompt; then the recent conversation.
import { buildJournalContext, createJournalContextProviders } from '../analytics/index.js';
import { aiTradeLabels } from '../lib/index.js';
import { AI_ANALYTICS_PREFIX, coachAnalyticsInputPrompt, coachAnalyticsIntent, previousAnalyticsInputs } from './analytics-tool.js';
import { coachPromptWithHistory } from './conversation.js';
import { AI_TRADE_CITATION_RULE, aiEvidenceBundle, aiPrimaryTradeEvidence, aiSharedProfileMemory } from './evidence.js';
import { coachHelpKnowledge } from './help-knowledge.js';

const NEW_YORK_DATE = new Intl.DateTimeFormat('en-CA', { timeZone: 'America/New_York', year: 'numeric', month: '2-digit', day: '2-digit' });

/**
 * The providers of the journal context over one profile's trades (labels computed once per prompt).
 * `state`: {messages, connection, profileType}; `tradingRules`: the profile's checklist.
 */
export function coachContextProviders(trades, { labels = aiTradeLabels(trades), tradingRules = null, ...state } = {}) {
  const providers = createJournalContextProviders();
  providers.register('citationRule', () => AI_TRADE_CITATION_RULE);
  providers.register('sharedRulesMemory', () => aiSharedProfileMemory(tradingRules));
  providers.register('helpKnowledge', (question) => coachHelpKnowledge(question, state));
  providers.register('evidenceBundle', (list, options) => aiEvidenceBundle(list, { ...options, labels }));
  providers.register('primaryTradeRecord', (trade) => aiPrimaryTradeEvidence(trade, { label: labels.get(trade) }));
  return providers;
}

/** The profile's markets, upper-case, sorted, distinct. */
export const profileAssets = (trades) => [...new Set(trades.map((t) => String(t?.pair ?? '').trim().toUpperCase()).filter(Boolean))].sort();

/**
 * The system context of a question. `profile`: {id, type, trades, weeklyReflections, tradingRules, deepMode};
 * `ask`: {question, withImages, weekKey, monthKeys, messages, connection, labels (`aiTradeLabels` of the trades)}.
 */
export function coachSystemContext(profile, {
  question, withImages = false, weekKey = '', monthKeys = [], messages = [], connection = 'offline', now = new Date(), labels = aiTradeLabels(profile.trades),
}) {
  const previousInputs = previousAnalyticsInputs(messages);
  const period = (Array.isArray(weekKey) ? weekKey.length : Boolean(weekKey)) || monthKeys.length;
  if (!withImages && !period && coachAnalyticsIntent(question, { hasPrevious: Boolean(previousInputs) })) {
    return coachAnalyticsInputPrompt({
      profileId: profile.id, profileType: profile.type, today: NEW_YORK_DATE.format(now), assets: profileAssets(profile.trades),
      previousInputs, question,
    });
  }
  const providers = coachContextProviders(profile.trades, { labels, messages, connection, profileType: profile.type, tradingRules: profile.tradingRules });
  return buildJournalContext(
    { trades: profile.trades, weeklyReflections: profile.weeklyReflections, tradingRules: profile.tradingRules, deepMode: profile.deepMode, providers },
    { weekKey, monthKeys, question, withImages },
  );
}

/** Whether a prompt asks the model for analytics inputs. */
export const isAnalyticsPrompt = (prompt) => String(prompt).startsWith(AI_ANALYTICS_PREFIX);

/** The prompt sent: an analytics-input prompt goes unchanged, any other gains the recent conversation and the question. */
export const prepareCoachPrompt = (context, question, messages, exclude = null) =>
  (isAnalyticsPrompt(context) ? context : coachPromptWithHistory(context, question, messages, exclude));
