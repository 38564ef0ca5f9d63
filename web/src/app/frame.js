// The page frame shared by every screen: the top bar with its slots, the tabs, the one toast and
// the one modal, and small helpers screens use (result pill, text-area growth, reveal).
import { RK, controlAgain, html, replaceWithMarkup, revealSteps, setMarkup, trustedHtml } from '../lib/index.js';
import { bindActions } from './actions.js';
import { holdModalFocus } from './modal-focus.js';
import { APP_VERSION, BRAND_LOGO_URI } from './brand.js';
import { bus, quietToasts, scopes, slots, store, tabs } from './kernel.js';

/**
 * Adds a tab under the top bar: { view, label, icon, order, alsoFor?: [view ids it stays marked
 * for] }. Tabs show in their order; the first is the home view.
 */
export function registerTab(tab) {
  tabs.register(tab.view, { order: 0, alsoFor: [], ...tab });
}

const tabList = () => tabs.entries().map(([, tab]) => tab).sort((a, b) => a.order - b.order);

/** The view the page starts on and returns to from a full-window view: the first tab's. */
export const homeView = () => tabList()[0]?.view ?? 'home';

/** What a tab shows while this build has no screen for it: its name and a short note, never a blank page. */
export function emptyViewMarkup(id) {
  const tab = tabs.find(id);
  return html`<div class="empty-view"><i class="ti ${tab?.icon ?? 'ti-layout'}" aria-hidden="true"></i>
    <h2>${tab?.label ?? 'Nothing to show'}</h2><p>This screen is not part of this version yet.</p></div>`;
}

/**
 * Adds markup to a place of the frame (`topbar:left`, `topbar:center`, `topbar:right`,
 * `topbar:end`) or to a place a feature draws itself. entry: { order, render(...args) → html,
 * active?() } (`slotActive` asks whether an entry of a place is active).
 */
export function registerSlot(slot, name, entry) {
  slots.register(`${slot}/${name}`, { slot, order: 0, ...entry });
}

const slotEntries = (slot) =>
  slots.entries().map(([, entry]) => entry).filter((entry) => entry.slot === slot).sort((a, b) => a.order - b.order);
/** The markup of a slot's entries in their order, each given `args` (the settings page draws `settings:card` with it). */
export const slotMarkup = (slot, ...args) => slotEntries(slot).map((entry) => entry.render(...args));

/** Whether an entry of the slot says it is active. */
export const slotActive = (slot) => slotEntries(slot).some((entry) => entry.active?.());

function topBar() {
  return html`<div class="brand">
  <div class="brand-left">${slotMarkup('topbar:left')}</div>
  <div class="brand-center">
    <div class="brand-name"><img class="brand-logo" src="${BRAND_LOGO_URI}" alt="Quillmark Trading Journal">Quillmark Trading Journal <small class="brand-ver">v${APP_VERSION}</small></div>
    ${slotMarkup('topbar:center')}
  </div>
  <div class="brand-right">${slotMarkup('topbar:right')}${slotMarkup('topbar:end')}</div>
</div>`;
}

const tabIsActive = (tabView, view) => tabView === view || Boolean(tabs.find(tabView)?.alsoFor.includes(view));

function tabBar() {
  const { view } = store.get('app');
  const buttons = tabList().map((t) => html`<button class="tab${tabIsActive(t.view, view) ? ' active' : ''}" data-view="${t.view}"
    data-action="switchView"><i class="ti ${t.icon}"></i> ${t.label}</button>`);
  return html`<div class="tabs">${buttons}</div>`;
}

/** Gives the keyboard to the tab of the view shown, when the screen that had it is gone; answers whether it took it. */
export function focusCurrentTab() {
  const tab = document.querySelector('#root > .tabs .tab.active');
  tab?.focus();
  return Boolean(tab) && document.activeElement === tab;
}

/** Marks the tab of the current view. */
export function updateTabBarActive() {
  const { view } = store.get('app');
  for (const tab of document.querySelectorAll('.tabs .tab')) tab.classList.toggle('active', tabIsActive(tab.dataset.view, view));
}

let drawnTopBar = '';

