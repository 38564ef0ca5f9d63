// Dragging a floating bar by its grip inside its container: the bar's place follows the pointer;
// a pointer cancel puts back the place it had. Presses, wheels and menus on the bar never reach
// the chart beneath.

/**
 * `bar` is dragged by presses on `gripSelector`; `place()` answers its current dragged place (or
 * null) and `setPlace(point | null)` stores one and lays the bar out.
 */
export function attachGripDrag(bar, { gripSelector, place, setPlace }) {
  let drag = null;
  function onDown(event) {
    event.stopPropagation();
    if (!(event.target instanceof Element) || !event.target.closest(gripSelector)) return;
    event.preventDefault();
    drag = { id: event.pointerId, x: event.clientX, y: event.clientY, from: { left: bar.offsetLeft, top: bar.offsetTop }, before: place() };
    event.target.setPointerCapture?.(event.pointerId);
  }
  function onMove(event) {
    if (drag?.id !== event.pointerId) return;
    setPlace({ left: drag.from.left + event.clientX - drag.x, top: drag.from.top + event.clientY - drag.y });
  }
  function onUp(event) {
    if (drag?.id === event.pointerId) drag = null;
  }
  function onCancel(event) {
    if (drag?.id !== event.pointerId) return;
    const { before } = drag;
    drag = null;
    setPlace(before);
  }
  const stop = (event) => event.stopPropagation();
  bar.addEventListener('pointerdown', onDown);
  bar.addEventListener('pointermove', onMove);
  bar.addEventListener('pointerup', onUp);
  bar.addEventListener('pointercancel', onCancel);
  for (const type of ['wheel', 'contextmenu', 'dblclick']) bar.addEventListener(type, stop);
}
