// A redrawn control keeps the keyboard focus: the element focused before a redraw is found again in the new
// markup by its id, or else by what it does (its action and the data that action reads), and focused again
// without scrolling, so a keyboard user picking a chip or ticking a box stays where they were.
const KEYS = ['action', 'changeAction', 'field', 'value', 'slot', 'index', 'tab', 'kind', 'key', 'category', 'mode', 'tradeId', 'profileId', 't', 'date', 'delta', 'tool', 'prop'];
const attribute = (name) => `data-${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;

function selectorOf(element) {
  if (element.id) return `#${CSS.escape(element.id)}`;
  const parts = KEYS.filter((key) => element.dataset?.[key] !== undefined)
    .map((key) => `[${attribute(key)}="${CSS.escape(element.dataset[key])}"]`);
  return parts.length ? `${element.localName}${parts.join('')}` : null;
}

/**
 * `element` while it is on the page, else the control drawn in its place in `root` (found as a redraw finds it),
 * or null: a dialog closed over a screen drawn again meanwhile gives the focus back through it.
 */
export function controlAgain(element, root = document) {
  if (typeof element?.focus !== 'function') return null;
  if (element.isConnected) return element;
  const selector = selectorOf(element);
  return selector ? root.querySelector(selector) : null;
}

/** Runs `draw()` (which replaces what `root` holds) and gives the focus back to the control that had it; answers what `draw` answered. */
export function keepingFocus(root, draw) {
  const active = root.ownerDocument.activeElement;
  const selector = active && active !== root && root.contains(active) ? selectorOf(active) : null;
  const drawn = draw();
  const again = selector ? root.querySelector(selector) : null;
  if (again && again !== root.ownerDocument.activeElement) again.focus({ preventScroll: true });
  return drawn;
}

/**
 * Runs `draw()` and gives each box marked `data-keep-typed` the text typed into it before, with its
 * caret: such a box (a question not yet sent) is held by the page alone, so a redraw of the form around
 * it would otherwise empty it. Answers what `draw` answered.
 */
export function keepingTypedText(root, draw) {
  const typed = [...root.querySelectorAll('[data-keep-typed][id]')]
    .map((box) => ({ id: box.id, value: box.value, start: box.selectionStart, end: box.selectionEnd }));
  const drawn = draw();
  for (const { id, value, start, end } of typed) {
    const box = root.querySelector(`#${CSS.escape(id)}`);
    if (!box || box.value === value) continue;
    box.value = value;
    if (start !== null) box.setSelectionRange(start, end);
  }
  return drawn;
}
