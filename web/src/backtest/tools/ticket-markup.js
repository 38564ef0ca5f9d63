// Markup of the order ticket: a floating window over the backtest chart with the quotes, the
// order type, sizing by risk or quantity, stop and target, the live summary and the submit button.
import { html } from '../../lib/index.js';
import { AMBIGUITY_RULES, RULE_LABELS } from '../engine/index.js';

const field = (name, label, { hint = '', placeholder = '', step = 'any', pending = false } = {}) => html`<label class="bt-ticket-field"${pending ? html` data-pending` : ''}>
<span>${label}</span><input class="input" type="number" inputmode="decimal" step="${step}" min="0" data-ticket-field="${name}" placeholder="${placeholder}" aria-label="${label}">
${hint ? html`<small class="hint">${hint}</small>` : ''}</label>`;

/**
 * The ticket for `symbol` with prices in steps of `tick`, risk in `currency`, quantities in steps
 * of `step`. In a set-up profile (`setUp`) the costs and margin are the markets' execution
 * assumptions, so ⚙ opens those instead of the ticket's own settings.
 */
export function ticketMarkup({ symbol, currency, tick, step, setUp = false }) {
  const settings = setUp
    ? html`<button type="button" class="btn btn-sm" data-action="openBacktestProfileOptions" title="Execution assumptions" aria-label="Execution assumptions">⚙</button>`
    : html`<button type="button" class="btn btn-sm" data-action="backtestTicketSettings" title="Settings" aria-label="Settings">⚙</button>`;
  return html`<section class="bt-ticket" data-bt-ticket role="dialog" aria-label="Order ticket" hidden>
<header class="bt-ticket-head" data-ticket-drag><strong>${symbol} · Order</strong>
<span class="bt-ticket-head-buttons">${settings}
<button type="button" class="btn btn-sm" data-action="backtestTicketCollapse" title="Collapse" aria-label="Collapse">–</button>
<button type="button" class="btn btn-sm" data-action="backtestTicketClose" title="Close" aria-label="Close">×</button></span></header>
<div class="bt-ticket-body">
<div class="bt-ticket-quotes"><button type="button" class="bt-quote bt-quote-sell" data-action="backtestTicketSide" data-side="sell">Sell <b data-ticket-quote="sell">—</b></button>
<button type="button" class="bt-quote bt-quote-buy" data-action="backtestTicketSide" data-side="buy">Buy <b data-ticket-quote="buy">—</b></button></div>
<div class="bt-ticket-types">${['market', 'limit', 'stop'].map((type) => html`<button type="button" class="btn btn-sm" data-action="backtestTicketType" data-type="${type}">${type[0].toUpperCase()}${type.slice(1)}</button>`)}</div>
${field('entry', 'Entry price', { step: tick, pending: true })}
${field('expiry', 'Expiry minutes', { hint: '0 = GTC', step: 1, pending: true })}
${field('risk', `Risk (${currency})`, { placeholder: 'Risk amount', hint: 'Applies to this order only.' })}
${field('quantity', 'Quantity', { placeholder: 'Units', step })}
<div class="hint bt-ticket-hint" data-ticket-hint></div>
${field('sl', 'Stop loss', { step: tick })}
${field('tp', 'Take profit', { step: tick })}
<dl class="bt-ticket-summary"><dt>Spread</dt><dd data-ticket-sum="spread">—</dd><dt>Required margin</dt><dd data-ticket-sum="margin">—</dd>
<dt>Risk</dt><dd data-ticket-sum="risk">—</dd><dt>Risk / reward</dt><dd data-ticket-sum="rr">—</dd></dl>
<div class="bt-ticket-actions"><div class="warn bt-ticket-message" data-ticket-message role="status"></div>
<button type="button" class="btn btn-primary bt-ticket-submit" data-action="backtestTicketSubmit" data-ticket-submit>Buy</button></div>
</div>
<div class="bt-ticket-settings" data-ticket-settings hidden></div></section>`;
}

/** The ticket's settings: costs, leverage and the same-candle rule, with the account reset. */
export function ticketSettingsMarkup({ fees, leverage, rule }) {
  const number = (name, label, value, step = 'any') => html`<label class="bt-ticket-field"><span>${label}</span>
<input class="input" type="number" min="0" step="${step}" data-ticket-setting="${name}" value="${value}" aria-label="${label}"></label>`;
  return html`${number('spread', 'Spread', fees.spread)}${number('commission', 'Fee / side', fees.commission)}${number('slippage', 'Slippage', fees.slippage)}
${number('leverage', 'Leverage', leverage, 1)}
<label class="bt-ticket-field"><span>Same-candle rule</span><select class="input" data-ticket-setting="ambiguityRule" aria-label="Same-candle rule">
${AMBIGUITY_RULES.map((r) => html`<option value="${r}"${r === rule ? ' selected' : ''}>${RULE_LABELS[r]}</option>`)}</select></label>
<div class="bt-ticket-settings-buttons"><button type="button" class="btn btn-sm btn-danger" data-action="resetBacktestAccount">Reset account</button>
<button type="button" class="btn btn-sm btn-primary" data-action="backtestTicketSaveSettings">Save</button></div>`;
}
