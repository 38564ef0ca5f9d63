// Rectangle zoom: the view a dragged box asks for, and the stack of views it replaced.

export const ZOOM_MIN_SIZE = 8;
export const ZOOM_STACK_LIMIT = 20;

/**
 * The view of the box from (x1, y1) to (x2, y2) in the frame `coords`: {from, to} logical and
 * {low, high} prices; null when the box is under 8 px wide or high or a corner has no time or price.
 */
export function zoomView(coords, x1, y1, x2, y2) {
  if (Math.abs(x2 - x1) < ZOOM_MIN_SIZE || Math.abs(y2 - y1) < ZOOM_MIN_SIZE) return null;
  const times = [coords.time(x1), coords.time(x2)];
  const prices = [coords.price(y1), coords.price(y2)];
  if (![...times, ...prices].every(Number.isFinite)) return null;
  const from = coords.logical(Math.min(x1, x2));
  const to = coords.logical(Math.max(x1, x2));
  return { from, to, low: Math.min(...prices), high: Math.max(...prices) };
}

/** The views replaced by zooms, at most `limit`, the oldest dropped. */
export function createZoomStack(limit = ZOOM_STACK_LIMIT) {
  const views = [];
  return {
    push(view) {
      views.push(view);
      if (views.length > limit) views.shift();
    },
    pop: () => views.pop() ?? null,
    size: () => views.length,
    clear: () => {
      views.length = 0;
    },
  };
}
