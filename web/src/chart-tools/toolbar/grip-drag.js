// A floating bar in the plot, centred `aboveBottom` pixels above the bottom of the price pane until
// dragged by its grip, always `inset` pixels inside the pane. The bar's place follows the pointer;
// a pointer cancel puts back the place it had; a dragged place lasts while the bar lives. Presses,
// wheels and menus on the bar never reach the chart beneath.
import { keepInside } from '../frame/index.js';

/**
 * `bar` in `plot` is dragged by presses on `gripSelector`; `paneHeight()` answers the height of
 * the price pane. Answers `layout()`, which places the bar while it is shown.
 */
export function attachGripDrag(bar, { plot, paneHeight, gripSelector, inset, aboveBottom }) {
  let moved = null;
  let drag = null;

  function layout() {
    if (bar.hidden) return;
    // Measured at the left edge, where the bar may take the plot's whole width before it wraps.
    bar.style.left = '0px';
    const size = { width: bar.offsetWidth, height: bar.offsetHeight };
    const area = { left: 0, top: 0, width: plot.clientWidth, height: paneHeight() };
    const home = { left: (area.width - size.width) / 2, top: area.height - aboveBottom - size.height };
    const place = keepInside(moved ?? home, size, area, inset);
    bar.style.left = `${place.left}px`;
    bar.style.top = `${place.top}px`;
  }
  function setPlace(point) {
    moved = point;
    layout();
  }

  function onDown(event) {
    event.stopPropagation();
    if (!(event.target instanceof Element) || !event.target.closest(gripSelector)) return;
    event.preventDefault();
    drag = { id: event.pointerId, x: event.clientX, y: event.clientY, from: { left: bar.offsetLeft, top: bar.offsetTop }, before: moved };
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
  return layout;
}
