// The frame of every chart tool window: a heading with the title and a close button, an optional
// tab strip, the body, a status line and a footer. The heading and the tab strip are the grips
// the window is dragged by (data-frame-grip). Controls carry the caller's data-action names.
import { html } from '../../lib/index.js';

/**
 * `title`; `kind` names the window in data-frame-window; `tabs` [{id, label}] with `tab` the
 * current one and `tabAction` the action of a tab button (data-tab carries the id); `body` and
 * `footer` are markup; `closeAction` the close button's action (without one the
 * caller handles clicks on [data-frame-close]); `status` one line of text.
 */
export function windowFrameMarkup({ title, kind, tabs = [], tab = null, tabAction = '', body, footer = '', closeAction, status = '' }) {
  return html`<section class="chart-frame" role="dialog" aria-label="${title}" data-frame-window="${kind}">
<header class="chart-frame-head" data-frame-grip><strong class="chart-frame-title">${title}</strong>
<button type="button" class="chart-rail-button chart-frame-close" data-frame-close ${closeAction ? html`data-action="${closeAction}"` : ''} title="Close" aria-label="Close"><i class="ti ti-x"></i></button></header>
${tabs.length ? html`<div class="chart-frame-tabs" role="tablist" data-frame-grip>${tabs.map((t) => html`<button type="button" role="tab" class="btn btn-sm${t.id === tab ? ' active' : ''}" aria-selected="${t.id === tab ? 'true' : 'false'}" tabindex="${t.id === tab ? '0' : '-1'}" data-action="${tabAction}" data-tab="${t.id}">${t.label}</button>`)}</div>` : ''}
<div class="chart-frame-body" ${tabs.length ? html`role="tabpanel"` : ''}>${body}</div>
<p class="warn chart-frame-status" role="status" data-frame-status>${status}</p>
${footer ? html`<footer class="chart-frame-foot">${footer}</footer>` : ''}
</section>`;
}

/** The grips of a window made from windowFrameMarkup. */
export const frameGrips = (element) => [...element.querySelectorAll('[data-frame-grip]')];

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Keeps Tab and Shift+Tab inside `container`; answers whether the key was handled. */
export function keepTabInside(container, event) {
  if (event.key !== 'Tab') return false;
  const items = [...container.querySelectorAll(FOCUSABLE)].filter((el) => !el.hidden && el.getClientRects().length);
  if (!items.length) return false;
  const at = items.indexOf(container.ownerDocument.activeElement);
  const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at + 1) % items.length;
  items[next].focus();
  event.preventDefault();
  return true;
}

/** Moves focus among `items` by arrow keys (`step` per row for up and down), Home and End; answers the new index or -1. */
export function listKeyIndex(key, at, count, { step = 1, across = false } = {}) {
  if (!count) return -1;
  const moves = {
    ArrowDown: at + step, ArrowUp: at - step, Home: 0, End: count - 1,
    ...(across ? { ArrowRight: at + 1, ArrowLeft: at - 1 } : {}),
  };
  if (!(key in moves)) return -1;
  return Math.max(0, Math.min(count - 1, moves[key]));
}
