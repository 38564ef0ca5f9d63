// A small menu or list box in a container: placed at a trigger (below when there is room) or at a
// point, kept inside the container; the current or first enabled item takes focus; arrows, Home
// and End move, Escape and Tab close; a press outside, a wheel or a window resize closes it.
import { setMarkup } from '../../lib/index.js';
import { atPoint, contentHeight, listKeyIndex, placePopup } from '../frame/index.js';

/**
 * Opens `markup` (its items carry `itemSelector`) in `container` at `at` ({trigger} or {x, y}).
 * `onChoose(item)` hears a click on an enabled item; `onClose(reason)` the closing ("escape",
 * "tab", "outside", "choice"). Options: `zIndex`, `margin`, `maxHeight`, `minHeight`, `role`,
 * `label`. Answers {element, close, handleKey}.
 */
export function openListMenu(container, markup, { at, itemSelector, onChoose, onClose = () => {}, zIndex, margin = 4, maxHeight = 400, minHeight = 0, role = 'listbox', label = '' }) {
  const doc = container.ownerDocument;
  const view = doc.defaultView;
  const element = doc.createElement('div');
  element.className = 'chart-menu';
  element.dataset.chartOverlay = '';
  element.setAttribute('role', role);
  if (label) element.setAttribute('aria-label', label);
  element.style.zIndex = String(zIndex);
  element.style.left = '0px';
  element.style.top = '0px';
  setMarkup(element, markup);
  container.append(element);

  const c = container.getBoundingClientRect();
  const area = { left: 0, top: 0, width: c.width, height: c.height };
  const size = { width: element.offsetWidth, height: contentHeight(element) };
  if (at.trigger) {
    const t = at.trigger.getBoundingClientRect();
    const place = placePopup({ left: t.left - c.left, top: t.top - c.top, width: t.width, height: t.height }, size, area, { margin, maxHeight });
    element.style.left = `${place.left}px`;
    element.style.top = `${place.top}px`;
    element.style.maxHeight = `${place.height}px`;
  } else {
    const height = Math.min(size.height, Math.max(minHeight, maxHeight));
    const place = atPoint(at, { width: size.width, height }, area, margin);
    element.style.left = `${place.left}px`;
    element.style.top = `${place.top}px`;
    element.style.maxHeight = `${Math.max(minHeight, maxHeight)}px`;
  }
  const items = () => [...element.querySelectorAll(itemSelector)].filter((el) => !el.disabled);
  (element.querySelector(`${itemSelector}[aria-selected="true"]`) ?? items()[0])?.focus();
  element.querySelector(`${itemSelector}[aria-selected="true"]`)?.scrollIntoView?.({ block: 'nearest' });

  let open = true;
  function close(reason) {
    if (!open) return;
    open = false;
    element.remove();
    doc.removeEventListener('pointerdown', onOutside, true);
    view.removeEventListener('resize', onResize);
    container.removeEventListener('wheel', onWheel, true);
    onClose(reason);
  }
  function handleKey(event) {
    if (!open) return false;
    if (event.key === 'Escape' || event.key === 'Tab') {
      if (event.key === 'Escape') event.preventDefault();
      close(event.key === 'Escape' ? 'escape' : 'tab');
      return true;
    }
    const list = items();
    const next = listKeyIndex(event.key, list.indexOf(doc.activeElement), list.length);
    if (next < 0) return false;
    list[next].focus();
    event.preventDefault();
    return true;
  }
  const onOutside = (event) => !element.contains(event.target) && !at.trigger?.contains(event.target) && close('outside');
  const onResize = () => close('outside');
  const onWheel = (event) => !element.contains(event.target) && close('outside');
  element.addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest(itemSelector) : null;
    if (!item || item.disabled) return;
    close('choice');
    onChoose(item);
  });
  element.addEventListener('keydown', (event) => {
    if (handleKey(event)) event.stopPropagation();
  });
  for (const type of ['pointerdown', 'wheel', 'contextmenu']) element.addEventListener(type, (event) => event.stopPropagation());
  doc.addEventListener('pointerdown', onOutside, true);
  view.addEventListener('resize', onResize);
  container.addEventListener('wheel', onWheel, true);
  return { element, close, handleKey, isOpen: () => open };
}
