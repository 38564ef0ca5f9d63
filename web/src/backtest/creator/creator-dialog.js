// The backtest profile creator: "Basics" (name, balance, session dates and period mode, up to five
// markets, strategy) and "More options" (execution assumptions per market). The dialog's state
// lives in `form`; the inputs are read when it is drawn again or submitted. The edit and
// execution-assumptions dialogs open their own `form` here (`openForm`) with their own markup,
// and share the picker, the assumptions and the actions.
import { showModal } from '../../app/index.js';
import { DUKASCOPY_INSTRUMENTS, html, setMarkup } from '../../lib/index.js';
import { BACKTEST_STRATEGY_TEMPLATE } from '../../profiles/index.js';
import {
  addMarket, BALANCE_PRESETS, defaultBacktestDraft, defaultMarketAssumptions, HISTORY_START, LEVERAGE_CHOICES,
  latestUsableDay, MAX_MARKETS, periodNote, pickerFocusAfterKey, randomStart, rangeSummary, restoredBacktestDraft,
  sessionEndOf,
} from '../setup/index.js';
import { protectCreation } from './creation-draft.js';
import { quantityUnitLine } from '../setup/index.js';

const NO_MATCH = 'No matching supported markets.';
const SLIPPAGE_MODES = [['off', 'Off'], ['light', 'Light — 1 pip or tick'], ['medium', 'Medium — 2 pips or ticks'], ['fixed', 'Fixed / custom']];

let form = null;

const latestDay = () => latestUsableDay(Date.now());
const value = (id) => document.getElementById(id)?.value;
const INPUTS = {
  name: 'bt-name', startingBalance: 'bt-balance', startDate: 'bt-start', strategyDefinition: 'bt-strategy', search: 'bt-market-search',
};

/** The creator's form as the set-up logic reads it. */
export function creatorForm() {
  readInputs();
  return { ...form, assumptions: structuredClone(form.assumptions) };
}

// Only the fields the open dialog shows are read; the others keep their values.
function readInputs() {
  if (!form || !document.querySelector('#modal [data-bt-form]')) return;
  for (const [key, id] of Object.entries(INPUTS)) {
    if (value(id) !== undefined) form[key] = value(id);
  }
  if (form.periodMode === 'custom' && value('bt-end') !== undefined) form.customEnd = value('bt-end');
  form.endDate = form.periodMode === 'custom' ? form.customEnd : '';
  const costs = document.getElementById('bt-costs');
  if (costs) form.costs = costs.checked;
  for (const symbol of form.markets) {
    const a = { ...defaultMarketAssumptions(), ...form.assumptions[symbol] };
    const field = (name) => document.getElementById(`bt-${name}-${symbol}`);
    for (const name of ['spread', 'commission', 'slippage', 'marginPerUnit', 'leverage']) {
      if (field(name)) a[name] = field(name).value;
    }
    for (const name of ['commissionMode', 'marginMode', 'slippageMode']) if (field(name)) a[name] = field(name).value;
    if (field('hedging')) a.hedging = field('hedging').checked;
    form.assumptions[symbol] = a;
  }
}

const matches = (instrument, query, category) => {
  if (category !== 'All' && instrument.group !== category) return false;
  const q = query.trim().toLowerCase();
  return !q || [instrument.symbol, instrument.label, ...(instrument.aliases ?? [])].some((t) => String(t).toLowerCase().includes(q));
};

/** The market picker of the creator and the editor: chips (saved ones locked), search, categories, results. */
export function marketPicker() {
  const groups = ['All', ...new Set(DUKASCOPY_INSTRUMENTS.map((i) => i.group))];
  return html`<div class="field-label">Markets <span id="bt-market-count">${form.markets.length} / ${MAX_MARKETS} selected</span></div>
<div class="bt-market-chips">${form.markets.map((s, index) => (form.lockedMarkets.includes(s)
    ? html`<span class="bt-chip bt-chip-saved">${s} · saved</span>`
    : html`<button class="bt-chip" data-action="removeBacktestMarket" data-index="${index}" title="Remove">${s} <i class="ti ti-x"></i></button>`))}</div>
<input id="bt-market-search" class="input" placeholder="Symbol or market name" value="${form.search ?? ''}">
<div class="bt-market-categories">${groups.map((g) => html`<button class="btn btn-sm${g === form.category ? ' active' : ''}" data-action="setBacktestMarketCategory" data-category="${g}">${g}</button>`)}</div>
<div class="bt-market-results" id="bt-market-results">${marketResults()}</div>`;
}

