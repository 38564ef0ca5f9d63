// Selection mode of the journal list and the questions asked before deleting trades.
import { tradeIdText } from '../trades/index.js';

/** The selection with one id added or taken out. */
export function withSelectionToggled(selIds, id) {
  const next = new Set(selIds);
  const key = tradeIdText(id);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

/** "All": every trade of the profile, also those the filters or the search hide. */
export const selectAllTrades = (trades) => new Set((trades || []).map((t) => tradeIdText(t?.id)).filter(Boolean));

/** The selected ids that still name a trade, in list order. */
export function selectedTradeIds(selIds, trades) {
  const chosen = new Set([...(selIds || [])].map(tradeIdText));
  return (trades || []).map((t) => tradeIdText(t?.id)).filter((id) => chosen.has(id));
}

/** "<n> selected" for the selection bar. */
export const selectionLabel = (selIds, trades) => `${selectedTradeIds(selIds, trades).length} selected`;

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The question before deleting the selection, or the notice when nothing is selected. */
export function deleteSelectedQuestion(selIds, trades) {
  const n = selectedTradeIds(selIds, trades).length;
  if (!n) return { empty: true, title: 'No trades selected' };
  return {
    empty: false,
    count: n,
    title: `Delete ${plural(n, 'trade')}?`,
    text: 'This cannot be undone. Linked simulated executions will also be removed and their net P&L reversed from the simulated balance.',
    confirm: `Delete ${n}`,
  };
}

/** The question before deleting one trade. */
export const deleteOneQuestion = (trade) => ({
  title: 'Delete this trade?',
  pair: trade?.pair || 'Unnamed',
  date: trade?.date || 'No date',
  text: 'Cannot be undone. Linked simulated executions will also be removed and their net P&L reversed from the simulated balance.',
});
