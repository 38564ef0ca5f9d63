// Chart data of a study's lines: the points between two candle indexes (breaks where a value is missing), and
// whether a series that already holds the previous points only needs its tail updated (the
// points extend the old ones: same first time, the old last time still there, fewer than 8 new).

export const TAIL_UPDATE_LIMIT = 8;

/**
 * The {time, value} points of a line between two candle indexes from its first finite value on; a
 * candle without a value after that is a point without value, where the line breaks. With
 * `colors` ([up, down]) and `up` (the direction of each candle), each point also gets its colour.
 */
export function linePoints(values, candles, from = 0, to = candles.length, up = null, colors = null) {
  const points = [];
  for (let i = Math.max(0, from); i < Math.min(to, candles.length); i += 1) {
    if (!Number.isFinite(values[i])) {
      if (points.length) points.push({ time: candles[i].time });
      continue;
    }
    const point = { time: candles[i].time, value: values[i] };
    if (colors) point.color = up[i] ? colors[0] : colors[1];
    points.push(point);
  }
  return points;
}

/**
 * What to give a series for new points: { points } to set them all, or { tail } (the points from
 * the old last one on) to update when they extend `previous` (the points the series holds).
 */
export function lineChange(previous, points) {
  const old = previous?.length ?? 0;
  const added = points.length - old;
  const extending = old > 0 && added >= 0 && added < TAIL_UPDATE_LIMIT &&
    points[0].time === previous[0].time && points[old - 1].time === previous[old - 1].time;
  return extending ? { tail: points.slice(old - 1) } : { points };
}
