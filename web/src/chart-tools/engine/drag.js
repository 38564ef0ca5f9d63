// Moving anchors: a handle drag writes the pointer's time and price into the anchors the handle
// names (an axis may be locked), a body drag shifts every anchor by whole logical and price
// offsets and converts back to times. Pure: the pointer gesture, keyboard nudges and tests share it.
import { handlesOf, POSITION_DIRECTION, positionLevels, TOOLS } from './tools/index.js';

const copyPoints = (points) => points.map((point) => ({ ...point }));

// The entry handle of a position keeps stop and target in place and stays one tick inside them.
function dragPositionEntry(drawing, time, price, tick) {
  const { direction, entry } = positionLevels(drawing.kind, drawing.points.map((q) => ({ t: q.time, p: q.price })), drawing.style);
  const fallback = Math.abs(drawing.points[1].price - entry) || 100 * tick;
  const stop = entry - direction * (drawing.style.stopLevel || fallback);
  const target = entry + direction * (drawing.style.profitLevel || fallback);
  const low = Math.min(stop, target) + tick;
  const high = Math.max(stop, target) - tick;
  if (low > high) return { points: copyPoints(drawing.points), style: { ...drawing.style } };
  const next = Math.min(high, Math.max(low, price));
  const points = drawing.points.map((q, i) => ({ ...q, price: next, ...(i === 0 ? { time } : {}) }));
  return { points, style: { ...drawing.style, stopLevel: (next - stop) * direction, profitLevel: (target - next) * direction } };
}

/**
 * The drawing's points and style after handle `index` was dragged to (time, price): {points, style}.
 * `tick` is the price step of the symbol; `variant` the tools' variant whose handles the chart shows.
 */
export function applyHandle(drawing, index, time, price, { tick = 0.01, variant = null } = {}) {
  const tool = TOOLS[drawing.kind];
  const handle = handlesOf(tool, drawing.points.length, variant)[index];
  if (!handle) return { points: copyPoints(drawing.points), style: { ...drawing.style } };
  const direction = POSITION_DIRECTION[drawing.kind];
  if (direction !== undefined) {
    if (index === 0) return dragPositionEntry(drawing, time, price, tick);
    if (handle.level) {
      const entry = drawing.points[0].price;
      const distance = Math.max(tick, (handle.level === 'stop' ? entry - price : price - entry) * direction);
      return { points: copyPoints(drawing.points), style: { ...drawing.style, [handle.level === 'stop' ? 'stopLevel' : 'profitLevel']: distance } };
    }
  }
  const points = copyPoints(drawing.points);
  if (handle.lock !== 't') points[handle.t].time = time;
  if (handle.lock !== 'p' && handle.p !== undefined) points[handle.p].price = price;
  return { points, style: { ...drawing.style } };
}

/**
 * The whole bars a body drag of `dx` pixels covers at `barSpacing` pixels a bar (0 while the
 * pointer has not passed half a bar): points on candle times stay on candle times.
 */
export function barShift(dx, barSpacing) {
  if (!(barSpacing > 0)) return 0;
  return Math.round(dx / barSpacing) || 0;
}

/** The points moved by `dLogical` bars and `dPrice` through the time index `index`. */
export function translatePoints(points, dLogical, dPrice, index) {
  return points.map((point) => ({
    ...point,
    time: dLogical ? index.toTime(index.toLogical(point.time) + dLogical) : point.time,
    price: point.price + dPrice,
  }));
}
