// Evaluation of one candle: whether a pending order triggers and at what price, and whether an
// open position reaches its stop or target (gaps at the open, and candles that reach both).
import { shiftedQuote } from './prices.js';

export const AMBIGUITY_RULES = ['stop-first', 'target-first', 'worst-case', 'best-case'];
/** The words of those rules, as the ticket and the account dialog offer them. */
export const RULE_LABELS = { 'stop-first': 'Stop first', 'target-first': 'Target first', 'worst-case': 'Worst case', 'best-case': 'Best case' };

/**
 * The fill of a pending order on a candle (mid prices), or null when it does not trigger.
 * A buy order sees the ask, a sell the bid; a candle that opens beyond the entry fills at its
 * open; stops pay slippage, limits do not.
 */
export function orderFill(order, candle, spread, slippage) {
  // Quotes are computed inline: this runs for every pending order on every revealed minute.
  const buy = order.side === 'buy';
  const shift = buy ? spread / 2 : -spread / 2;
  const open = candle.open + shift;
  const high = candle.high + shift;
  const low = candle.low + shift;
  const { entry } = order;
  const stop = order.type === 'stop';
  let triggered;
  let gapped;
  if (stop) {
    triggered = buy ? high >= entry : low <= entry;
    gapped = buy ? open > entry : open < entry;
  } else {
    triggered = buy ? low <= entry : high >= entry;
    gapped = buy ? open < entry : open > entry;
  }
  if (!triggered) return null;
  const base = gapped ? open : entry;
  if (!stop) return { price: base, gapped };
  return { price: buy ? base + slippage : base - slippage, gapped };
}

/**
 * The exit of an open position on a candle, or null: {exit, reason, ambiguous, ambiguityRule}.
 * A long exits on the bid, a short on the ask. A candle reaching both levels is settled by the rule.
 */
export function positionExit(position, candle, spread, slippage, rule = 'stop-first') {
  const buy = position.side === 'buy';
  const q = shiftedQuote(candle, buy ? -spread / 2 : spread / 2);
  const { sl, tp } = position;
  const plain = { ambiguous: false, ambiguityRule: '' };
  if (buy ? q.open <= sl : q.open >= sl) {
    return { exit: buy ? q.open - slippage : q.open + slippage, reason: 'stop-loss', ...plain };
  }
  if (buy ? q.open >= tp : q.open <= tp) return { exit: q.open, reason: 'take-profit', ...plain };
  const stopHit = buy ? q.low <= sl : q.high >= sl;
  const targetHit = buy ? q.high >= tp : q.low <= tp;
  if (!stopHit && !targetHit) return null;
  const ambiguous = stopHit && targetHit;
  const meta = { ambiguous, ambiguityRule: ambiguous ? rule : '' };
  const stopWins = stopHit && !(ambiguous && (rule === 'target-first' || rule === 'best-case'));
  if (stopWins) return { exit: buy ? sl - slippage : sl + slippage, reason: 'stop-loss', ...meta };
  return { exit: tp, reason: 'take-profit', ...meta };
}