function marketResults() {
  const results = DUKASCOPY_INSTRUMENTS.filter((i) => matches(i, form.search ?? '', form.category));
  if (!results.length) return html`<p class="modal-note">${NO_MATCH}</p>`;
  // The list is one Tab stop, its first result; arrow keys move through the rest (pickerKeys).
  return results.map((i, at) => html`<button class="bt-market-result${form.markets.includes(i.symbol) ? ' chosen' : ''}" data-action="addBacktestMarket" data-symbol="${i.symbol}" tabindex="${at === 0 ? 0 : -1}"><span class="bt-market-symbol">${i.symbol}</span> <span class="bt-market-label">${i.label}</span></button>`);
}

// The results follow every keystroke in the search box; the box keeps its focus.
function searchTyped(event) {
  if (event.target?.id !== 'bt-market-search' || !form) return;
  form.search = event.target.value;
  const box = event.currentTarget.querySelector('#bt-market-results');
  if (box) setMarkup(box, html`${marketResults()}`);
}

const numberField = (symbol, name, label, a, step = 'any') => html`<label class="field-label" for="bt-${name}-${symbol}">${label}</label>
<input id="bt-${name}-${symbol}" class="input" type="number" min="0" step="${step}" value="${a[name]}">`;

const selectField = (symbol, name, label, a, options) => html`<label class="field-label" for="bt-${name}-${symbol}">${label}</label>
<select id="bt-${name}-${symbol}" class="input">${options.map(([v, text]) => html`<option value="${v}"${String(a[name]) === String(v) ? html` selected` : ''}>${text}</option>`)}</select>`;

/**
 * The execution assumptions of the given markets (also the "Execution assumptions" dialog's body); a
 * commission is in the account's `currency` (a new profile's is USD).
 */
export function assumptionsMarkup(markets, assumptions, { costs, hedgingLocked = [], currency = 'USD' }) {
  return html`<label class="bt-toggle"><input type="checkbox" id="bt-costs"${costs ? html` checked` : ''}> Apply spreads and commissions</label>
${markets.map((symbol) => {
    const a = { ...defaultMarketAssumptions(), ...assumptions[symbol] };
    return html`<fieldset class="bt-assumptions"><legend>${symbol}</legend>
${numberField(symbol, 'spread', 'Spread', a)}
${numberField(symbol, 'commission', a.commissionBasis === 'flat' ? 'Commission / execution' : `Commission / lot or contract (${currency})`, a)}
${selectField(symbol, 'commissionMode', 'Commission charging', a, [['side', 'Each side'], ['roundtrip', 'Round trip — total charged on entry']])}
${selectField(symbol, 'leverage', 'Leverage', a, LEVERAGE_CHOICES.map((n) => [n, n === 1 ? '1 (off)' : `1:${n}`]))}
${selectField(symbol, 'marginMode', 'Margin calculation', a, [['leverage', 'Notional / leverage'], ['fixed', 'Custom margin / lot or contract']])}
${numberField(symbol, 'marginPerUnit', 'Margin per lot / contract (account currency)', a)}
<label class="bt-toggle"><input type="checkbox" id="bt-hedging-${symbol}"${a.hedging !== false ? html` checked` : ''}${hedgingLocked.includes(symbol) ? html` disabled` : ''}> Hedging: allow independent long and short positions</label>
<p class="modal-note">Off nets fills into one position: opposite orders reduce it first. This choice is fixed for this profile.</p>
${selectField(symbol, 'slippageMode', 'Slippage', a, SLIPPAGE_MODES)}
${numberField(symbol, 'slippage', 'Slippage (price units)', a)}
<p class="modal-note">${quantityUnitLine(symbol)}</p></fieldset>`;
  })}`;
}

