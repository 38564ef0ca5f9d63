// Where the tour's spotlight hole and card go, from the element's rectangle and the window size.

export const SPOTLIGHT_PADDING = 6;
export const TOUR_CARD_SIZE = { width: 300, height: 180 };
const EDGE = 16;
const GAP_BELOW = 16;
const GAP_ABOVE = 10;
const CENTRED_RISE = 80;

/** The hole cut around the element: its rectangle enlarged by 6 pixels on every side. */
export const spotlightHole = (rect) => ({
  top: rect.top - SPOTLIGHT_PADDING,
  left: rect.left - SPOTLIGHT_PADDING,
  width: rect.width + 2 * SPOTLIGHT_PADDING,
  height: rect.height + 2 * SPOTLIGHT_PADDING,
});

/**
 * The card's top-left corner. Without an element it sits about the middle of the window. With one
 * it goes 16 pixels below the element, aligned with its left edge; when it would run past the
 * bottom it goes above the element instead (never higher than 16 pixels from the top), and when it
 * would run past the right edge it keeps 16 pixels plus its width from that edge (never left of 16).
 * `card` is the card's measured size; the card never runs past the window.
 */
export function placeTourCard(rect, viewport, card = TOUR_CARD_SIZE) {
  // Whatever the rule says, the whole card stays in the window (a window too small for it shows its top).
  const inside = ({ top, left }) => ({
    top: Math.max(EDGE, Math.min(top, viewport.height - card.height)),
    left: Math.max(EDGE, Math.min(left, viewport.width - card.width - EDGE)),
  });
  if (!rect) {
    return inside({ top: viewport.height / 2 - CENTRED_RISE, left: viewport.width / 2 - card.width / 2 });
  }
  let top = rect.bottom + GAP_BELOW;
  if (top + card.height > viewport.height) top = rect.top - card.height - GAP_ABOVE;
  return inside({ top, left: rect.left });
}
