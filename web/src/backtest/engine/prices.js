// Execution prices from mid prices: half the spread and the slippage against the trader.

/** Whether an execution buys: a buy entry or the exit of a sell. */
export const isBuying = (side, isExit) => (side === 'buy') !== !!isExit;

/** The price an entry (or an exit) of a side pays at a mid price. */
export function executionPrice(side, mid, isExit, spread, slippage) {
  const cost = spread / 2 + slippage;
  return isBuying(side, isExit) ? mid + cost : mid - cost;
}

/** A candle's open, high and low moved by `shift` (ask: +half spread, bid: −half spread). */
export const shiftedQuote = (candle, shift) => ({ open: candle.open + shift, high: candle.high + shift, low: candle.low + shift });
