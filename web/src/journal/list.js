// The journal list: which trades show (filters, date filter, search), newest first, with the facts each card
// shows, and the star toggle.
import { RK } from '../lib/index.js';
import { singleImageCount } from '../trades/index.js';
import { countActiveJournalFilters, tradeMatchesDateFilter, tradeMatchesJournalFilters } from './filters.js';
import { journalSearchParts, journalTradeMatchesSearch } from './search.js';
import { isSimulatedTrade, tradeIdText } from '../trades/index.js';

// What decides whether a trade shows, read once from the options.
function rowTest({ filters, dateFrom = '', dateTo = '', search = '' } = {}) {
  // Without a checked filter every trade passes them: the check per trade is left out.
  return { filters, filtered: countActiveJournalFilters(filters) > 0, dateFrom, dateTo, parts: journalSearchParts(search) };
}

const isShown = (trade, test) => Boolean(trade)
  && (!test.filtered || tradeMatchesJournalFilters(trade, test.filters))
  && tradeMatchesDateFilter(trade, test.dateFrom, test.dateTo)
  && journalTradeMatchesSearch(trade, test.parts);

/**
 * Reads the rows of journalTradeRows only as far as asked: `rows` holds the rows read so far, `readTo(n)` reads
 * on until it holds `n` rows or every trade was read, and answers `rows`. A list draws its first cards without
 * reading the trades far below them.
 */
export function journalRowReader(trades, options) {
  const test = rowTest(options);
  const list = trades || [];
  const rows = [];
  let next = list.length - 1;
  const readTo = (count) => {
    for (; next >= 0 && rows.length < count; next -= 1) if (isShown(list[next], test)) rows.push(list[next]);
    return rows;
  };
  return { rows, readTo };
}

/** The trades the list shows, newest (last stored) first. */
export const journalTradeRows = (trades, options) => journalRowReader(trades, options).readTo(Infinity);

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

/** How many cards a list draws at once when the view is not known. */
export const FIRST_CARDS = 30;
/**
 * The least a card takes in height with the gap after it, the fewest cards drawn at once, and how far below the view's
 * bottom cards are drawn ahead. A list starting below the view and its margin (under the statistics and the calendar in a
 * small window) draws only a few: every card drawn is laid out and painted in the frame that opens the list, none of them
 * can be seen before a scroll, and the scroll draws the next ones.
 */
export const CARD_HEIGHT_PX = 34;
export const LEAST_CARDS = 3;
export const VIEW_MARGIN_PX = 200;

/**
 * How many of a list's first cards to draw at once: the cards from the list's top (`listTop`, from the view's
 * top; 0 when the list is not drawn yet) down to VIEW_MARGIN_PX below the view's bottom, as many as fit at the
 * least height a card takes, and never fewer than LEAST_CARDS. Without a view, FIRST_CARDS. The cards further
 * down are drawn as the end of the list comes near the view.
 */
export function cardsFillingView(view) {
  if (!view || !(view.height > 0)) return FIRST_CARDS;
  const top = Number.isFinite(view.listTop) ? view.listTop : 0;
  return Math.max(LEAST_CARDS, Math.ceil((view.height + VIEW_MARGIN_PX - top) / CARD_HEIGHT_PX));
}

/** The trade list with one trade's star flipped (the other trades keep their objects). */
export function tradesWithStarToggled(trades, id) {
  const wanted = tradeIdText(id);
  return (trades || []).map((t) => (tradeIdText(t?.id) === wanted ? { ...t, starred: !t.starred } : t));
}