/** Rebuilds the top bar in place when what it shows changed, keeping the tabs and the view. */
function refreshTopBar() {
  const bar = document.querySelector('#root > .brand');
  const markup = topBar();
  if (!bar || String(markup) === drawnTopBar) return;
  drawnTopBar = String(markup);
  // The control the keyboard was on (a theme switch just pressed) is drawn again: the focus stays on it.
  const held = bar.contains(document.activeElement) ? document.activeElement : null;
  replaceWithMarkup(bar, markup);
  if (held) controlAgain(held)?.focus();
}

let topBarDue = false;

/**
 * Refreshes the top bar once after the writes of this turn: a replay step or a keystroke writes
 * several slices, and each write would build the bar's markup again to compare it.
 */
export function refreshTopBarSoon() {
  if (topBarDue) return;
  topBarDue = true;
  queueMicrotask(() => {
    topBarDue = false;
    refreshTopBar();
  });
}

/** Builds the top bar, the tabs and an empty #view-content in `root`; answers #view-content. */
export function buildFrame(root) {
  const bar = topBar();
  drawnTopBar = String(bar);
  setMarkup(root, html`${bar}${tabBar()}<div id="view-content"></div>`);
  return root.querySelector('#view-content');
}

let toastTimer = null;

const CONTROL = 'input:not([type="hidden"]), textarea, select, button, a[href], [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

// The boxes of the controls inside the window whose box meets the column from `left` to `right`, where the toast
// stands wherever it goes: the only ones it can cover. Only boxes are read here; see isSeen.
function controlBoxesInColumn(left, right) {
  const boxes = [];
  for (const control of document.querySelectorAll(CONTROL)) {
    const r = control.getBoundingClientRect();
    if (!r.width || !r.height || r.bottom <= 0 || r.top >= innerHeight || r.right <= left || r.left >= right) continue;
    boxes.push({ control, r });
  }
  return boxes;
}

// Whether the trader sees a control: topmost at its middle (not under a dialog's backdrop). The toast takes no
// pointer, so it never hides one from this look.
function isSeen({ control, r }) {
  const x = Math.min(Math.max((r.left + r.right) / 2, 0), innerWidth - 1);
  const y = Math.min(Math.max((r.top + r.bottom) / 2, 0), innerHeight - 1);
  const hit = document.elementFromPoint(x, y);
  return Boolean(hit && control.contains(hit));
}

const TOAST_MARGIN = 12;
const TOAST_STEP = 4;

// Where the toast goes: at the bottom unless it would cover a control there (a box it would hide is one the
// trader may be about to use: the follow-up box under a review that just arrived, the chat's question box);
// else the highest place, from the top of the window down, that covers none (the top bar and the tabs are
// controls too). Where every place covers one, the bottom or the top, whichever covers fewer and not the
// focused one. Only the controls a place would cover are asked whether they are seen, each once.
function placeToast(el) {
  el.classList.remove('toast-top');
  const bottom = el.getBoundingClientRect();
  const boxes = controlBoxesInColumn(bottom.left, bottom.right);
  const seen = new Map();
  const isSeenOnce = (box) => {
    if (!seen.has(box)) seen.set(box, isSeen(box));
    return seen.get(box);
  };
  const coveredAt = (top) => boxes.filter((box) => top < box.r.bottom && box.r.top < top + bottom.height && isSeenOnce(box))
    .map(({ control }) => control);
  const below = coveredAt(bottom.top);
  if (!below.length) return;
  const moveTo = (top) => {
    el.style.setProperty('--toast-top', `${Math.round(top)}px`);
    el.classList.add('toast-top');
  };
  for (let top = TOAST_MARGIN; top + bottom.height <= innerHeight - TOAST_MARGIN; top += TOAST_STEP) {
    if (!coveredAt(top).length) {
      moveTo(top);
      return;
    }
  }
  const above = coveredAt(TOAST_MARGIN);
  const focused = document.activeElement;
  if (!above.includes(focused) && (below.includes(focused) || above.length <= below.length)) moveTo(TOAST_MARGIN);
}

/**
 * Shows one message for 2.5 s, placed where it covers no control when it can (see placeToast); a text a feature
 * asked to keep quiet (shown in place) never shows.
 */
