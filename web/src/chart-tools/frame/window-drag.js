// A window that starts centred in its area and can be dragged by its grips. After a drag it may
// leave the area partly (96 pixels of its width and 28 of a grip stay in reach); a pointer cancel
// or a lost window focus during a drag puts it back; a double-click on a grip centres it again.
// It lays itself out again when the window, the visible viewport, full screen or its own size change.
import { listen } from './listen.js';
import { centredIn, keepReachable, maxSizeIn } from './placement.js';

// Presses on these never start a drag: they belong to the control under the pointer.
const NOT_A_GRIP = 'button, input, select, textarea, summary, a, [role="tab"], [contenteditable]';
const OWN_STYLE = ['position', 'left', 'top', 'right', 'bottom', 'margin', 'transform', 'max-width', 'max-height', 'z-index'];

/**
 * Places `element`. `grips()` lists the elements it is dragged by; `area()` the box it lives in and
 * `over()` the box it is centred on (both in the coordinates of its `left` and `top`);
 * `position` is "fixed" or "absolute"; `title` is put on every grip; `onMove(point)` hears every
 * drag's end and every re-centring. Answers {layout, restore, moved, destroy}.
 */
export function attachWindowDrag(element, { grips, area, over = area, position, zIndex, title, onMove = () => {} }) {
  const own = Object.fromEntries(OWN_STYLE.map((name) => [name, element.style.getPropertyValue(name)]));
  const view = element.ownerDocument.defaultView;
  let placed = null; // null: centred
  let drag = null;

  const sizeOf = () => ({ width: element.offsetWidth, height: element.offsetHeight });
  const put = ({ left, top }) => {
    element.style.left = `${Math.round(left)}px`;
    element.style.top = `${Math.round(top)}px`;
  };

  function layout() {
    if (drag) return;
    const box = area();
    const limit = maxSizeIn(box);
    element.style.maxWidth = `${limit.width}px`;
    element.style.maxHeight = `${limit.height}px`;
    const size = sizeOf();
    put(placed ? keepReachable(placed, size, box) : centredIn(size, box, over()));
  }

  const current = () => ({ left: Number.parseFloat(element.style.left) || 0, top: Number.parseFloat(element.style.top) || 0 });
  const gripOf = (target) => grips().find((grip) => grip.contains(target)) ?? null;

  function onDown(event) {
    if (event.button !== 0 || !(event.target instanceof Element) || event.target.closest(NOT_A_GRIP)) return;
    const grip = gripOf(event.target);
    if (!grip) return;
    event.preventDefault();
    drag = { id: event.pointerId, grip, x: event.clientX, y: event.clientY, from: current(), before: placed };
    grip.setPointerCapture?.(event.pointerId);
  }
  function onMoveEvent(event) {
    if (!drag || event.pointerId !== drag.id) return;
    const point = { left: drag.from.left + event.clientX - drag.x, top: drag.from.top + event.clientY - drag.y };
    drag.to = keepReachable(point, sizeOf(), area());
    put(drag.to);
  }
  function end(kept) {
    const d = drag;
    drag = null;
    if (!d) return;
    if (d.grip.hasPointerCapture?.(d.id)) d.grip.releasePointerCapture(d.id);
    if (kept && d.to) {
      placed = d.to;
      onMove({ ...placed });
    } else {
      placed = d.before;
    }
    layout();
  }
  const onUp = (event) => drag && event.pointerId === drag.id && end(true);
  const onCancel = (event) => drag && event.pointerId === drag.id && end(false);
  const onBlur = () => end(false);
  function onDouble(event) {
    if (!(event.target instanceof Element) || event.target.closest(NOT_A_GRIP) || !gripOf(event.target)) return;
    restore();
  }
  function restore() {
    placed = null;
    layout();
    onMove(current());
  }

  element.style.position = position;
  element.style.margin = '0';
  element.style.right = 'auto';
  element.style.bottom = 'auto';
  element.style.transform = 'none';
  if (zIndex !== undefined) element.style.zIndex = String(zIndex);
  for (const grip of grips()) grip.title = title;
  const unlisten = [
    listen(element, {
      pointerdown: onDown, pointermove: onMoveEvent, pointerup: onUp, pointercancel: onCancel, lostpointercapture: onCancel, dblclick: onDouble,
    }),
    listen(view, { blur: onBlur, resize: layout }),
    listen(view.visualViewport, { resize: layout, scroll: layout }),
    listen(element.ownerDocument, { fullscreenchange: layout }),
  ];
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => layout()) : null;
  observer?.observe(element);
  layout();

  return {
    layout,
    restore,
    /** The dragged place, or null while centred. */
    moved: () => (placed ? { ...placed } : null),
    destroy() {
      drag = null;
      observer?.disconnect();
      for (const stop of unlisten) stop();
      for (const [name, value] of Object.entries(own)) {
        if (value) element.style.setProperty(name, value);
        else element.style.removeProperty(name);
      }
    },
  };
}
