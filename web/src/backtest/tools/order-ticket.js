// The order ticket: a floating window over the backtest chart that sizes an order by quantity or
// by a fixed risk, previews its risk, margin and risk/reward, and places it through the engine.
// The draft lives for the window, so a ticket left open across a market change still knows the
// market it was filled in for and refuses to place it unseen.
import { setMarkup } from '../../lib/index.js';
import { formatPrice, pricePrecision } from '../../markets/index.js';
import {
  resetSizing, savedTicketSizing, submitLabel, submitRefusal, ticketMoney, ticketPreview,
} from './ticket-sizing.js';
import { ticketMarkup, ticketSettingsMarkup } from './ticket-markup.js';
import { backtestAmbiguityRule, backtestFees, backtestLeverage } from '../engine/index.js';

const PRICE_FIELDS = ['entry', 'sl', 'tp'];
const FLOATING_CONTROLS = 'button, select, input, summary, a[href]';
const FIELDS = [...PRICE_FIELDS, 'expiry', 'risk', 'quantity'];

/** The window's ticket draft. */
const draft = {
  side: 'buy', type: 'market', mode: 'quantity', profileId: null, symbol: null, open: false, collapsed: false, binding: null,
  values: { entry: '', sl: '', tp: '', expiry: '0', risk: '', quantity: '1' },
  editingOrderId: null,
};

export const ORDER_LOADED_TEXT = 'Order loaded. Use the matching Limit or Stop button to save changes.';

let live = null;

const num = (text) => (String(text ?? '').trim() === '' ? NaN : Number(text));

/**
 * Mounts the (hidden) ticket into `host`. Ports: `backtest()` (the backtest state now),
 * `changeBacktest(changes)` (its write through the store), `profileId`, `symbol`, `engine`, `save()`
 * (a scheduled save), `bindingAlive(binding)`. Answers the ticket
 * {open(side, type), close, dismiss, submit, refresh, root, destroy}.
 */