function creatorMarkup() {
  const latest = latestDay();
  const automatic = form.periodMode === 'automatic';
  const end = sessionEndOf(form.periodMode, form.startDate, form.customEnd, latest);
  const basics = form.tab !== 'more';
  return html`<h3 data-bt-form>Create Backtesting Profile</h3>
<div class="bt-tabs" role="tablist"><button class="btn btn-sm${basics ? ' active' : ''}" data-action="showBacktestCreatorTab" data-tab="basics">Basics</button><button class="btn btn-sm${basics ? '' : ' active'}" data-action="showBacktestCreatorTab" data-tab="more">More options</button></div>
<div class="bt-tab"${basics ? '' : html` hidden`}>
<label class="field-label" for="bt-name">Profile name</label>
<input id="bt-name" class="input" placeholder="e.g. Gold practice" maxlength="120" value="${form.name ?? ''}">
<label class="field-label" for="bt-balance">Starting virtual balance (USD)</label>
<input id="bt-balance" class="input" type="number" min="1" value="${form.startingBalance}">
<div class="bt-presets">${BALANCE_PRESETS.map((n) => html`<button class="btn btn-sm" data-action="setBacktestBalance" data-balance="${n}">$${n / 1000}K</button>`)}</div>
<label class="field-label" for="bt-start">Start date</label>
<input id="bt-start" class="input" type="date" min="${HISTORY_START}" max="${latest}" value="${form.startDate}" data-change-action="refreshBacktestCreator">
<div class="bt-period"><button class="btn btn-sm" data-action="randomBacktestStart">Random start</button>
<button class="btn btn-sm${automatic ? ' active' : ''}" data-action="setBacktestPeriod" data-period="automatic">Automatic end</button>
<button class="btn btn-sm${automatic ? '' : ' active'}" data-action="setBacktestPeriod" data-period="custom">Custom end</button></div>
<label class="field-label" for="bt-end">End date</label>
<input id="bt-end" class="input" type="date" min="${HISTORY_START}" max="${latest}" value="${end}"${automatic ? html` disabled` : ''} data-change-action="refreshBacktestCreator">
<div id="bt-range-summary" class="modal-note">${rangeSummary(form.startDate, end)}</div>
<p class="modal-note">${periodNote(form.periodMode)}</p>
${marketPicker()}
<div id="bt-market-error" class="modal-note bt-error">${form.marketError ?? ''}</div>
<label class="field-label" for="bt-strategy">Strategy definition</label>
<textarea id="bt-strategy" class="input" maxlength="6000" rows="8">${form.strategyDefinition}</textarea></div>
<div class="bt-tab"${basics ? html` hidden` : ''}>${assumptionsMarkup(form.markets, form.assumptions, { costs: form.costs })}</div>
<div id="bt-create-error" class="modal-note bt-error" role="alert">${form.error ?? ''}</div>
<div class="modal-btns"><button class="btn" data-action="closeCreationDraft">Cancel</button>
<button class="btn btn-primary" id="bt-create" data-action="createBacktestProfileFromModal">Create &amp; prepare data</button></div>`;
}

/** Draws the open dialog again from `form` (inputs read first). */
export function redrawCreator() {
  readInputs();
  drawCreator();
}

// The selector of the control drawn in the place of `el`: its id, else its action and data.
const controlSelector = (el) => (el.id ? `#${CSS.escape(el.id)}`
  : Object.entries(el.dataset).map(([key, value]) => `[data-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}="${CSS.escape(value)}"]`).join(''));

// Draws the open dialog from `form` as it is. Its controls are made anew, so the keyboard goes to
// the control drawn in place of the one it was on, else (a control that is gone) to the market search.
function drawCreator() {
  const box = document.querySelector('#modal .modal-box');
  if (!box?.querySelector('[data-bt-form]')) return;
  const focused = box.contains(document.activeElement) ? document.activeElement : null;
  const selector = focused ? controlSelector(focused) : '';
  setMarkup(box, form.markup());
  if (!focused) return;
  const back = (selector && box.querySelector(selector)) || box.querySelector('#bt-market-search');
  back?.focus({ preventScroll: true });
}

