// The element of a floating control over the chart: hidden until shown, marked as an overlay so
// chart presses pass it by, and stacked on its layer.

/**
 * A hidden `div` appended to `container` with `className`, `role`, the accessible `label`, the
 * empty data attribute `name` (a dataset key) and the z-index of `layer`.
 */
export function createOverlay(container, { className, role, label, name, layer }) {
  const element = container.ownerDocument.createElement('div');
  element.className = className;
  element.setAttribute('role', role);
  element.setAttribute('aria-label', label);
  element.dataset[name] = '';
  element.dataset.chartOverlay = '';
  element.hidden = true;
  element.style.zIndex = String(layer);
  container.append(element);
  return element;
}

/** The height `element` needs to show all its content without scrolling: its scroll height and its borders. */
export const contentHeight = (element) => element.scrollHeight + element.offsetHeight - element.clientHeight;
