// The line under the backtest chart that gives a selected position drawing's money figures.
import { ticketMoney } from './ticket-sizing.js';

/** "Long · Quantity 1 · Risk USD 100.00 · Target USD 200.00", or the notice when the figures are unavailable. */
export function drawingMetricsText(metrics, currency) {
  if (!metrics.available) return metrics.notice;
  const parts = [
    metrics.side === 'sell' ? 'Short' : 'Long', `Quantity ${metrics.quantity.toFixed(metrics.quantityPrecision)}`,
    `Risk ${ticketMoney(metrics.risk, currency)}`, `Target ${ticketMoney(metrics.profit, currency)}`,
  ];
  return [...parts, metrics.notice].filter(Boolean).join(' · ');
}
