// The surface's keys while it is keyboard-active: Escape, undo and redo, Delete, and Enter ending
// an open path. Keys typed into a text field stay the field's, except Escape and the keys that
// cancel a text resize under way.

const isTextTarget = (target) => target instanceof Element
  && (target.closest('input, textarea, select') !== null || target.closest('[contenteditable=""], [contenteditable="true"]') !== null);

/**
 * Routes `event` to `h` = {escape(), undo(), redo(), remove(), resizing(), cancelResize(),
 * open(), finishOpen()}; answers whether the key was handled.
 */
export function routeKey(event, h) {
  const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
  const { key } = event;
  if (key === 'Escape') return h.escape();
  if (h.resizing() && (key === 'Delete' || key === 'Backspace' || (mod && /^[zZyY]$/.test(key)))) return h.cancelResize();
  if (isTextTarget(event.target)) return false;
  if (mod && (key === 'z' || key === 'Z') && !event.shiftKey) return h.undo() || true;
  if (mod && (key === 'y' || key === 'Y' || ((key === 'z' || key === 'Z') && event.shiftKey))) return h.redo() || true;
  if (key === 'Delete' || key === 'Backspace') return h.remove();
  if (key === 'Enter' && h.open()) {
    h.finishOpen();
    return true;
  }
  return false;
}
