// The backtest strategy definition card: what is stored, whether it counts as the trader's own
// answers (only then is it AI context), and the texts the card shows.
import { cutText, STRATEGY_MAX_CHARS } from '../lib/index.js';
import { BACKTEST_STRATEGY_TEMPLATE, hasCompletedBacktestStrategy } from '../profiles/index.js';

export const STRATEGY_TEMPLATE_LOADED_TEXT = 'Strategy questions loaded. Add your answers, then save.';

/** The stored form: trimmed, then cut to 6,000 characters without leaving half a surrogate pair. */
export const strategyToStore = (text) => cutText(String(text ?? '').trim(), STRATEGY_MAX_CHARS);

/** What the card shows under the text area, and whether "Load strategy template" is offered. */
export function strategyCardState(definition) {
  const text = String(definition ?? '');
  const completed = hasCompletedBacktestStrategy(text);
  return {
    completed,
    statusLine: completed
      ? 'Completed strategy content is enabled for AI context.'
      : 'An empty or untouched question template is not sent to AI.',
    canLoadTemplate: text === '',
  };
}

/** The text "Load strategy template" puts into the text area (nothing is saved). */
export const strategyTemplate = () => ({ text: BACKTEST_STRATEGY_TEMPLATE, toast: STRATEGY_TEMPLATE_LOADED_TEXT });

/**
 * Saving the card: null unless the active profile is a backtest profile; else the backtest state
 * with the stored definition and the toast that says whether it is AI context.
 */
export function saveStrategyDefinition(profileType, backtestState, text) {
  if (profileType !== 'backtest' || !backtestState) return null;
  const strategyDefinition = strategyToStore(text);
  return {
    backtestState: { ...backtestState, strategyDefinition },
    toast: hasCompletedBacktestStrategy(strategyDefinition)
      ? 'Strategy definition saved and enabled for backtest AI analysis.'
      : 'Strategy template saved, but AI context stays disabled until you add answers.',
  };
}
