// Orders from the chart tools' long and short position drawings: the side from the kind, the
// entry from the first point, stop and target from the style's distances (else the distance to
// the second point, else 0.01), and the drawing's quantity (else its style's, else 1); market
// orders sized by the market's saved risk; the money figures the drawing stands for.
import { fixedRiskQuantity, savedTicketSizing } from './ticket-sizing.js';
import { marketOrderMessage } from '../engine/index.js';

const SIDES = { 'long-position': 'buy', 'short-position': 'sell' };

/** The order levels {side, entry, sl, tp, quantity} of a position drawing, or null for other drawings. */
export function drawingOrderLevels(drawing) {
  const side = SIDES[drawing?.kind];
  const entry = drawing?.points?.[0]?.price;
  if (!side || !Number.isFinite(entry)) return null;
  const fallback = Math.abs((drawing.points[1]?.price ?? entry) - entry) || 0.01;
  const distance = (value) => (Number.isFinite(value) && value > 0 ? value : fallback);
  const direction = side === 'buy' ? 1 : -1;
  const quantity = [drawing.quantity, drawing.style?.quantity].find((q) => Number.isFinite(q) && q > 0) ?? 1;
  return {
    side, entry, sl: entry - direction * distance(drawing.style?.stopLevel), tp: entry + direction * distance(drawing.style?.profitLevel), quantity,
  };
}

export const DRAWING_ORDER_TEXTS = {
  notPosition: 'Select one long or short position drawing first.',
  noCandle: 'The current replay candle is unavailable.',
  tolerance: 'Fixed risk cannot size this trade within the 10% tolerance. Check the stop loss, currency conversion, and minimum quantity.',
  noMetrics: 'Money and quantity estimates are unavailable. Check this drawing’s quantity and currency conversion.',
  noTarget: 'The target amount is unavailable: it converts at another rate than the stop.',
};

const decimalsOf = (step) => Math.min(8, Math.max(0, (String(step).split('.')[1] ?? '').length));

// A one-position stand-in for the engine's gross P&L of `levels` entered at `entry`.
const positionAt = (engine, symbol, levels, entry) =>
  ({ symbol, side: levels.side, entry, contractSize: engine.backtestInstrumentSpec(symbol).contractSize });

/**
 * The quantity of an order from a drawing entered at `entry`: a saved risk sizing of the market sizes
 * it by fixed risk (NaN when no quantity fits), otherwise the drawing's quantity on the market's step.
 */
export function drawingOrderQuantity(engine, levels, entry, { orderTicket, symbol, currency }) {
  const step = engine.backtestInstrumentSpec(symbol).step;
  const saved = savedTicketSizing(orderTicket, symbol, { currency, step });
  if (saved?.lastEdited !== 'risk') return engine.backtestNormalizeQuantity(symbol, levels.quantity);
  const perUnitRisk = Math.abs(engine.backtestPositionGross(positionAt(engine, symbol, levels, entry), levels.sl, 1));
  return fixedRiskQuantity({ perUnitRisk, step, risk: saved.value });
}


/**
 * A market order from a position drawing at the current close, with the drawing's stop and target.
 * `context` {orderTicket, symbol, currency}. Answers the text to show: a refusal, what the order
 * did (opened, or reduced or closed the opposite position), or "" when the engine refused the order
 * (the engine tells its own refusal).
 */
export function placeDrawingMarketOrder(engine, drawing, context) {
  const levels = drawingOrderLevels(drawing);
  if (!levels) return DRAWING_ORDER_TEXTS.notPosition;
  const candle = engine.backtestCurrentCandle();
  if (!candle) return DRAWING_ORDER_TEXTS.noCandle;
  const entry = engine.backtestExecutionPrice(levels.side, candle.close, false);
  const quantity = drawingOrderQuantity(engine, levels, entry, context);
  if (!(quantity > 0)) return DRAWING_ORDER_TEXTS.tolerance;
  // With hedging off the order may only reduce or close the opposite position: the text says which.
  const outcome = engine.placeBacktestMarketOrder(levels.side, { sl: levels.sl, tp: levels.tp, quantity }, { announce: false });
  return outcome ? marketOrderMessage(levels.side, outcome.price, outcome) : '';
}

/**
 * The money figures of a position drawing on `symbol` with the account's `equity`: {available: false,
 * notice} when quantity, risk or units per price are not usable; otherwise the quantity, risk, the
 * target's profit (null with a notice when it converts at another rate than the plain price distance),
 * units per price (`lotSize`), account size max(equity, risk, 1), money risk mode, leverage 1e15 and
 * the step's decimals.
 */
export function drawingMetrics(engine, drawing, { symbol, equity }) {
  const levels = drawingOrderLevels(drawing);
  if (!levels) return null;
  const spec = engine.backtestInstrumentSpec(symbol);
  const quantity = engine.backtestNormalizeQuantity(symbol, levels.quantity);
  const position = positionAt(engine, symbol, levels, levels.entry);
  const risk = Math.abs(engine.backtestPositionGross(position, levels.sl, quantity));
  const units = Math.abs(engine.backtestPositionGross(position, levels.sl, 1)) / Math.abs(levels.entry - levels.sl);
  if (!(quantity > 0) || !(risk > 0) || !Number.isFinite(risk) || !(units > 0) || !Number.isFinite(units)) {
    return { available: false, notice: DRAWING_ORDER_TEXTS.noMetrics };
  }
  const profit = engine.backtestPositionGross(position, levels.tp, quantity);
  const plain = Math.abs(levels.tp - levels.entry) * units * quantity;
  const targetShown = Number.isFinite(profit) && Math.abs(Math.abs(profit) - plain) <= 0.005;
  return {
    available: true, side: levels.side, quantity, risk, profit: targetShown ? profit : null, lotSize: units,
    accountSize: Math.max(Number(equity) || 0, risk, 1), riskMode: 'money', riskAmount: risk, leverage: 1e15,
    quantityPrecision: decimalsOf(spec.step), notice: targetShown ? '' : DRAWING_ORDER_TEXTS.noTarget,
  };
}

// The statistics that are money: without the account's figures they would be made-up amounts.
const MONEY_STATS = ['tpAmount', 'tpPL', 'slAmount', 'slPL', 'openClosePL', 'qty'];

/**
 * What the chart tools show a position drawing with (`positionMetrics` of the tools): the style
 * values of the account's figures (`drawingMetrics`), the statistics that cannot be given and why;
 * null for a drawing that is not a position.
 */
export function positionDisplay(metrics) {
  if (!metrics) return null;
  if (!metrics.available) return { unsupportedStats: MONEY_STATS, statsNotice: metrics.notice };
  return {
    accountSize: metrics.accountSize, riskMode: metrics.riskMode, riskAmount: metrics.riskAmount, lotSize: metrics.lotSize,
    leverage: metrics.leverage, qtyPrecision: metrics.quantityPrecision,
    unsupportedStats: metrics.profit === null ? ['tpAmount', 'tpPL'] : [], statsNotice: metrics.notice,
  };
}
