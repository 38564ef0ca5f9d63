// Where floating controls go: boxes are {left, top, width, height} in one coordinate space.
// A window starts centred in its area and is kept a margin inside it; once dragged it may leave
// the area partly, but enough of it stays in reach to drag it back. Menus open below their
// trigger when there is room, else above.

export const WINDOW_MARGIN = 8;
export const KEEP_WIDTH = 96;
export const KEEP_GRIP = 28;

/**
 * The stacking of the floating layers, lowest first: what a later entry names always covers what
 * an earlier one names.
 */
export const LAYER = Object.freeze({
  indicatorRows: 10,
  textResize: 20,
  favourites: 30,
  quickToolbar: 40,
  toolMenu: 40,
  settingsWindow: 50,
  textEditor: 60,
  contextMenu: 70,
  confirmation: 80,
  sizeMenu: 80,
  palette: 90,
});

const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

/** The common part of two boxes (a box of zero size when they do not meet). */
export function intersect(a, b) {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  const right = Math.min(a.left + a.width, b.left + b.width);
  const bottom = Math.min(a.top + a.height, b.top + b.height);
  return { left, top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

/** The largest size a window may take in `area`: the area less its margins. */
export const maxSizeIn = (area, margin = WINDOW_MARGIN) => ({
  width: Math.max(0, area.width - 2 * margin),
  height: Math.max(0, area.height - 2 * margin),
});

/** The top-left of a box of `size` kept `margin` inside `area` (pinned to the top-left margin when it cannot fit). */
export function keepInside(point, size, area, margin = WINDOW_MARGIN) {
  return {
    left: Math.max(area.left + margin, Math.min(point.left, area.left + area.width - margin - size.width)),
    top: Math.max(area.top + margin, Math.min(point.top, area.top + area.height - margin - size.height)),
  };
}

/** The top-left of a box of `size` centred on the middle of `over` (default the area), kept inside `area`. */
export function centredIn(size, area, over = area, margin = WINDOW_MARGIN) {
  const point = { left: over.left + (over.width - size.width) / 2, top: over.top + (over.height - size.height) / 2 };
  return keepInside(point, size, area, margin);
}

/**
 * A dragged window's top-left: `keepWidth` pixels of its width and `keepGrip` pixels of its grip
 * (at the top of the window) stay inside `area`.
 */
export function keepReachable(point, size, area, { keepWidth = KEEP_WIDTH, keepGrip = KEEP_GRIP } = {}) {
  const reach = Math.min(keepWidth, size.width);
  return {
    left: clamp(point.left, area.left + reach - size.width, area.left + area.width - reach),
    top: clamp(point.top, area.top, area.top + area.height - Math.min(keepGrip, size.height)),
  };
}

/**
 * A popup of `size` under (or over) the `trigger` box inside `area`: below when `minBelow` pixels
 * are free there or there is more room below than above; `gap` pixels from the trigger, `margin`
 * inside the area, never taller than `maxHeight` or the room on its side. Answers {left, top, height, below}.
 */
export function placePopup(trigger, size, area, { gap = 4, margin = 4, minBelow = 100, maxHeight = Infinity } = {}) {
  const roomBelow = area.top + area.height - margin - (trigger.top + trigger.height + gap);
  const roomAbove = trigger.top - gap - (area.top + margin);
  const below = roomBelow >= minBelow || roomBelow >= roomAbove;
  const height = Math.max(0, Math.min(size.height, maxHeight, below ? roomBelow : roomAbove));
  const top = below ? trigger.top + trigger.height + gap : trigger.top - gap - height;
  const left = clamp(trigger.left, area.left + margin, area.left + area.width - margin - size.width);
  return { left: Math.max(area.left + margin, left), top, height, below };
}

/** A box of `size` at `point` (a pointer) kept `margin` inside `area`. */
export const atPoint = (point, size, area, margin) => keepInside({ left: point.x, top: point.y }, size, area, margin);
