// The text resize handle's arithmetic: a drag scales a text's size by how far the handle moved
// along the line from the text's origin to the handle.

export const TEXT_SIZE_LIMITS = Object.freeze({ min: 8, max: 48, initial: 14 });

/** `size` rounded and kept within `min`…`max`. */
export const clampTextSize = (size, min = TEXT_SIZE_LIMITS.min, max = TEXT_SIZE_LIMITS.max) => Math.max(min, Math.min(max, Math.round(size)));

/**
 * The size after moving the handle at `handle` by `delta` ({x, y}), the text's origin at
 * `origin`: `initial` × the projection of (handle + delta − origin) on (handle − origin) over that
 * line's squared length (1 when it is under 1 px), rounded and kept within `min`…`max`.
 */
export function resizedTextSize({ origin, handle, delta, initial, min = TEXT_SIZE_LIMITS.min, max = TEXT_SIZE_LIMITS.max }) {
  const ax = handle.x - origin.x;
  const ay = handle.y - origin.y;
  const length2 = ax * ax + ay * ay;
  const ratio = length2 < 1 ? 1 : ((ax + delta.x) * ax + (ay + delta.y) * ay) / length2;
  return clampTextSize(initial * ratio, min, max);
}

/** The style of a text drawing at `size`: a word-wrapped text scales its wrap width too (at least 100). */
export function styleAtSize(style, size) {
  const initial = style.fontSize ?? TEXT_SIZE_LIMITS.initial;
  const next = { ...style, fontSize: size };
  if (Number.isFinite(style.wordWrapWidth)) next.wordWrapWidth = Math.max(100, Math.round(style.wordWrapWidth * (size / initial)));
  return next;
}