export function mountOrderTicket(host, ports) {
  const { profileId, symbol, engine } = ports;
  const spec = engine.backtestInstrumentSpec(symbol);
  const precision = pricePrecision(symbol);
  const currency = String(ports.backtest().currency || 'USD').toUpperCase();
  const wrap = document.createElement('div');
  setMarkup(wrap, ticketMarkup({ symbol, currency, tick: 1 / 10 ** precision, step: spec.step, setUp: Boolean(ports.backtest().profileSetup) }));
  const root = wrap.firstElementChild;
  host.append(root);
  const q = (selector) => root.querySelector(selector);
  const input = (name) => q(`[data-ticket-field="${name}"]`);
  const listeners = new AbortController();
  const { signal } = listeners;
  // The chart area grows and shrinks with the window: the open ticket stays inside it.
  const resized = new ResizeObserver(() => updateUi());
  resized.observe(host);
  // The ticket's saved place, look and sizing (`orderTicket` of the backtest state).
  const ticketState = () => {
    const stored = ports.backtest().orderTicket;
    return stored && typeof stored === 'object' ? stored : null;
  };
  const changeTicket = (changes) => ports.changeBacktest({ orderTicket: { ...ticketState(), ...changes } });
  if (!ticketState()) changeTicket({});
  let preview = { quantity: NaN };
  // What the engine said while placing, shown in the ticket when it refused.
  let heard = '';

  const say = (text) => {
    q('[data-ticket-message]').textContent = text;
  };
  const readFields = () => {
    for (const name of FIELDS) draft.values[name] = input(name).value;
  };
  const writeFields = () => {
    for (const name of FIELDS) input(name).value = draft.values[name] ?? '';
  };
  const candle = () => engine.backtestCurrentCandle();
  const entryPrice = () => {
    const c = candle();
    if (draft.type === 'market') return c ? engine.backtestExecutionPrice(draft.side, c.close, false) : NaN;
    return num(draft.values.entry);
  };
  const grossAt = (entry) => (price, quantity) => engine.backtestPositionGross(
    { symbol, side: draft.side, entry, contractSize: spec.contractSize }, price, quantity,
  );

  function resetTicketSizing(clearPrices) {
    const next = resetSizing(savedTicketSizing(ticketState() ?? {}, symbol, { currency, step: spec.step }), spec.step);
    draft.mode = next.mode;
    draft.values.risk = next.risk;
    draft.values.quantity = next.quantity;
    draft.profileId = profileId;
    draft.symbol = symbol;
    draft.binding = null;
    draft.editingOrderId = null;
    if (clearPrices) Object.assign(draft.values, { entry: '', sl: '', tp: '', expiry: '0' });
    writeFields();
  }
  const ownDraft = () => draft.profileId === profileId && draft.symbol === symbol;

  function remember(lastEdited) {
    const value = num(draft.values[lastEdited]);
    if (!(value > 0)) return;
    const sizing = ticketState()?.sizingBySymbol;
    const saved = sizing?.[symbol];
    if (saved?.lastEdited === lastEdited && saved.value === value && saved.currency === currency) return;
    changeTicket({ sizingBySymbol: { ...(sizing ?? {}), [symbol]: { version: 1, lastEdited, value, currency } } });
    ports.save();
  }

  function refreshQuotes() {
    const c = candle();
    for (const side of ['sell', 'buy']) {
      q(`[data-ticket-quote="${side}"]`).textContent = c ? formatPrice(engine.backtestExecutionPrice(side, c.close, false), symbol) : '—';
    }
  }

  function updateUi() {
    root.hidden = !draft.open;
    root.classList.toggle('collapsed', draft.collapsed);
    root.dataset.side = draft.side;
    for (const el of root.querySelectorAll('[data-pending]')) el.hidden = draft.type === 'market';
    for (const el of root.querySelectorAll('[data-action="backtestTicketType"]')) el.classList.toggle('active', el.dataset.type === draft.type);
    for (const el of root.querySelectorAll('[data-action="backtestTicketSide"]')) el.classList.toggle('active', el.dataset.side === draft.side);
    q('[data-ticket-submit]').textContent = submitLabel(draft.side, symbol, draft.type);
    if (!draft.open) return;
    const { x, y } = ticketState() ?? {};
    if (Number.isFinite(x) && Number.isFinite(y)) place(x, y);
    else place(host.clientWidth - root.offsetWidth - 8, firstTop());
  }

  // Puts the ticket at `left`, `top` of the chart area, kept inside it and off the tool rail (a
  // place saved in a larger window would otherwise lie over the rail or outside the chart), no
  // taller than the room below it.
  function place(left, top) {
    const rail = host.querySelector('[data-bt-tool-rail]')?.offsetWidth ?? 0;
    const x = Math.max(rail, Math.min(host.clientWidth - root.offsetWidth, left));
    const y = Math.max(0, Math.min(host.clientHeight - 32, top));
    Object.assign(root.style, { left: `${x}px`, top: `${y}px`, right: 'auto', maxHeight: `${Math.max(32, host.clientHeight - y - 8)}px` });
  }

  // Where an unmoved ticket's top goes: below the controls floating at the top of the chart
  // under its columns (the indicator rows, the favourites toolbar), so it covers none of them.
  function firstTop() {
    const area = host.getBoundingClientRect();
    const from = area.right - root.offsetWidth - 8;
    let top = 8;
    for (const el of host.querySelectorAll(FLOATING_CONTROLS)) {
      if (root.contains(el) || el.closest('[data-bt-tool-rail]')) continue;
      const r = el.getBoundingClientRect();
      const shown = r.width > 0 && r.height > 0 && r.top - area.top < area.height / 2;
      if (shown && r.right > from && r.left < area.right) top = Math.max(top, r.bottom - area.top + 4);
    }
    return top;
  }

  function updatePreview() {
    refreshQuotes();
    const entry = entryPrice();
    const snapshot = engine.backtestAccountSnapshot();
    preview = ticketPreview({
      mode: draft.mode, entry, sl: num(draft.values.sl), tp: num(draft.values.tp), risk: num(draft.values.risk),
      quantity: num(draft.values.quantity), step: spec.step, currency, grossAt: grossAt(entry),
      marginOf: (quantity) => engine.backtestRequiredMargin(symbol, entry, quantity), freeMargin: snapshot.freeMargin,
    });
    if (draft.mode === 'risk') input('quantity').value = Number.isFinite(preview.quantity) ? String(preview.quantity) : '';
    else input('risk').value = Number.isFinite(preview.risk) ? preview.risk.toFixed(2) : '';
    q('[data-ticket-hint]').textContent = preview.hint;
    q('[data-ticket-sum="spread"]').textContent = formatPrice(engine.backtestSpread(), symbol);
    q('[data-ticket-sum="margin"]').textContent = ticketMoney(preview.margin, currency);
    q('[data-ticket-sum="risk"]').textContent = ticketMoney(preview.risk, currency);
    q('[data-ticket-sum="rr"]').textContent = Number.isFinite(preview.rr) ? preview.rr.toFixed(2) : '—';
  }

  // A sizing action on a draft of another market or profile starts it again.
  const ensureOwn = () => {
    if (!ownDraft()) resetTicketSizing(true);
  };

  root.addEventListener('input', (event) => {
    const name = event.target?.dataset?.ticketField;
    if (!name) return;
    if (!ownDraft()) {
      const typed = event.target.value;
      resetTicketSizing(true);
      event.target.value = typed;
    }
    readFields();
    if (name === 'risk' || name === 'quantity') {
      draft.mode = name;
      remember(name);
    }
    updatePreview();
  }, { signal });
  root.addEventListener('focusout', (event) => {
    const name = event.target?.dataset?.ticketField;
    if (!PRICE_FIELDS.includes(name) || event.target.value === '' || !Number.isFinite(num(event.target.value))) return;
    event.target.value = num(event.target.value).toFixed(precision);
    readFields();
  }, { signal });

  // Escape closes the ticket and hands the keyboard back to where it was opened from.
  let opener = null;
  root.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.target.closest?.('select')) return;
    event.preventDefault();
    event.stopPropagation();
    ticket.dismiss();
  }, { signal });

  // The head drags the window; where it stops is kept in the profile.
  root.querySelector('[data-ticket-drag]').addEventListener('pointerdown', (event) => {
    if (event.target.closest('button') || (event.pointerType === 'mouse' && event.button !== 0)) return;
    const start = { x: event.clientX, y: event.clientY, left: root.offsetLeft, top: root.offsetTop };
    const move = (e) => place(start.left + e.clientX - start.x, start.top + e.clientY - start.y);
    const up = () => {
      globalThis.removeEventListener('pointermove', move);
      globalThis.removeEventListener('pointerup', up);
      changeTicket({ x: root.offsetLeft, y: root.offsetTop });
      ports.save();
    };
    globalThis.addEventListener('pointermove', move, { signal });
    globalThis.addEventListener('pointerup', up, { signal });
    event.preventDefault();
  }, { signal });

  const ticket = {
    root,
    open(side = draft.side, type = 'market') {
      draft.side = side === 'sell' ? 'sell' : 'buy';
      draft.type = ['market', 'limit', 'stop'].includes(type) ? type : 'market';
      resetTicketSizing(true);
      const wasOpen = draft.open;
      draft.open = true;
      draft.collapsed = false;
      say('');
      updateUi();
      updatePreview();
      // Opened from the order bar at the window's foot, the chart may lie below the window: the
      // ticket comes into sight.
      root.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      // Opened from the keyboard or a button, the keyboard follows into the ticket's sizing field.
      if (!wasOpen) {
        opener = document.activeElement instanceof HTMLElement && !root.contains(document.activeElement) ? document.activeElement : null;
        input(draft.mode).focus({ preventScroll: true });
      }
    },
    /**
     * Opens the ticket filled in from a position drawing of the chart tools: `levels` {side, entry,
     * sl, tp, quantity} as a limit order bound to `binding` {profileId, symbol, drawingId}.
     */
    openFromDrawing(levels, binding) {
      ticket.open(levels.side, 'limit');
      const price = (v) => (Number.isFinite(v) && v > 0 ? v.toFixed(precision) : '');
      Object.assign(draft.values, { entry: price(levels.entry), sl: price(levels.sl), tp: price(levels.tp) });
      if (!savedTicketSizing(ticketState() ?? {}, symbol, { currency, step: spec.step })) {
        draft.mode = 'quantity';
        draft.values.quantity = String(engine.backtestNormalizeQuantity(symbol, levels.quantity));
      }
      draft.binding = binding;
      writeFields();
      updatePreview();
    },
    /** Loads pending order `order` for editing: placing it again updates it in place. */
    loadOrder(order) {
      ticket.open(order.side, order.type);
      const c = candle();
      const minutes = order.expiresAt && c ? Math.max(1, Math.ceil((order.expiresAt - c.time) / 60)) : 0;
      draft.mode = 'quantity';
      Object.assign(draft.values, {
        entry: order.entry.toFixed(precision), sl: order.sl.toFixed(precision), tp: order.tp.toFixed(precision), expiry: String(minutes),
        quantity: String(order.quantity), risk: '',
      });
      draft.editingOrderId = order.id;
      writeFields();
      updatePreview();
      say(ORDER_LOADED_TEXT);
    },
    /** Shows or hides the settings: costs, leverage, the same-candle rule and the account reset. */
    toggleSettings() {
      const panel = q('[data-ticket-settings]');
      panel.hidden = !panel.hidden;
      if (panel.hidden) return;
      const settings = ports.backtest();
      setMarkup(panel, ticketSettingsMarkup({ fees: backtestFees(settings), leverage: backtestLeverage(settings), rule: backtestAmbiguityRule(settings) }));
    },
    saveSettings() {
      const value = (name) => q(`[data-ticket-setting="${name}"]`)?.value;
      engine.updateBacktestFeeSettings({ spread: value('spread'), commission: value('commission'), slippage: value('slippage') });
      engine.updateBacktestExecutionSettings({ leverage: value('leverage'), ambiguityRule: value('ambiguityRule') });
      q('[data-ticket-settings]').hidden = true;
      updatePreview();
    },
    /**
     * Closes the ticket from its own keys or × button: the focus, which would otherwise stay on a
     * hidden control, goes back to the control that opened it, else to the chart.
     */
    dismiss() {
      const back = opener?.isConnected ? opener : ports.plot;
      ticket.close();
      back?.focus?.();
    },
    close() {
      q('[data-ticket-settings]').hidden = true;
      draft.open = false;
      if (ownDraft()) {
        readFields();
        resetTicketSizing(false);
      }
      updateUi();
    },
    setSide(side) {
      ensureOwn();
      draft.side = side === 'sell' ? 'sell' : 'buy';
      updateUi();
      updatePreview();
    },
    setType(type) {
      ensureOwn();
      draft.type = type;
      updateUi();
      updatePreview();
    },
    toggleCollapse() {
      draft.collapsed = !draft.collapsed;
      changeTicket({ collapsed: draft.collapsed });
      updateUi();
      ports.save();
    },
    /** Places the order; answers false when refused (the ticket stays open with the reason). */
    submit() {
      readFields();
      updatePreview();
      const checked = submitRefusal(
        { profileId: draft.profileId, symbol: draft.symbol, mode: draft.mode, risk: num(draft.values.risk), quantity: num(draft.values.quantity), binding: draft.binding },
        { profileId, symbol },
        { step: spec.step, previewQuantity: preview.quantity, bindingAlive: () => ports.bindingAlive?.(draft.binding) ?? true },
      );
      if (checked.refusal) {
        if (checked.reset) {
          resetTicketSizing(true);
          updatePreview();
        }
        say(checked.refusal);
        return false;
      }
      input('quantity').value = String(checked.quantity);
      draft.values.quantity = String(checked.quantity);
      const values = { quantity: checked.quantity, sl: draft.values.sl, tp: draft.values.tp, entry: draft.values.entry, expiryMinutes: draft.values.expiry };
      heard = '';
      const placed = draft.type === 'market'
        ? engine.placeBacktestMarketOrder(draft.side, values)
        : engine.placeBacktestPendingOrder(draft.side, draft.type, values, { editingOrderId: draft.editingOrderId });
      if (!placed) {
        say(heard || 'The order was not placed.');
        return false;
      }
      say('');
      ticket.close();
      ports.plot?.focus?.();
      return true;
    },
    refresh() {
      if (draft.open) updatePreview();
    },
    /** A message of the engine. */
    hear(text) {
      heard = String(text ?? '');
    },
    destroy() {
      listeners.abort();
      resized.disconnect();
      if (draft.open) readFields();
      root.remove();
      if (live === ticket) live = null;
    },
  };
  live = ticket;
  draft.collapsed = ticketState()?.collapsed === true;
  if (draft.profileId === null) resetTicketSizing(true);
  else writeFields();
  updateUi();
  if (draft.open) updatePreview();
  return ticket;
}

/** The ticket on show in this window, for its buttons. */
export const liveTicket = () => live;
