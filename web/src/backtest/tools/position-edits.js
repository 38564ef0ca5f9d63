// Edits of an open position made on the chart: a stop or target moved on its line, a quantity
// typed on the entry badge. Every edit goes through the engine, so its checks, fees and ledger
// apply; a refusal answers the reason and changes nothing.
import { formatPrice } from '../../markets/index.js';

export const INVALID_QUANTITY_TEXT = 'Enter a valid quantity.';

/**
 * Commits `field` ("sl", "tp" or "quantity") of position `id` as `value` through `engine`.
 * Answers {ok: true} or {ok: false, refusal}.
 */
export function commitPositionChartEdit(engine, id, field, value) {
  const position = engine.state.positions.find((p) => p.id === id);
  if (!position) return { ok: false, refusal: 'This position is no longer open.' };
  const n = Number(value);
  if (field === 'quantity') {
    const quantity = Number.isFinite(n) && n > 0 ? engine.backtestNormalizeQuantity(position.symbol, n) : NaN;
    if (!(quantity > 0) || !(n > 0)) return { ok: false, refusal: INVALID_QUANTITY_TEXT };
    // Raising buys the difference at the market: margin check, opening fee, initial risk.
    if (quantity > position.quantity) return engine.increaseBacktestPosition(id, quantity) ? { ok: true } : { ok: false, refusal: '' };
    if (quantity === position.quantity) return { ok: true };
    // Lowering closes the difference at the market: profit and loss, fee, ledger and exit average.
    return engine.partialCloseBacktestPosition(id, position.quantity - quantity) ? { ok: true } : { ok: false, refusal: '' };
  }
  if (field !== 'sl' && field !== 'tp') return { ok: false, refusal: 'Unknown field.' };
  const sl = field === 'sl' ? n : position.sl;
  const tp = field === 'tp' ? n : position.tp;
  const refusal = engine.validateBacktestPositionLevels(position, sl, tp);
  if (refusal) return { ok: false, refusal };
  return engine.updateBacktestPositionLevels(id, sl, tp, { moved: field }) ? { ok: true } : { ok: false, refusal: '' };
}

/** The signature of what the lines show for `symbol`: they are rebuilt only when it changes. */
export function tradeLinesSignature(state, symbol) {
  const orders = state.orders.filter((o) => o.status === 'pending' && o.symbol === symbol).map((o) => [o.id, o.side, o.type, o.entry]);
  const positions = state.positions.filter((p) => p.symbol === symbol)
    .map((p) => [p.id, p.side, p.quantity, p.entry, p.sl, p.tp, p.realizedGross ?? 0, p.openFee ?? 0]);
  return JSON.stringify([orders, positions]);
}

/** The badge texts of a pending order: "BUY LIMIT 1.10000". */
export const orderBadgeText = (order) => `${order.side === 'sell' ? 'SELL' : 'BUY'} ${order.type.toUpperCase()} ${formatPrice(order.entry, order.symbol)}`;
