// Keeps the keyboard with the open modal: focus moves into it, Tab and Shift+Tab go round its own
// controls, Escape closes it, and focus goes back where it was once it closed.
import { controlAgain } from '../lib/index.js';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), '
  + 'textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), details > summary:first-of-type';

// Inside a closed <details> only its summary can take the focus: the rest may still have boxes
// (the engine hides them without removing their layout), yet focus() leaves them alone, and a Tab
// sent there would stay on the dialog.
function shownInDetails(el) {
  for (let closed = el.closest('details:not([open])'); closed; closed = closed.parentElement?.closest('details:not([open])') ?? null) {
    const summary = closed.querySelector(':scope > summary');
    if (!summary?.contains(el)) return false;
  }
  return true;
}

// A radio group is one stop, as the browser's own Tab order has it: its checked button, or its first.
function oneStopPerRadioGroup(list) {
  const groups = new Map();
  for (const el of list) {
    if (el.type !== 'radio' || !el.name) continue;
    if (!groups.has(el.name) || el.checked) groups.set(el.name, el);
  }
  return list.filter((el) => el.type !== 'radio' || !el.name || groups.get(el.name) === el);
}

// A control taken out of the Tab order (tabindex -1: a list moved through by arrows) is no stop either.
const focusables = (box) => oneStopPerRadioGroup([...box.querySelectorAll(FOCUSABLE)]
  .filter((el) => el.getAttribute('tabindex') !== '-1' && el.getClientRects().length > 0 && shownInDetails(el)));

// The index in `list` of the stop a Tab (Shift+Tab: `back`) goes to from `from`: round the list, and from a control
// out of the Tab order (a list's result moved to by arrows) to the stop after (or before) it in the dialog.
function nextStop(list, scope, from, back) {
  const at = list.indexOf(from);
  if (at !== -1) return (at + (back ? -1 : 1) + list.length) % list.length;
  if (!from || !scope.contains(from)) return back ? list.length - 1 : 0;
  if (back) {
    const before = list.findLastIndex((el) => from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING);
    return before === -1 ? list.length - 1 : before;
  }
  const after = list.findIndex((el) => from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  return after === -1 ? 0 : after;
}

// A question asked in place inside the dialog (role alertdialog) holds the keyboard until it is answered.
const keyboardScope = (box) => box.querySelector('[role="alertdialog"]') ?? box;

// A dialog opened over this one (a question asked from a full-window overlay) has the keyboard while it
// holds the focus: its own Tab and Escape handling serve it, not the one beneath.
const heldByDialogAbove = (box) => {
  const active = document.activeElement;
  return Boolean(active && !box.contains(active) && active.closest('[aria-modal="true"]'));
};

/**
 * Holds focus in `box` (inside the modal's backdrop, or a full-window overlay) until `signal` aborts;
 * `close()` closes it. Answers the function that returns focus to what had it before.
 */
export function holdModalFocus(box, { listen, signal, close }) {
  const before = document.activeElement;
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.tabIndex = -1;
  const title = box.querySelector('h1, h2, h3');
  if (title) {
    title.id ||= 'modal-title';
    box.setAttribute('aria-labelledby', title.id);
  }
  // Escape is heard last, so a dialog with its own meaning for it (a picker going back to its
  // search, a draft asking before it is dropped) handles it first and marks it handled.
  listen(document, 'keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || heldByDialogAbove(box)) return;
    event.preventDefault();
    close();
  }, { signal });
  // Every Tab is moved here, not only at the ends: WebKitGTK's own order skips some controls (colour
  // fields) and would take the keyboard past them.
  listen(document, 'keydown', (event) => {
    if (event.key !== 'Tab' || event.defaultPrevented || heldByDialogAbove(box)) return;
    const scope = keyboardScope(box);
    const list = focusables(scope);
    event.preventDefault();
    if (!list.length) {
      scope.focus();
      return;
    }
    list[nextStop(list, scope, document.activeElement, event.shiftKey)].focus();
  }, { signal, capture: true });
  // A field takes the focus; a question without one focuses the box, so Enter picks no answer by itself.
  (focusables(box).find((el) => el.matches('input:not([type="checkbox"]):not([type="radio"]), textarea, select')) ?? box).focus();
  // The control that opened the dialog may have been drawn again meanwhile (a count on its label changed, the
  // list it stands in followed a rename): the focus then goes to the control that took its place.
  return () => controlAgain(before)?.focus();
}
