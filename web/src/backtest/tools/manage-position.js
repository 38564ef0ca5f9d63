// The Manage dialog of an open position: its stop and target, saved through the engine's level
// check (a refusal keeps the dialog open with the reason), and the way to the partial close.
import { closeModal, showModal } from '../../app/index.js';
import { html } from '../../lib/index.js';
import { formatPrice, pricePrecision } from '../../markets/index.js';

export const POSITION_GONE_TEXT = 'This position is no longer open.';

let open = null;

// `typed` keeps what the trader typed when a save was refused.
function render(refusal = '', typed = null) {
  const { position } = open;
  const step = 10 ** -pricePrecision(position.symbol);
  const field = (name, label, value) => html`<label class="field-label">${label}
    <input id="bt-manage-${name}" class="input" type="number" step="${step}" value="${typed?.[name] ?? formatPrice(value, position.symbol)}"></label>`;
  showModal(html`<h3>Manage ${position.symbol} ${position.side === 'sell' ? 'Short' : 'Long'}</h3>
<p class="modal-note">${position.quantity} open at ${formatPrice(position.entry, position.symbol)}.</p>
<div class="bt-manage-fields">${field('sl', 'Stop loss', position.sl)}${field('tp', 'Take profit', position.tp)}</div>
<div class="warn bt-manage-refusal" role="status"${refusal ? '' : ' hidden'}>${refusal}</div>
<div class="modal-btns"><button type="button" class="btn" data-action="backtestOpenPartialClose" data-position-id="${position.id}">Close…</button>
<button type="button" class="btn" data-action="closeModal">Cancel</button>
<button type="button" class="btn btn-primary" data-action="backtestManageSave">Save</button></div>`);
}

/** Opens the dialog of position `id`; answers the refusal text, or "" when it opened. */
export function openManagePosition(engine, id) {
  const position = engine.state.positions.find((p) => p.id === id);
  if (!position) return POSITION_GONE_TEXT;
  open = { engine, position };
  render();
  return '';
}

/**
 * Saves the stop and target typed into the dialog. Answers {ok: true} or {ok: false, refusal}; the
 * engine logs the change and saves.
 */
export function saveManagedLevels(engine, id, slText, tpText) {
  const position = engine.state.positions.find((p) => p.id === id);
  if (!position) return { ok: false, refusal: POSITION_GONE_TEXT };
  const sl = Number(slText);
  const tp = Number(tpText);
  const refusal = engine.validateBacktestPositionLevels(position, sl, tp);
  if (refusal) return { ok: false, refusal };
  return engine.updateBacktestPositionLevels(id, sl, tp) ? { ok: true } : { ok: false, refusal: '' };
}

/** The dialog's save button. */
export const managePositionActions = {
  backtestManageSave: () => {
    if (!open) return;
    const value = (name) => document.getElementById(`bt-manage-${name}`)?.value ?? '';
    const typed = { sl: value('sl'), tp: value('tp') };
    const result = saveManagedLevels(open.engine, open.position.id, typed.sl, typed.tp);
    if (result.ok) {
      open = null;
      closeModal();
    } else {
      render(result.refusal, typed);
    }
  },
};
