// The text resize handle: a small button 8 px right of and below the text of the one selected
// text drawing. Dragging it scales the text's size; arrow keys change the size by 1 (5 with
// Shift) and commit at once; Escape, a pointer cancel or a lost capture put the drawing back.
import { clampTextSize, resizedTextSize, styleAtSize } from '../engine/index.js';

const GAP = 8;
const INSET = 12;

/**
 * The handle in `plot`. `target()` answers {drawing, bounds (plot pixels), width, height, max (largest size)} of the
 * drawing it serves, or null; `preview(style)` shows a size; `finish(kept)` ends a resize (kept
 * false: the drawing goes back); `hold()` / `release()` the chart's scrolling during a drag.
 */
export function createTextResizer({ plot, scope, target, preview, finish, hold, release }) {
  const handle = document.createElement('button');
  handle.type = 'button';
  handle.className = 'chart-text-resize';
  handle.hidden = true;
  plot.append(handle);
  let drag = null;
  let shown = null;

  function place() {
    if (drag) return;
    const t = target();
    const b = t?.bounds;
    if (!t || b.right < 0 || b.bottom < 0 || b.left > t.width || b.top > t.height) {
      handle.hidden = true;
      shown = null;
      return;
    }
    const x = Math.max(INSET, Math.min(t.width - INSET, b.right + GAP));
    const y = Math.max(INSET, Math.min(t.height - INSET, b.bottom + GAP));
    const word = 'text';
    handle.setAttribute('aria-label', `Resize ${word}`);
    handle.title = `Drag to resize ${word} · arrow keys adjust size · Escape cancels`;
    handle.style.left = `${x}px`;
    handle.style.top = `${y}px`;
    handle.hidden = false;
    shown = { ...t, x, y };
  }

  // The origin of the scaling: the text's top-left for a text, its centre for the others.
  const originOf = (t) => (t.drawing.kind === 'text'
    ? { x: t.bounds.left, y: t.bounds.top }
    : { x: (t.bounds.left + t.bounds.right) / 2, y: (t.bounds.top + t.bounds.bottom) / 2 });

  const end = (kept) => {
    if (!drag) return false;
    drag = null;
    release();
    finish(kept);
    return true;
  };

  scope.listen(handle, 'pointerdown', (event) => {
    if (!shown || (event.pointerType === 'mouse' && event.button !== 0)) return;
    event.preventDefault();
    event.stopPropagation();
    drag = {
      pointerId: event.pointerId, x: event.clientX, y: event.clientY, origin: originOf(shown), at: { x: shown.x, y: shown.y },
      style: shown.drawing.style, initial: shown.drawing.style.fontSize ?? 14, max: shown.max,
    };
    hold();
    handle.setPointerCapture?.(event.pointerId);
  });
  scope.listen(handle, 'pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const size = resizedTextSize({ origin: drag.origin, handle: drag.at, delta: { x: event.clientX - drag.x, y: event.clientY - drag.y }, initial: drag.initial, max: drag.max });
    preview(styleAtSize(drag.style, size));
  });
  scope.listen(handle, 'pointerup', (event) => {
    if (drag && event.pointerId === drag.pointerId) end(true);
  });
  scope.listen(handle, 'pointercancel', () => end(false));
  scope.listen(handle, 'lostpointercapture', () => end(false));
  scope.listen(handle, 'keydown', (event) => {
    const step = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1 }[event.key];
    if (!step || drag || !shown) return;
    event.preventDefault();
    event.stopPropagation();
    const style = shown.drawing.style;
    preview(styleAtSize(style, clampTextSize((style.fontSize ?? 14) + step * (event.shiftKey ? 5 : 1), undefined, shown.max)));
    finish(true);
  });

  return {
    place,
    owns: (element) => element === handle,
    dragging: () => drag !== null,
    /** Ends a running drag and puts the drawing back; answers whether one ran. */
    cancel: () => end(false),
    remove() {
      end(false);
      if (handle.isConnected) handle.remove();
    },
  };
}
