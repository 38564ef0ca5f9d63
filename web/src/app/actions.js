// Events in markup: elements name a registered action in a data attribute, and one delegated
// listener per root runs it. Arguments travel in data attributes (structured ones as attrJson).
//
//   data-action="name"          on click
//   data-change-action="name"   on change (inputs, selects)
//   data-enter-action="name"    on the Enter key
//   data-press-action="name"    on mouse down or touch start (drags)
//
// An action runs as fn(element, event). A name that nobody registered throws: a typo is an error
// in the console and in the tests, never a silent no-op. A click or Enter whose action starts
// asynchronous work holds its control until the work ends (press-guard.js).
import { actions, scopes } from './kernel.js';
import { createPressGuard } from './press-guard.js';

const KINDS = [
  { type: 'click', attribute: 'data-action', guarded: true },
  { type: 'change', attribute: 'data-change-action' },
  { type: 'keydown', attribute: 'data-enter-action', when: (event) => event.key === 'Enter', guarded: true },
  { type: 'mousedown', attribute: 'data-press-action' },
  { type: 'touchstart', attribute: 'data-press-action', options: { passive: false } },
];

/** Registers the actions of a feature: { name: fn(element, event) }. */
export function registerActions(table) {
  for (const [name, fn] of Object.entries(table)) {
    if (typeof fn !== 'function') throw new Error(`the action "${name}" is not a function`);
    actions.register(name, fn);
  }
}

/** Runs the registered action `name`; throws when none is registered. */
export function runAction(name, element, event) {
  return actions.get(name)(element, event);
}

let guard = null;

function dispatch(root, kind, event) {
  if (kind.when && !kind.when(event)) return;
  const target = event.target instanceof Element ? event.target.closest(`[${kind.attribute}]`) : null;
  if (!target || !root.contains(target)) return;
  const name = target.getAttribute(kind.attribute);
  guard ??= createPressGuard();
  const result = kind.guarded ? guard.run(name, target, () => runAction(name, target, event)) : runAction(name, target, event);
  // An Enter whose action took the focus away (it closed its dialog, and the focus went back to the button that
  // opened it) is spent: the key's own press would land on that button and open the dialog again.
  if (kind.type === 'keydown' && document.activeElement !== target) event.preventDefault();
  if (result && typeof result.catch === 'function') {
    result.catch((error) => console.error(`the action "${name}" failed`, error));
  }
}

/** The one delegated listener set of `root`, removed when `signal` aborts. */
export function bindActions(root, { signal }) {
  for (const kind of KINDS) {
    scopes.listen(root, kind.type, (event) => dispatch(root, kind, event), { signal, ...kind.options });
  }
}
