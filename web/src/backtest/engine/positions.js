// Open positions: their P&L, closes of part or all of the quantity, and the closed record with
// its weighted exit, fees and R multiple.
import { round8 } from './instruments.js';
import { formatPrice } from '../../markets/index.js';

const direction = (side) => (side === 'buy' ? 1 : -1);

/** P&L in account currency of `quantity` of a position moved from its entry to `price`. */
export const positionGross = (position, price, quantity, contractSize, rate) =>
  direction(position.side) * (price - position.entry) * quantity * contractSize * rate;

/**
 * The price paid on average for everything a position ever bought (sold, when short): its entry
 * until it is raised, since the entry itself becomes the average of what is still open and what
 * was added, which after a partial close is no longer what was paid.
 */
export const averageEntryOf = (position) => (Number.isFinite(position.averageEntry) ? position.averageEntry : position.entry);

/** The members of a position that change when `added` more is bought (sold, when short) at `price`. */
export function raisedPart(position, price, added) {
  const quantity = round8(position.quantity + added);
  const bought = Number(position.initialQuantity) || position.quantity;
  return {
    entry: (position.entry * position.quantity + price * added) / quantity,
    averageEntry: (averageEntryOf(position) * bought + price * added) / (bought + added),
    quantity,
    initialQuantity: round8(bought + added),
  };
}

/** The members of a position that change with one close: its totals, its closes and the open quantity left. */
export function closedPart(position, { quantity, exit, time, reason, grossPnl, fee }) {
  return {
    realizedGross: (Number(position.realizedGross) || 0) + grossPnl,
    closeFees: (Number(position.closeFees) || 0) + fee,
    partialCloses: [...(Array.isArray(position.partialCloses) ? position.partialCloses : []), { quantity, exit, time, reason, grossPnl, fee }],
    quantity: round8(position.quantity - quantity),
  };
}

/** The quantity-weighted average of the exits over the quantities actually closed. */
export function weightedExit(partialCloses) {
  let amount = 0;
  let quantity = 0;
  for (const c of partialCloses) {
    amount += c.exit * c.quantity;
    quantity += c.quantity;
  }
  return quantity > 0 ? amount / quantity : NaN;
}

/** The closed record of a fully closed position. */
export function closedPositionRecord(position, { time, reason, balanceAfter, ambiguous = false, ambiguityRule = '' }) {
  const totalFees = (Number(position.openFee) || 0) + (Number(position.closeFees) || 0);
  const grossPnl = Number(position.realizedGross) || 0;
  const netPnl = grossPnl - totalFees;
  const risk = Number(position.initialRisk) || 0;
  const members = { ...position, entry: averageEntryOf(position) };
  // The closed record's entry is the average paid: the member that kept it beside the entry goes.
  delete members.averageEntry;
  return {
    ...members,
    partialCloses: position.partialCloses.map((c) => ({ ...c })),
    quantity: position.initialQuantity,
    status: 'closed',
    exit: weightedExit(position.partialCloses),
    closedAt: time,
    closeReason: reason,
    grossPnl,
    totalFees,
    netPnl,
    rMultiple: risk ? netPnl / risk : 0,
    balanceAfter,
    ambiguous: !!ambiguous,
    ambiguityRule: ambiguous ? ambiguityRule : '',
    journalTradeId: position.journalTradeId ?? null,
    journalDetached: !!position.journalDetached,
  };
}

/** The ledger detail of a close ("0.25 @ 101 · partial"). */
export const closeDetail = (quantity, exit, reason, symbol) => `${quantity} @ ${formatPrice(exit, symbol)} · ${reason}`;
