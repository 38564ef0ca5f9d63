// The order ticket's arithmetic without the page: sizing by quantity or by a fixed risk amount,
// the preview's figures and hints, the saved sizing per market and the checks before a submit.
// Gross amounts come from the engine through `grossAt(price, quantity)` (conversion included).
import { round8 } from '../engine/index.js';

export const TICKET_TEXTS = {
  noEntry: 'Current entry price is unavailable.',
  noStop: 'Add a valid stop loss to calculate quantity.',
  noConversion: 'Currency conversion data is unavailable for risk sizing.',
  noQuantity: 'Enter a quantity greater than 0',
  noLevels: 'Add a valid entry and stop loss to calculate risk.',
  fromQuantity: 'Calculated from quantity · remembers your last sizing edit.',
  noRisk: 'Enter a risk amount greater than 0',
  tolerance: 'Fixed risk cannot size this trade within the 10% tolerance. Check the entry, stop loss, currency conversion, and minimum quantity.',
  changed: 'The market or profile changed. Review this order before placing it.',
  drawingGone: 'This drawing is no longer available. Reopen the order ticket.',
};

const positive = (v) => Number.isFinite(v) && v > 0;
const stepTolerance = (step) => Math.max(1e-8, step * 1e-7);

/** Money in the account currency: "USD 99.00"; "—" when unknown. */
export const ticketMoney = (value, currency) => (Number.isFinite(value) ? `${currency} ${value.toFixed(2)}` : '—');

/**
 * The quantity whose risk at the stop is nearest `risk` without passing it by more than 10 %:
 * whole steps of `step`, at least one; NaN when none fits. `perUnitRisk` is the loss of one unit.
 */
export function fixedRiskQuantity({ perUnitRisk, step, risk }) {
  if (!positive(perUnitRisk) || !positive(step) || !positive(risk)) return NaN;
  const raw = risk / (perUnitRisk * step);
  const riskOf = (steps) => steps * step * perUnitRisk;
  const candidates = [Math.floor(raw + 1e-10), Math.ceil(raw - 1e-10)]
    .filter((steps) => steps >= 1 && riskOf(steps) <= risk * 1.1 + 1e-8);
  if (!candidates.length) return NaN;
  const best = candidates.reduce((a, b) => (Math.abs(riskOf(b) - risk) < Math.abs(riskOf(a) - risk) ? b : a));
  return round8(best * step);
}

/** A quantity's refusal ("Enter a quantity greater than 0", "Use a quantity in steps of …") or null. */
export function quantityStepError(quantity, step) {
  if (!positive(quantity)) return TICKET_TEXTS.noQuantity;
  const steps = Math.round(quantity / step);
  return steps < 1 || Math.abs(quantity - steps * step) > stepTolerance(step) ? `Use a quantity in steps of ${step}.` : null;
}

/**
 * The saved sizing of `symbol` in `orderTicket.sizingBySymbol`, or null when missing or invalid:
 * version 1, a known `lastEdited`, a positive value, the account currency for a risk and whole
 * steps for a quantity.
 */
export function savedTicketSizing(orderTicket, symbol, { currency, step }) {
  const saved = orderTicket?.sizingBySymbol?.[symbol];
  if (!saved || saved.version !== 1 || !positive(saved.value)) return null;
  if (saved.lastEdited === 'risk') return saved.currency === currency ? saved : null;
  if (saved.lastEdited === 'quantity') return quantityStepError(saved.value, step) ? null : saved;
  return null;
}

/** The ticket's fields after a sizing reset: {mode, risk, quantity} from the saved sizing, else one step. */
export function resetSizing(saved, step) {
  if (saved?.lastEdited === 'risk') return { mode: 'risk', risk: String(saved.value), quantity: '' };
  if (saved?.lastEdited === 'quantity') return { mode: 'quantity', risk: '', quantity: String(saved.value) };
  return { mode: 'quantity', risk: '', quantity: String(step) };
}