const resultButtons = (modal) => [...modal.querySelectorAll('.bt-market-result')];

// Arrow keys move through the picker's results; Escape returns to the search box.
function pickerKeys(event) {
  const modal = event.currentTarget;
  const results = resultButtons(modal);
  const search = modal.querySelector('#bt-market-search');
  const index = event.target === search ? -1 : results.indexOf(event.target);
  if (index === -1 && event.target !== search) return;
  const next = pickerFocusAfterKey(event.key, index, results.length);
  if (next === null) return;
  event.preventDefault();
  event.stopPropagation();
  (next === -1 ? search : results[next])?.focus();
}

/**
 * Opens a dialog over `initial` (the creator's defaults filled in) drawn by `markup`; the
 * markup marks its heading with `data-bt-form`.
 */
export function openForm(initial, markup) {
  form = {
    ...defaultBacktestDraft(), search: '', tab: 'basics', error: '', marketError: '', lockedMarkets: [], ...initial, markup,
  };
  const modal = showModal(markup(), 'modal-backtest-profile');
  modal.addEventListener('keydown', pickerKeys);
  modal.addEventListener('input', searchTyped);
  return modal;
}

/** The open dialog's form (the edit and assumptions dialogs read their profile from it), or null. */
export const openFormState = () => form;

// The creator's draft object: what its fields do not hold.
const draftObject = () => {
  const current = creatorForm();
  return Object.fromEntries(Object.keys(defaultBacktestDraft()).map((key) => [key, current[key]]));
};

/**
 * Opens the creator with its defaults over the base dialog the profile selector drew, and keeps its
 * content as a draft (a saved one is put back).
 */
export function openCreator() {
  const modal = openForm({
    name: '', startingBalance: '10000', startDate: randomStart(latestDay(), defaultBacktestDraft().markets),
    strategyDefinition: BACKTEST_STRATEGY_TEMPLATE,
  }, creatorMarkup);
  protectCreation('backtest', modal, {
    extra: draftObject,
    restore: (extra) => {
      Object.assign(form, restoredBacktestDraft(extra));
      redrawCreator();
    },
    refresh: () => redrawCreator(),
  });
}

// A change of the form by an action: the inputs are read first, so what the action sets is not
// read back over by the old value of its input.
function change(apply) {
  return (el) => {
    readInputs();
    apply(form, el);
    drawCreator();
  };
}

export const creatorActions = {
  showBacktestCreatorTab: change((f, el) => { f.tab = el.dataset.tab; }),
  setBacktestBalance: change((f, el) => { f.startingBalance = el.dataset.balance; }),
  randomBacktestStart: change((f) => { f.startDate = randomStart(latestDay(), f.markets); }),
  setBacktestPeriod: change((f, el) => { f.periodMode = el.dataset.period === 'custom' ? 'custom' : 'automatic'; }),
  refreshBacktestCreator: () => redrawCreator(),
  setBacktestMarketCategory: change((f, el) => { f.category = el.dataset.category; }),
  addBacktestMarket: change((f, el) => {
    const { markets, error } = addMarket(f.markets, el.dataset.symbol);
    f.markets = markets;
    f.marketError = error ?? '';
  }),
  removeBacktestMarket: change((f, el) => {
    f.markets = f.markets.filter((s, i) => i !== Number(el.dataset.index) || f.lockedMarkets.includes(s));
    f.marketError = '';
  }),
};

/** Shows a refusal under the form. */
export function showCreatorError(text) {
  if (form) form.error = text;
  const box = document.getElementById('bt-create-error');
  if (box) box.textContent = text;
}

/** Disables the dialog's submit button (`#bt-create`) while it saves, and enables it again. */
export function setSubmitting(busy) {
  const button = document.getElementById('bt-create');
  if (button) button.disabled = !!busy;
}
