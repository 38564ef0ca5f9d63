// Links between trades of one series. Links are symmetric and never name a trade that does not exist:
// the trade list only changes when the edited trade is saved (or already is), and deleting trades takes
// their ids out of every other trade's links in the same change.
import { tradeIdText } from '../trades/index.js';

const idsOf = (trade) => (Array.isArray(trade?.linkedIds) ? trade.linkedIds.map(tradeIdText) : []);

/** The trade with `linkedIds` set to the chosen ids (text, unique, never itself). */
export function withLinks(trade, chosenIds) {
  const self = tradeIdText(trade.id);
  const linkedIds = [...new Set([...chosenIds].map(tradeIdText))].filter((id) => id && id !== self);
  return { ...trade, linkedIds };
}

/**
 * The trade list with `trade` stored and its links mirrored: every trade it links gains its id, every other
 * trade loses it, and links to trades that do not exist are dropped. Answers {trades, trade, changed}: trades
 * that did not change keep their objects, and `changed` lists the ones that did (the stored trade included),
 * in list order. No list is made for a trade its links leave as they are.
 */
export function tradesWithSyncedLinks(trades, trade) {
  const list = Array.isArray(trades) ? trades : [];
  const self = tradeIdText(trade.id);
  const wanted = new Set(idsOf(trade).filter((id) => id !== self));
  const existing = new Set(wanted.size ? list.map((t) => tradeIdText(t?.id)).filter((id) => wanted.has(id)) : []);
  const stored = { ...trade, linkedIds: [...wanted].filter((id) => existing.has(id)) };
  const next = [...list];
  const changed = [];
  let found = false;
  for (let i = 0; i < next.length; i += 1) {
    const other = next[i];
    const id = tradeIdText(other?.id);
    if (id === self) {
      next[i] = stored;
      if (!found) changed.push(stored);
      found = true;
      continue;
    }
    const names = Array.isArray(other?.linkedIds) && other.linkedIds.some((l) => tradeIdText(l) === self);
    const links = existing.has(id);
    if (links === names) continue;
    const ids = idsOf(other);
    next[i] = { ...other, linkedIds: links ? [...ids, self] : ids.filter((l) => l !== self) };
    changed.push(next[i]);
  }
  if (!found) {
    next.push(stored);
    changed.push(stored);
  }
  return { trades: next, trade: stored, changed };
}

/** The trade list without any link to the removed ids (trades that named none keep their objects). */
export function tradesWithoutLinksTo(trades, removedIds) {
  const gone = new Set([...removedIds].map(tradeIdText));
  return (trades || []).map((trade) => {
    const links = idsOf(trade);
    return links.some((id) => gone.has(id)) ? { ...trade, linkedIds: links.filter((id) => !gone.has(id)) } : trade;
  });
}

/** The link picker: every other trade, newest first, with the current links preselected. */
export function linkPickerChoices(trades, trade) {
  const self = tradeIdText(trade?.id);
  const chosen = new Set(idsOf(trade));
  const choices = (trades || [])
    .filter((t) => tradeIdText(t?.id) !== self)
    .map((t) => ({ id: tradeIdText(t.id), pair: t.pair || 'Unnamed', date: t.date || '?', selected: chosen.has(tradeIdText(t.id)) }))
    .reverse();
  return { choices, emptyText: choices.length ? '' : 'No other trades to link yet' };
}

/** The chips of the linked trades that exist: pair ("Unnamed") and date ("?"). */
export function linkedTradeChips(trades, trade) {
  const ids = idsOf(trade);
  if (!ids.length) return [];
  const wanted = new Set(ids);
  const byId = new Map();
  for (const t of trades || []) {
    const id = tradeIdText(t?.id);
    if (wanted.has(id)) byId.set(id, t);
  }
  return ids
    .filter((id) => byId.has(id))
    .map((id) => ({ id, pair: byId.get(id).pair || 'Unnamed', date: byId.get(id).date || '?' }));
}
