// The partial-close dialog of an open position: how much to close at the current market price,
// with presets, the remaining quantity and the estimated profit or loss after the exit fee.
import { closeModal, showModal } from '../../app/index.js';
import { html } from '../../lib/index.js';
import { formatPrice } from '../../markets/index.js';
import { ticketMoney } from './ticket-sizing.js';

export const PARTIAL_PRESETS = [25, 50, 75, 100];

/** The quantity a preset closes: the open quantity's share on the market's step, never more than is open. */
export const presetQuantity = (engine, position, percent) =>
  Math.min(position.quantity, engine.backtestNormalizeQuantity(position.symbol, (position.quantity * percent) / 100));

/** The dialog's figures for closing `quantity` of `position` now, or {refusal}. */
export function partialCloseFigures(engine, position, quantity) {
  const candle = engine.backtestCurrentCandle();
  if (position.symbol !== String(engine.state.symbol ?? '').toUpperCase()) return { refusal: `Switch to ${position.symbol} before closing.` };
  if (!candle) return { refusal: 'Current market price is unavailable.' };
  const exit = engine.backtestExecutionPrice(position.side, candle.close, true);
  const q = Number(quantity);
  const pnl = engine.backtestPositionGross(position, exit, q) - engine.backtestCommission(position.symbol, q, true);
  const full = q >= position.quantity;
  return { exit, remaining: Math.max(0, Math.round((position.quantity - q) * 1e8) / 1e8), pnl, confirm: full ? 'Close full position' : `Close ${q}` };
}

let open = null;

function render() {
  const { engine, position, quantity, currency } = open;
  const f = partialCloseFigures(engine, position, quantity);
  const step = engine.backtestInstrumentSpec(position.symbol).step;
  showModal(html`<h3>Close ${position.symbol} ${position.side === 'sell' ? 'Short' : 'Long'}</h3>
<p class="modal-note">Choose how much of this position to close at the current market price.</p>
<dl class="bt-partial">
<dt>Current quantity</dt><dd>${position.quantity}</dd>
<dt>Market price</dt><dd data-partial-price>${formatPrice(f.exit, position.symbol)}</dd>
<dt>Remaining after close</dt><dd data-partial-remaining>${f.remaining}</dd>
<dt>Estimated P/L</dt><dd data-partial-pnl>${ticketMoney(f.pnl, currency)}</dd></dl>
<div class="bt-partial-presets">${PARTIAL_PRESETS.map((pct) => html`<button type="button" class="btn btn-sm${presetQuantity(engine, position, pct) === quantity ? ' active' : ''}" data-action="backtestPartialPreset" data-percent="${pct}">${pct}%</button>`)}</div>
<label class="field-label">Quantity <input id="bt-partial-quantity" class="input" type="number" step="${step}" min="${step}" max="${position.quantity}" value="${quantity}" data-change-action="backtestPartialQuantity"></label>
<div class="modal-btns"><button type="button" class="btn" data-action="closeModal">Cancel</button>
<button type="button" class="btn btn-primary" data-action="backtestPartialConfirm">${f.confirm}</button></div>`);
}

/** Opens the dialog for position `id`; answers the refusal text, or "" when it opened. */
export function openPartialClose(engine, id) {
  const position = engine.state.positions.find((p) => p.id === id);
  if (!position) return 'This position is no longer open.';
  const check = partialCloseFigures(engine, position, position.quantity);
  if (check.refusal) return check.refusal;
  open = { engine, position, quantity: position.quantity, currency: String(engine.state.currency || 'USD').toUpperCase() };
  render();
  return '';
}

/** The dialog's buttons. */
export const partialCloseActions = {
  backtestPartialPreset: (element) => {
    if (!open) return;
    open.quantity = presetQuantity(open.engine, open.position, Number(element.dataset.percent));
    render();
  },
  backtestPartialQuantity: (element) => {
    if (!open) return;
    const q = Number(element.value);
    if (Number.isFinite(q) && q > 0) open.quantity = Math.min(open.position.quantity, q);
    render();
  },
  backtestPartialConfirm: () => {
    if (!open) return;
    const { engine, position, quantity } = open;
    if (engine.partialCloseBacktestPosition(position.id, quantity)) {
      open = null;
      closeModal();
    }
  },
};
