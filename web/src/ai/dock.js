// The strip along the window's bottom edge where the AI's notices live: the job bar and the "Rule
// suggestions ready" notice. The strip spans the whole width on the page's own background, and
// the page is told its height (--bottom-bar-room, which the stylesheets read) so the page ends
// above it: what it holds never lies over a control or a line of the page, however the page is
// scrolled or wide, and a wrapped second row grows the room with it.
import { bindActions } from '../app/index.js';

const DOCK_ID = 'ai-dock';
const ROOM_PROPERTY = '--bottom-bar-room';
const items = new Map();
let watcher = null;

function keepRoom(dock) {
  const root = document.documentElement;
  const room = dock ? `${Math.ceil(dock.getBoundingClientRect().height)}px` : '';
  if (root.style.getPropertyValue(ROOM_PROPERTY) === room) return;
  if (room) root.style.setProperty(ROOM_PROPERTY, room);
  else root.style.removeProperty(ROOM_PROPERTY);
}

function dockElement() {
  let dock = document.getElementById(DOCK_ID);
  if (dock) return dock;
  dock = document.createElement('div');
  dock.id = DOCK_ID;
  dock.className = 'ai-dock';
  document.body.appendChild(dock);
  watcher = new ResizeObserver(() => keepRoom(document.getElementById(DOCK_ID)));
  watcher.observe(dock);
  return dock;
}

/**
 * The dock's element `id` (made on first use with `attributes`), which takes the page's actions
 * itself since it lives beside the page's root. Items keep the order they were first shown in.
 */
export function dockItem(id, attributes = {}) {
  const known = items.get(id);
  if (known?.element.isConnected) return known.element;
  const element = document.createElement(attributes.tag ?? 'div');
  element.id = id;
  element.className = 'ai-dock-item';
  for (const [name, value] of Object.entries(attributes)) if (name !== 'tag') element.setAttribute(name, value);
  const actions = new AbortController();
  bindActions(element, { signal: actions.signal });
  items.set(id, { element, actions });
  const dock = dockElement();
  dock.appendChild(element);
  keepRoom(dock);
  return element;
}

/** Measures the dock again after an item's content changed. */
export const dockChanged = () => keepRoom(document.getElementById(DOCK_ID));

/** Removes item `id`; the last one takes the dock, and the page's room, with it. */
export function removeDockItem(id) {
  const known = items.get(id);
  if (!known) return;
  items.delete(id);
  known.actions.abort();
  known.element.remove();
  if (items.size) {
    dockChanged();
    return;
  }
  watcher?.disconnect();
  watcher = null;
  document.getElementById(DOCK_ID)?.remove();
  keepRoom(null);
}
