// Chart data of a study's lines: the points between two candle indexes (breaks where a value is missing), and
// whether a series that already holds the previous points only needs its tail updated (the
// points extend the old ones: same first time, the old last time still there, fewer than 8 new).

export const TAIL_UPDATE_LIMIT = 8;

/**
 * The colour of a line's last point before a break. The chart joins a line's points across
 * points without value and draws each segment in the colour of the point it starts from, so a
 * transparent last point leaves the stretch before the break unjoined to the one after it.
 */
export const BREAK_COLOUR = 'rgba(0,0,0,0)';

/** Pushes a point without value at `time` onto `points`, the line's last point before it taking the break colour. */
export function pushBreak(points, time) {
  const last = points[points.length - 1];
  if (last && 'value' in last) last.color = BREAK_COLOUR;
  points.push({ time });
}

/**
 * The {time, value} points of a line between two candle indexes from its first finite value on; a
 * candle without a value after that is a point without value, where the line breaks. With
 * `colors` ([up, down]) and `up` (the direction of each candle), each point also gets its colour.
 */
export function linePoints(values, candles, from = 0, to = candles.length, up = null, colors = null) {
  const points = [];
  for (let i = Math.max(0, from); i < Math.min(to, candles.length); i += 1) {
    if (!Number.isFinite(values[i])) {
      if (points.length) pushBreak(points, candles[i].time);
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
