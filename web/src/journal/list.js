// The journal list: which trades show (filters, date filter, search), newest first, with the facts each card
// shows, and the star toggle.
import { RK } from '../lib/index.js';
import { singleImageCount } from '../trades/index.js';
import { countActiveJournalFilters, tradeMatchesDateFilter, tradeMatchesJournalFilters } from './filters.js';
import { journalSearchParts, journalTradeMatchesSearch } from './search.js';
import { isSimulatedTrade, tradeIdText } from '../trades/index.js';

/** The trades the list shows, newest (last stored) first. */
export function journalTradeRows(trades, { filters, dateFrom = '', dateTo = '', search = '' } = {}) {
  const parts = journalSearchParts(search);
  // Without a checked filter every trade passes them: the check per trade is left out.
  const filtered = countActiveJournalFilters(filters) > 0;
  const rows = [];
  const list = trades || [];
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const trade = list[i];
    if (!trade) continue;
    if (filtered && !tradeMatchesJournalFilters(trade, filters)) continue;
    if (!tradeMatchesDateFilter(trade, dateFrom, dateTo)) continue;
    if (!journalTradeMatchesSearch(trade, parts)) continue;
    rows.push(trade);
  }
  return rows;
}

/** The text of an empty list. */
export const journalEmptyText = (totalTrades) =>
  totalTrades ? 'No trades match your filter.' : 'No trades yet. Hit "New trade" to start.';

/** What one card shows. */
export function journalCardFacts(trade) {
  return {
    id: tradeIdText(trade.id),
    pair: trade.pair || '—',
    starred: trade.starred === true,
    starLabel: trade.starred ? 'Unstar this trade' : 'Star this trade',
    result: trade.result || '—',
    resultClass: RK[trade.result] || 'review',
    direction: trade.direction === 'Long' || trade.direction === 'Short' ? trade.direction : '',
    simulated: isSimulatedTrade(trade),
    weekday: typeof trade.day === 'string' ? trade.day.slice(0, 3) : '',
    date: trade.date || '',
    images: singleImageCount(trade),
    links: Array.isArray(trade.linkedIds) ? trade.linkedIds.length : 0,
  };
}

/**
 * How a list whose cards were drawn from `drawn` (each card's markup, in order) shows the cards of `wanted`
 * while keeping drawn cards where they stand: for each wanted card, the index of the drawn card it keeps, or -1
 * for a card to make. Kept cards keep their order, so none of them moves; a drawn card not kept leaves.
 */
export function keptCardPlan(drawn, wanted) {
  const toPlace = new Map();
  for (const markup of wanted) toPlace.set(markup, (toPlace.get(markup) ?? 0) + 1);
  let at = 0;
  return wanted.map((markup) => {
    while (at < drawn.length && !toPlace.get(drawn[at])) at += 1;
    toPlace.set(markup, toPlace.get(markup) - 1);
    if (at >= drawn.length || drawn[at] !== markup) return -1;
    at += 1;
    return at - 1;
  });
}

/** The trade list with one trade's star flipped (the other trades keep their objects). */
export function tradesWithStarToggled(trades, id) {
  const wanted = tradeIdText(id);
  return (trades || []).map((t) => (tradeIdText(t?.id) === wanted ? { ...t, starred: !t.starred } : t));
}
