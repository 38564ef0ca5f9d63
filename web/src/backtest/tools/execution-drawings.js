// Execution drawings: every open position of a market has a long or short position drawing tied
// to it (`executionPositionId`) in the replay chart's own drawing list, from the bar it opened
// on to 30 bars later. They follow the levels the engine gives the position and go when it
// closes; the trader's own drawings in the list are left alone.

const BARS_WIDE = 30;

const isExecution = (d) => d !== null && typeof d === 'object' && d.executionPositionId !== undefined && d.executionPositionId !== null;

const drawingOf = (p, barSeconds) => ({
  type: p.side === 'sell' ? 'short' : 'long', executionPositionId: p.id,
  p1: { time: p.openedAt, price: p.entry }, p2: { time: p.openedAt + BARS_WIDE * barSeconds, price: p.tp },
  stopPrice: p.sl, quantity: p.quantity,
});

const sameLevels = (d, p) => d.p1?.price === p.entry && d.p2?.price === p.tp && d.stopPrice === p.sl && d.quantity === p.quantity
  && d.type === (p.side === 'sell' ? 'short' : 'long');

/**
 * The drawing list `list` with the execution drawings of `symbol`'s open `positions` brought up to
 * date (`barSeconds` the bar length for new ones). Answers {list, changed}.
 */
export function syncExecutionDrawings(list, positions, symbol, barSeconds) {
  const open = new Map(positions.filter((p) => p.symbol === symbol).map((p) => [p.id, p]));
  let changed = false;
  const seen = new Set();
  const next = [];
  for (const drawing of Array.isArray(list) ? list : []) {
    if (!isExecution(drawing)) {
      next.push(drawing);
      continue;
    }
    const position = open.get(drawing.executionPositionId);
    if (!position || seen.has(position.id)) {
      changed = true;
      continue;
    }
    seen.add(position.id);
    if (sameLevels(drawing, position)) next.push(drawing);
    else {
      changed = true;
      next.push({ ...drawing, ...drawingOf(position, barSeconds), p2: { time: drawing.p2?.time ?? position.openedAt + BARS_WIDE * barSeconds, price: position.tp } });
    }
  }
  for (const position of open.values()) {
    if (seen.has(position.id)) continue;
    changed = true;
    next.push(drawingOf(position, barSeconds));
  }
  return { list: changed ? next : list, changed };
}
