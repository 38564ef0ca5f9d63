// Margin a position ties up and the account figures built from the open positions.

/** Notional in account currency over the leverage (at least 1). */
export function requiredMargin(entry, quantity, contractSize, rate, leverage) {
  return Math.abs(entry * quantity * contractSize * rate) / Math.max(1, leverage);
}

/**
 * {balance, unrealized, equity, margin, freeMargin, fees, openRisk} from the balance, the open
 * and closed positions and three measures of an open position given by the engine.
 */
export function accountFigures({ balance, positions, closedPositions, unrealizedOf, marginOf, riskOf }) {
  let unrealized = 0;
  let margin = 0;
  let openRisk = 0;
  let fees = 0;
  for (const p of positions) {
    unrealized += unrealizedOf(p);
    margin += marginOf(p);
    openRisk += Math.abs(riskOf(p));
    fees += (Number(p.openFee) || 0) + (Number(p.closeFees) || 0);
  }
  for (const c of closedPositions) fees += Number(c.totalFees) || 0;
  const equity = balance + unrealized;
  return { balance, unrealized, equity, margin, freeMargin: equity - margin, fees, openRisk };
}
