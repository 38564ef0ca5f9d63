// The limit-order draft of a position drawing in reference mode: the order's figures computed
// from the drawing, shown in a dialog; "Save draft" appends it to the drafts in web storage. It
// never reaches a broker.
import { html, setMarkup } from '../../lib/index.js';
import { POSITION_DIRECTION, positionQuantity } from '../engine/index.js';
import { attachFloatingWindow, keepTabInside, LAYER, windowFrameMarkup } from '../frame/index.js';

export const DRAFTS_KEY = 'quillmark.newTradeOrderDrafts.v1';
export const LIMIT_TEXTS = {
  title: 'Create limit order',
  note: 'Review this planned limit order. Saving creates a local draft; it does not submit a broker order.',
  saved: 'Limit order draft saved locally.',
  failed: 'Could not save the order draft.',
};
const FALLBACK_TICKS = 100;
const positive = (value, fallback) => (Number.isFinite(value) && value > 0 ? value : fallback);

/** The draft's figures from a position drawing: {side, symbol, entry, stop, target, quantity}. */
export function limitOrderFigures(drawing, { symbol, tick }) {
  const direction = POSITION_DIRECTION[drawing.kind] ?? 1;
  const style = drawing.style ?? {};
  const entry = drawing.points[0].price;
  const second = drawing.points[1]?.price;
  const fallback = Number.isFinite(second) && second !== entry ? Math.abs(second - entry) : FALLBACK_TICKS * tick;
  const stopDistance = positive(style.stopLevel, fallback);
  return {
    side: direction > 0 ? 'Buy' : 'Sell', symbol, entry,
    stop: entry - direction * stopDistance,
    target: entry + direction * positive(style.profitLevel, fallback),
    quantity: positionQuantity(style, entry, stopDistance),
  };
}

/** Appends a draft to the stored list; answers null or the failure text. */
export function saveLimitDraft(storage, figures, { id = crypto.randomUUID(), now = new Date() } = {}) {
  try {
    const list = JSON.parse(storage.getItem(DRAFTS_KEY) ?? '[]');
    if (!Array.isArray(list)) return LIMIT_TEXTS.failed;
    list.push({ type: 'limit', ...figures, id, createdAt: now.toISOString() });
    storage.setItem(DRAFTS_KEY, JSON.stringify(list));
    return null;
  } catch {
    return LIMIT_TEXTS.failed;
  }
}

/**
 * Opens the dialog in `container` for `drawing`. `format(price)`; `storage` the web storage;
 * `message(text)`; `onClose()` when it goes (refocus the surface).
 */
export function openLimitOrderDialog(container, drawing, { symbol, tick, format, storage, message, onClose }) {
  const figures = limitOrderFigures(drawing, { symbol, tick });
  const element = document.createElement('div');
  element.className = 'chart-settings-window';
  container.append(element);
  const rows = [['Side', figures.side], ['Symbol', symbol], ['Limit price', format(figures.entry)], ['Stop loss', format(figures.stop)], ['Take profit', format(figures.target)], ['Quantity', figures.quantity.toLocaleString('en-US', { maximumFractionDigits: 2 })]];
  const render = (status) => setMarkup(element, windowFrameMarkup({
    title: LIMIT_TEXTS.title, kind: 'limit-order', status,
    body: html`<p class="hint">${LIMIT_TEXTS.note}</p>${rows.map(([label, value]) => html`<div class="chart-settings-row"><span>${label}</span><strong>${value}</strong></div>`)}`,
    footer: html`<button type="button" class="btn btn-sm" data-dialog-cancel>Cancel</button><button type="button" class="btn btn-sm btn-primary" data-dialog-save>Save draft</button>`,
  }));
  render('');
  const placement = attachFloatingWindow(element, { grip: element.querySelector('[data-frame-grip]'), zIndex: LAYER.confirmation });
  element.querySelector('[data-dialog-save]').focus();
  const close = () => {
    placement.destroy();
    element.remove();
    onClose();
  };
  element.addEventListener('click', (event) => {
    const t = event.target instanceof Element ? event.target : null;
    if (t?.closest('[data-dialog-cancel], [data-frame-close]')) close();
    else if (t?.closest('[data-dialog-save]')) {
      const failure = saveLimitDraft(storage, figures);
      if (failure) render(failure);
      else {
        message(LIMIT_TEXTS.saved);
        close();
      }
    }
  });
  element.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') close();
    else keepTabInside(element, event);
  });
  for (const type of ['pointerdown', 'wheel', 'contextmenu']) element.addEventListener(type, (event) => event.stopPropagation());
  return { close };
}