/**
 * The preview of a ticket: `mode` "risk" or "quantity", `entry`, `sl`, `tp`, `risk`, `quantity`
 * (numbers, NaN when empty), `step`, `currency`, `grossAt(price, quantity)` (signed, NaN without
 * conversion), `marginOf(quantity)`, `freeMargin`. Answers {quantity, risk, margin, rr, hint}.
 */
export function ticketPreview({ mode, entry, sl, tp, risk, quantity, step, currency, grossAt, marginOf, freeMargin }) {
  const levels = positive(entry) && positive(sl) && entry !== sl;
  const perUnit = levels ? Math.abs(grossAt(sl, 1)) : NaN;
  let q = quantity;
  let r = NaN;
  let hint = '';
  if (mode === 'risk') {
    q = NaN;
    if (!positive(risk)) hint = '';
    else if (!positive(entry)) hint = TICKET_TEXTS.noEntry;
    else if (!positive(sl) || entry === sl) hint = TICKET_TEXTS.noStop;
    else if (!Number.isFinite(perUnit)) hint = TICKET_TEXTS.noConversion;
    else {
      q = fixedRiskQuantity({ perUnitRisk: perUnit, step, risk });
      if (!Number.isFinite(q)) {
        hint = `Minimum quantity ${step} risks ${ticketMoney(perUnit * step, currency)} at this stop distance.`;
      } else {
        r = perUnit * q;
        // A difference that rounds to zero reads "+0.0", never "-0.0".
        const diff = (((r - risk) / risk) * 100).toFixed(1).replace(/^-(0\.0)$/, '$1');
        hint = `Actual risk ${ticketMoney(r, currency)} · ${diff.startsWith('-') ? '' : '+'}${diff}%`;
        if (Math.abs(r - risk) > 0.005) hint += ` · nearest ${step} quantity step`;
        if (marginOf(q) > freeMargin) hint += ' · Insufficient margin for placement';
      }
    }
  } else if (!positive(quantity)) {
    hint = TICKET_TEXTS.noQuantity;
  } else if (!levels) {
    hint = TICKET_TEXTS.noLevels;
  } else if (!Number.isFinite(perUnit)) {
    hint = TICKET_TEXTS.noConversion;
  } else {
    r = perUnit * quantity;
    hint = TICKET_TEXTS.fromQuantity;
  }
  const margin = positive(q) && positive(entry) ? marginOf(q) : NaN;
  const reward = positive(q) && positive(tp) && positive(entry) ? Math.abs(grossAt(tp, q)) : NaN;
  const rr = positive(r) && Number.isFinite(reward) ? reward / r : NaN;
  return { quantity: q, risk: r, margin, rr, hint };
}

/**
 * The refusal of a submit, or {quantity} to place: `draft` {profileId, symbol, mode, risk,
 * quantity, binding}, `shown` {profileId, symbol}, `bindingAlive()`, the preview's `quantity`.
 */
export function submitRefusal(draft, shown, { step, previewQuantity, bindingAlive = () => true }) {
  if (draft.profileId !== shown.profileId || draft.symbol !== shown.symbol) return { refusal: TICKET_TEXTS.changed, reset: true };
  if (draft.binding && !bindingAlive()) return { refusal: TICKET_TEXTS.drawingGone };
  if (draft.mode === 'risk') {
    if (!positive(draft.risk)) return { refusal: TICKET_TEXTS.noRisk };
    if (!positive(previewQuantity)) return { refusal: TICKET_TEXTS.tolerance };
    return { quantity: previewQuantity };
  }
  const error = quantityStepError(draft.quantity, step);
  return error ? { refusal: error } : { quantity: round8(draft.quantity) };
}

/** The submit button's text: "Buy EURUSD Limit". */
export const submitLabel = (side, symbol, type) => `${side === 'sell' ? 'Sell' : 'Buy'} ${symbol} ${type[0].toUpperCase()}${type.slice(1)}`;
