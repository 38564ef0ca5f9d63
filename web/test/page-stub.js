// A page just large enough for actions that show toasts and modals: what they show is caught in
// `shown` instead (the modal boxes with their class names, the toast texts).
export const shown = { toasts: [], modals: [], dayChips: [] };

const element = () => ({
  children: [],
  appendChild(child) { this.children.push(child); },
  querySelector: () => null, querySelectorAll: () => [], addEventListener() {}, removeEventListener() {},
  setAttribute() {}, focus() {},
});

// The toast stands nowhere and covers nothing, and a frame comes at once.
const toastElement = {
  classList: { add() {}, remove() {}, contains: () => false }, getBoundingClientRect: () => ({ left: 0, top: 0, width: 0, height: 0 }),
  set textContent(t) { shown.toasts.push(t); },
};
globalThis.requestAnimationFrame ??= (callback) => setTimeout(callback, 0);

globalThis.document = {
  getElementById: (id) => (id === 'toast' ? toastElement : null),
  elementFromPoint: () => null,
  activeElement: null,
  createElement: element,
  addEventListener() {},
  removeEventListener() {},
  body: { appendChild: (bg) => shown.modals.push(bg) },
  querySelector: () => null,
  querySelectorAll: (selector) => (selector === '[data-action="pickTradeDay"]' ? shown.dayChips : []),
};

/** The class names of the boxes of the modals shown so far. */
export const modalBoxClasses = () => shown.modals.map((bg) => bg.children[0]?.className);

export function forgetShown() {
  shown.toasts.length = 0;
  shown.modals.length = 0;
}
