// The view router: one view mounted at a time, each mount with its own AbortController that is
// aborted on every switch. Frame views fill #view-content under the top bar and tabs; full views
// (the profile selector, the onboarding) take the whole of #app. A view nobody registered shows
// its tab's name and a short note.
import { setMarkup } from '../lib/index.js';
import { buildFrame, emptyViewMarkup, homeView, refreshTopBarSoon, updateTabBarActive } from './frame.js';
import { bindActions } from './actions.js';
import { bus, scopes, store, views } from './kernel.js';

/**
 * Registers a view: { id, mount(root, context) → unmount?, layout: 'frame' (default) | 'full' }.
 * context: { signal, listen, timeout, interval, observer, subscribe, on }, every one tied to the
 * mount: what it starts ends when the view goes.
 */
export function registerView(view) {
  if (typeof view?.mount !== 'function') throw new Error(`the view "${view?.id}" has no mount`);
  views.register(view.id, { layout: 'frame', ...view });
}

let mounted = null; // { id, controller, unmount }
let frame = null; // { controller, content } while the frame is on show

function mountContext(signal) {
  return {
    signal,
    listen: (target, type, fn, options = {}) => scopes.listen(target, type, fn, { ...options, signal }),
    timeout: (fn, ms) => scopes.timeout(fn, ms, { signal }),
    interval: (fn, ms) => scopes.interval(fn, ms, { signal }),
    observer: (created) => scopes.observer(created, { signal }),
    subscribe: (fn, options = {}) => store.subscribe(fn, { ...options, signal }),
    on: (name, fn) => bus.on(name, fn, { signal }),
  };
}

function unmountCurrent() {
  if (!mounted) return;
  const { id, controller, unmount } = mounted;
  mounted = null;
  controller.abort();
  try {
    if (typeof unmount === 'function') unmount();
  } catch (error) {
    console.error(`the view "${id}" failed to unmount`, error);
  }
}

function dropFrame() {
  frame?.controller.abort();
  frame = null;
}

// The frame re-renders its top bar from the store; the tabs follow the view.
function showFrame(app) {
  dropFrame();
  const controller = new AbortController();
  const { signal } = controller;
  let root = app.querySelector(':scope > #root');
  if (!root) {
    app.replaceChildren();
    root = Object.assign(document.createElement('div'), { id: 'root' });
    app.append(root);
  }
  const content = buildFrame(root);
  store.subscribe(refreshTopBarSoon, { signal });
  frame = { controller, content };
  return content;
}

function mountView(id) {
  unmountCurrent();
  const app = document.getElementById('app');
  if (!app) return;
  const view = views.find(id);
  const controller = new AbortController();
  let target;
  if (view?.layout === 'full') {
    dropFrame();
    app.replaceChildren();
    target = app;
  } else {
    target = frame?.content?.isConnected ? frame.content : showFrame(app);
    target.replaceChildren();
    updateTabBarActive();
  }
  // The view shown, for a stylesheet that lays the page out per view (a selector looking into the view's markup
  // would be checked again on every change inside it).
  app.dataset.view = id;
  if (!view) setMarkup(target, emptyViewMarkup(id));
  const unmount = view ? view.mount(target, mountContext(controller.signal)) : null;
  mounted = { id, controller, unmount };
}

/** Shows a view: unmounts the current one (also when it is the same) and mounts it afresh. */
export function navigate(id) {
  store.update('app', { view: id });
  mountView(id);
}

/** Rebuilds the frame (top bar, tabs) and mounts the current view again. */
export function render() {
  const { view } = store.get('app');
  dropFrame();
  navigate(!view || views.find(view)?.layout === 'full' ? homeView() : view);
}

/** The id of the mounted view, or null before the first. */
export const mountedView = () => mounted?.id ?? null;

/** The page's delegated listeners on #app: the frame's and the views' actions. */
export function bindAppActions(signal) {
  const app = document.getElementById('app');
  if (app) bindActions(app, { signal });
}