export function toast(message) {
  if (quietToasts.entries().some(([, isQuiet]) => isQuiet(message))) return;
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = String(message ?? '');
  el.classList.add('show');
  placeToast(el);
  // What announced itself may draw what it told of just after (once the answer is on screen): the place is
  // checked again over the next two frames.
  const placeAgain = (frames) => requestAnimationFrame(() => {
    if (!el.classList.contains('show')) return;
    placeToast(el);
    if (frames > 1) placeAgain(frames - 1);
  });
  placeAgain(2);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 2500);
}

let modalScope = null;
let restoreFocus = null;

/**
 * Opens the one modal with the given markup (built with `html`); `wide` is true for the wide box
 * or a class name of its own. Its actions run through its own delegated listener. The bus carries
 * `modal:opened` (the box) and `modal:closed` to whoever guards something while a modal shows.
 */
export function showModal(markup, wide) {
  closeModal();
  const bg = document.createElement('div');
  bg.id = 'modal';
  bg.className = 'modal-bg';
  const box = document.createElement('div');
  box.className = `modal-box${wide === true ? ' modal-wide' : typeof wide === 'string' && wide ? ` ${wide}` : ''}`;
  setMarkup(box, html`${markup}`);
  bg.appendChild(box);
  modalScope = new AbortController();
  bindActions(bg, { signal: modalScope.signal });
  scopes.listen(bg, 'click', (event) => {
    if (event.target === bg) closeModal();
  }, { signal: modalScope.signal });
  document.body.appendChild(bg);
  restoreFocus = holdModalFocus(box, { listen: scopes.listen, signal: modalScope.signal, close: closeModal });
  bus.emit('modal:opened', box);
  return bg;
}

/** Closes the modal and then runs its _onClose once. */
export function closeModal() {
  const modal = document.getElementById('modal');
  modalScope?.abort();
  modalScope = null;
  if (modal) {
    const onClose = modal._onClose;
    modal._onClose = null;
    modal.remove();
    if (typeof onClose === 'function') onClose();
  }
  const restore = restoreFocus;
  restoreFocus = null;
  // A modal that opened another one in its place leaves the focus with the new one.
  if (!document.getElementById('modal')) restore?.();
  bus.emit('modal:closed');
}

/** The result pill. */
export function pillH(result) {
  const key = RK[result] || 'review';
  return html`<span class="pill p-${key}">${result || '—'}</span>`;
}

/** Fits a text area to its content. */
export function autoGrow(el) {
  if (!el) return;
  el.style.height = 'auto';
  el.style.height = `${el.scrollHeight + 2}px`;
}

export function autoGrowAll() {
  document.querySelectorAll('.autogrow').forEach(autoGrow);
}

/**
 * Reveals an answer that has already arrived in word chunks, then puts the exact markup in place.
 * `markup` is html-built (SafeHtml) or the output of `fmt`. Each step adds the elements completed since
 * the last one and redraws only the element still being typed, so a step's cost does not grow with
 * the length of the answer.
 */
export function typewriterReveal(el, markup, onDone) {
  const steps = revealSteps(String(markup));
  const done = () => {
    if (typeof onDone === 'function') onDone();
  };
  if (!el) {
    done();
    return;
  }
  // The element being typed, in a wrapper that takes no box of its own.
  const typing = document.createElement('div');
  typing.style.display = 'contents';
  el.replaceChildren(typing);
  let settled = 0;
  let i = 0;
  const step = () => {
    if (!el.isConnected) {
      done();
      return;
    }
    if (i >= steps.length) {
      setMarkup(el, trustedHtml(markup));
      done();
      return;
    }
    // Each step's markup is a prefix of the trusted markup, cut between tags.
    const { markup: shown, settled: whole, delay } = steps[i];
    if (whole > settled) {
      const place = document.createElement('span');
      typing.before(place);
      replaceWithMarkup(place, trustedHtml(shown.slice(settled, whole)));
      settled = whole;
    }
    setMarkup(typing, trustedHtml(shown.slice(settled)));
    i += 1;
    if (i < steps.length) {
      setTimeout(step, delay);
      return;
    }
    // The last step's markup is the whole answer, in whole elements: the wrapper leaves, nothing is parsed again.
    typing.replaceWith(...typing.childNodes);
    done();
  };
  step();
}
