// Checks of new orders and of position level edits, and the pending-order records themselves.

import { formatPrice } from '../../markets/index.js';

const sideWord = (side) => (side === 'buy' ? 'Buy' : 'Sell');
const positive = (v) => Number.isFinite(v) && v > 0;

/** The refusal text of an order's levels, or "" when they are valid. Every level must be above 0. */
export function validateBacktestLevels(side, entry, sl, tp) {
  if (![entry, sl, tp].every(positive)) return 'Enter valid entry, stop-loss, and take-profit prices.';
  if (side === 'buy' && !(sl < entry && entry < tp)) return 'A Buy order needs SL below entry and TP above entry.';
  if (side === 'sell' && !(sl > entry && entry > tp)) return 'A Sell order needs SL above entry and TP below entry.';
  return '';
}

/** The refusal text of a pending entry on the wrong side of the current close, or "". */
export function pendingEntrySideError(side, type, entry, close) {
  const ok =
    type === 'limit' ? (side === 'buy' ? entry <= close : entry >= close) : side === 'buy' ? entry >= close : entry <= close;
  return ok ? '' : `${sideWord(side)} ${type === 'limit' ? 'Limit' : 'Stop'} entry is on the wrong side of current price.`;
}

/**
 * The refusal text of new stop and target levels of an open position against a reference mid
 * price moved by the half spread towards its exit side, or "".
 */
export function validateBacktestPositionLevels(position, sl, tp, referenceMid, spread) {
  if (!positive(sl) || !positive(tp)) return 'Enter valid stop-loss and take-profit prices.';
  if (!Number.isFinite(referenceMid)) {
    return 'Current market price is unavailable. Refresh the market before editing this position.';
  }
  if (position.side === 'buy') {
    const bid = referenceMid - spread / 2;
    return sl < bid && bid < tp ? '' : 'For an open Buy position, SL must be below current Bid and TP above it.';
  }
  const ask = referenceMid + spread / 2;
  return sl > ask && ask > tp ? '' : 'For an open Sell position, SL must be above current Ask and TP below it.';
}

/** The numbers a ticket or a caller hands in for a pending order. */
export function readOrderValues(values) {
  const num = (v) => (v === '' || v === null || v === undefined ? NaN : Number(v));
  const minutes = num(values?.expiryMinutes);
  return {
    quantity: values?.quantity,
    entry: num(values?.entry),
    sl: num(values?.sl),
    tp: num(values?.tp),
    expiryMinutes: Number.isFinite(minutes) && minutes > 0 ? minutes : 0,
  };
}

/** The ledger detail of a placed or modified order ("buy limit @ 100"). */
export const orderDetail = (order) => `${order.side} ${order.type} @ ${formatPrice(order.entry, order.symbol)}`;

/**
 * What a market order did: with hedging off it first reduces (or closes) the market's opposite
 * positions by `reduced`, and only a quantity left over opens a position of its own side, or is
 * added to the one it holds (`increased`).
 */
export function marketOrderMessage(side, price, { reduced = 0, closedAll = false, opened = true, increased = 0 }) {
  const other = sideWord(side === 'buy' ? 'sell' : 'buy');
  const parts = [];
  if (reduced > 0) parts.push(`${other} position ${closedAll ? 'closed' : 'reduced'} by ${reduced} at ${price}.`);
  if (increased > 0) parts.push(`${sideWord(side)} position increased by ${increased} at ${price}.`);
  else if (opened) parts.push(`${sideWord(side)} market position opened at ${price}.`);
  return parts.join(' ');
}

/** The trader's message after placing or updating a pending order. */
export const orderPlacedMessage = (side, type, updated) => `${sideWord(side)} ${type} order ${updated ? 'updated.' : 'placed.'}`;

export { sideWord };
