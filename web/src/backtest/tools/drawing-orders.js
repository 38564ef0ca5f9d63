// Orders from the chart tools' long and short position drawings: the side from the kind, the
// entry from the first point, stop and target from the style's distances (else the distance to
// the second point, else 0.01), and the drawing's quantity (else its style's, else 1).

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
