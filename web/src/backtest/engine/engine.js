// The execution engine of a backtest profile: one object per loaded state that places, fills,
// evaluates and closes, with the operations a per-market set-up may replace and the ports
// through which the chart, the journal and saving hear about what happened.
import { backtestInstrumentSpec as baseInstrumentSpec, normalizeQuantityToStep, round8 } from './instruments.js';
import { executionPrice } from './prices.js';
import { orderFill, positionExit } from './fills.js';
import { conversionRate, pairRatesFromMemory } from './conversion.js';
import { accountFigures, requiredMargin } from './margin.js';
import {
  orderDetail, orderPlacedMessage, pendingEntrySideError, readOrderValues, sideWord,
  validateBacktestLevels, validateBacktestPositionLevels,
} from './orders.js';
import { applyClose, closeDetail, closedPositionRecord, positionGross } from './positions.js';
import { backtestLedgerExport, backtestLedgerExportText, backtestLedgerFileName, ledgerEntry } from './ledger.js';
import { engineId } from './ids.js';
import { formatPrice } from '../price-format.js';
import { backtestAmbiguityRule, backtestFees, backtestLeverage, earliestEvaluationTime } from './state.js';

/** The operations a per-market set-up may wrap; a wrapper receives the engine's own operation first. */
export const REPLACEABLE_OPERATIONS = [
  'processBacktestCandle', 'openBacktestPosition', 'backtestExecutionPrice',
  'backtestSpread', 'backtestRequiredMargin', 'backtestInstrumentSpec',
];

/** The question asked before `resetBacktestAccount`. */
export const BACKTEST_RESET_CONFIRMATION =
  'Reset this backtesting account? Pending orders, open positions, closed executions, and the execution ledger will be removed. Journal entries already created remain available.';

const RATE_MISSING_OPEN = 'Local currency conversion data is unavailable. Position was not opened.';
const RATE_MISSING_CLOSE = 'Local currency conversion data is unavailable. Position remains open.';
const ignore = () => {};

/**
 * An engine over `state` (a version-4 backtest state, changed in place).
 * Options: `profileId`, `candleMemory` (Map profile|symbol|start|end → source bars),
 * `currentCandle()` (the one-minute candle at the replay cursor of the shown market, or null),
 * `commission(symbol, quantity, isExit)` (per-fill commission hook; `fees.commission` without it),
 * `wrappers` (name → (base, ...args) => answer, for REPLACEABLE_OPERATIONS), `now()`, `random()`,
 * and `ports`: `message(text)`, `saveNow()`, `refresh()`, `positionOpened(position)`,
 * `positionClosed(closed, position)`, `pauseAtPositionClose(closed)` and `changed(entry)`, which
 * hears every ledger entry as it is written and `{type: 'account-reset'}` after a reset.
 */
export function createBacktestEngine(state, options = {}) {
  const now = options.now ?? Date.now;
  const random = options.random ?? Math.random;
  const currentCandle = options.currentCandle ?? (() => null);
  const ports = {
    message: ignore, saveNow: ignore, refresh: ignore,
    positionOpened: ignore, positionClosed: ignore, pauseAtPositionClose: ignore, changed: ignore,
    ...options.ports,
  };
  const processing = { symbol: null, time: null };
  const newId = (prefix) => engineId(prefix, now(), random);
  const upper = (s) => String(s ?? '').trim().toUpperCase();
  const shownSymbol = () => upper(state.symbol);

  const ledger = (type, data = {}) => {
    const entry = ledgerEntry(type, data, {
      id: newId('evt'), recordedAt: new Date(now()).toISOString(), replayTime: state.replayCursorTime ?? null,
    });
    state.ledger.push(entry);
    ports.changed(entry);
    return entry;
  };

  const commission = (symbol, quantity, isExit) => {
    const hooked = options.commission?.(symbol, quantity, isExit);
    return Number.isFinite(hooked) ? hooked : backtestFees(state).commission;
  };

  const base = {
    backtestInstrumentSpec: (symbol) => baseInstrumentSpec(symbol),
    backtestSpread: () => backtestFees(state).spread,
    backtestExecutionPrice: (side, mid, isExit) =>
      executionPrice(side, mid, isExit, ops.backtestSpread(), backtestFees(state).slippage),
    backtestRequiredMargin: (symbol, entry, quantity) =>
      requiredMargin(entry, quantity, ops.backtestInstrumentSpec(symbol).contractSize,
        backtestConversionRate(symbol, entry), backtestLeverage(state)),
    openBacktestPosition,
    processBacktestCandle,
  };
  const ops = {};
  for (const name of REPLACEABLE_OPERATIONS) {
    const own = base[name];
    const wrapper = options.wrappers?.[name];
    ops[name] = wrapper ? (...args) => wrapper(own, ...args) : own;
  }

  function backtestConversionRate(symbol, price) {
    const time = processing.time ?? state.replayCursorTime;
    const account = upper(state.currency) || 'USD';
    // The common case needs no candle look-ups.
    const direct = conversionRate(symbol, price, account, []);
    if (Number.isFinite(direct)) return direct;
    return conversionRate(symbol, price, account, pairRatesFromMemory(options.candleMemory, options.profileId, time));
  }

  const backtestNormalizeQuantity = (symbol, quantity) =>
    normalizeQuantityToStep(quantity, ops.backtestInstrumentSpec(symbol).step);

  const contractSizeOf = (p) => Number(p.contractSize) || ops.backtestInstrumentSpec(p.symbol).contractSize;

  const backtestPositionGross = (p, price, quantity) =>
    positionGross(p, price, quantity, contractSizeOf(p), backtestConversionRate(p.symbol, price));

  function backtestAccountSnapshot() {
    const candle = currentCandle();
    const shown = shownSymbol();
    const exitPrice = (p) =>
      p.symbol === shown && candle ? ops.backtestExecutionPrice(p.side, candle.close, true) : p.lastPrice ?? p.entry;
    return accountFigures({
      balance: state.balance,
      positions: state.positions,
      closedPositions: state.closedPositions,
      unrealizedOf: (p) => backtestPositionGross(p, exitPrice(p), p.quantity),
      marginOf: (p) => ops.backtestRequiredMargin(p.symbol, p.entry, p.quantity),
      riskOf: (p) => backtestPositionGross(p, p.sl, p.quantity),
    });
  }

  function openBacktestPosition(side, entry, sl, tp, quantity, time, orderId, symbol) {
    const market = upper(symbol) || shownSymbol();
    const q = backtestNormalizeQuantity(market, quantity);
    const fee = commission(market, q, false);
    const margin = ops.backtestRequiredMargin(market, entry, q);
    const { freeMargin } = backtestAccountSnapshot();
    const draft = { symbol: market, side, entry, contractSize: ops.backtestInstrumentSpec(market).contractSize };
    const initialRisk = Math.abs(backtestPositionGross(draft, sl, q));
    if (!Number.isFinite(margin) || !Number.isFinite(freeMargin) || !Number.isFinite(initialRisk)) {
      ports.message(RATE_MISSING_OPEN);
      return null;
    }
    if (margin + fee > freeMargin) {
      ledger('order-rejected', { symbol: market, orderId: orderId ?? undefined, detail: 'insufficient free margin' });
      ports.message('Insufficient free margin for this position.');
      return null;
    }
    const position = {
      id: newId('pos'), orderId: orderId ?? null, symbol: market, side, quantity: q, initialQuantity: q,
      contractSize: draft.contractSize, timeframe: state.chartTimeframe, executionCosts: { ...state.fees },
      entry, sl, initialSl: sl, tp, openedAt: time, lastEvaluatedTime: time, lastPrice: null,
      initialRisk, openFee: fee, closeFees: 0, realizedGross: 0, partialCloses: [],
      balanceBeforeEntry: state.balance, status: 'open',
    };
    state.balance -= fee;
    state.positions.push(position);
    ledger('position-opened', { symbol: market, orderId: position.orderId ?? undefined, positionId: position.id,
      detail: `${sideWord(side)} ${q} @ ${formatPrice(entry, market)}` });
    ports.positionOpened(position);
    ports.saveNow();
    ports.refresh();
    return position;
  }

  // `announce` false leaves the opening's message to the caller (orders from position drawings word their own).
  function placeBacktestMarketOrder(side, values = {}, { announce = true } = {}) {
    const candle = currentCandle();
    if (!candle) {
      ports.message('The current replay candle is unavailable. Play or step the chart before placing a market order.');
      return false;
    }
    const { sl, tp, quantity } = readOrderValues(values);
    const entry = ops.backtestExecutionPrice(side, candle.close, false);
    const refusal = validateBacktestLevels(side, entry, sl, tp);
    if (refusal) {
      ports.message(refusal);
      return false;
    }
    if (!ops.openBacktestPosition(side, entry, sl, tp, quantity, candle.time, null, shownSymbol())) return false;
    if (announce) ports.message(`${sideWord(side)} market position opened at ${formatPrice(entry, shownSymbol())}.`);
    return true;
  }

  // `editingOrderId` names the pending order the ticket is editing, which is then updated in place.
  function placeBacktestPendingOrder(side, type, values = {}, { editingOrderId = null } = {}) {
    const candle = currentCandle();
    if (!candle) {
      ports.message('Load the session chart first.');
      return false;
    }
    const v = readOrderValues(values);
    const symbol = shownSymbol();
    const quantity = backtestNormalizeQuantity(symbol, v.quantity);
    const refusal = validateBacktestLevels(side, v.entry, v.sl, v.tp) || pendingEntrySideError(side, type, v.entry, candle.close);
    if (refusal) {
      ports.message(refusal);
      return false;
    }
    const expiresAt = v.expiryMinutes ? candle.time + v.expiryMinutes * 60 : null;
    const levels = { side, type, quantity, entry: v.entry, sl: v.sl, tp: v.tp, expiresAt };
    const editing = editingOrderId && state.orders.find((o) => o.id === editingOrderId && o.status === 'pending');
    let order;
    if (editing) {
      order = Object.assign(editing, levels, { updatedAt: candle.time, lastEvaluatedTime: candle.time });
      ledger('order-modified', { symbol: order.symbol, orderId: order.id, detail: orderDetail(order) });
    } else {
      order = { id: newId('ord'), symbol, ...levels, status: 'pending', createdAt: candle.time, lastEvaluatedTime: candle.time };
      state.orders.push(order);
      ledger('order-placed', { symbol, orderId: order.id, detail: orderDetail(order) });
    }
    ports.saveNow();
    ports.refresh();
    ports.message(orderPlacedMessage(side, type, !!editing));
    return true;
  }

  const placeBacktestLimitOrder = (side, values, opts) => placeBacktestPendingOrder(side, 'limit', values, opts);
  const placeBacktestStopOrder = (side, values, opts) => placeBacktestPendingOrder(side, 'stop', values, opts);

  function cancelBacktestOrder(id) {
    const order = state.orders.find((o) => o.id === id && o.status === 'pending');
    if (!order) return false;
    order.status = 'cancelled';
    order.cancelledAt = state.replayCursorTime ?? null;
    ledger('order-cancelled', { symbol: order.symbol, orderId: order.id, detail: `${order.side} ${order.type}` });
    ports.saveNow();
    ports.refresh();
    return true;
  }

  // The pending orders in list order, rebuilt when the list is replaced or grows; orders that
  // leave "pending" are dropped after each pass. `orders` keeps every order ever placed, so
  // walking it on every revealed minute would grow with the session.
  const book = { list: null, length: -1, pending: [] };
  function pendingBook() {
    if (book.list !== state.orders || book.length !== state.orders.length) {
      book.list = state.orders;
      book.length = state.orders.length;
      book.pending = state.orders.filter((o) => o.status === 'pending');
    }
    return book.pending;
  }

  // A record is evaluated on candles after the last one it was settled on: an order placed (or a
  // position opened) at a candle's close never meets that candle's earlier prices, also when the
  // replay steps back and reveals it again. Answers the ids of the orders filled on this candle.
  function evaluateOrders(symbol, c, spread, slippage) {
    const pending = pendingBook();
    const filled = new Set();
    let settled = false;
    for (const order of pending) {
      if (order.status !== 'pending' || order.symbol !== symbol) continue;
      if (c.time <= (order.lastEvaluatedTime ?? order.createdAt)) continue;
      if (order.expiresAt !== null && order.expiresAt !== undefined && c.time >= order.expiresAt) {
        order.status = 'expired';
        order.expiredAt = c.time;
        ledger('order-expired', { symbol, orderId: order.id, detail: `${order.side} ${order.type}` });
        settled = true;
        continue;
      }
      const fill = orderFill(order, c, spread, slippage);
      if (fill) {
        // Without a rate the order stays pending and this candle is evaluated again on the next pass.
        if (!Number.isFinite(backtestConversionRate(symbol, fill.price))) {
          ports.message(RATE_MISSING_OPEN);
          continue;
        }
        const opened = ops.openBacktestPosition(order.side, fill.price, order.sl, order.tp, order.quantity, c.time, order.id, symbol);
        order.status = opened ? 'filled' : 'rejected';
        if (opened) filled.add(order.id);
        settled = true;
        order.filledAt = c.time;
        order.fillPrice = fill.price;
        ledger(opened ? 'order-filled' : 'order-rejected', { symbol, orderId: order.id, detail: `@ ${formatPrice(fill.price, symbol)}` });
      }
      order.lastEvaluatedTime = c.time;
    }
    if (settled && pending === book.pending) book.pending = pending.filter((o) => o.status === 'pending');
    return filled;
  }

  // A position opened by an order filled on this candle meets the same candle.
  function evaluatePositions(symbol, c, spread, slippage, filledOrders) {
    const rule = backtestAmbiguityRule(state);
    for (const p of state.positions.slice()) {
      if (p.symbol !== symbol) continue;
      const fresh = p.openedAt === c.time && filledOrders.has(p.orderId);
      if (!fresh && c.time <= (p.lastEvaluatedTime ?? p.openedAt)) continue;
      p.lastPrice = c.close;
      const previous = p.lastEvaluatedTime;
      p.lastEvaluatedTime = c.time;
      const exit = positionExit(p, c, spread, slippage, rule);
      // A close refused for a missing rate leaves the candle to be evaluated again.
      if (exit && !finalizeBacktestPosition(p, exit.exit, c.time, exit.reason, exit)) p.lastEvaluatedTime = previous;
    }
  }

  function processBacktestCandle(symbol, candle) {
    const market = upper(symbol);
    const saved = { ...processing };
    processing.symbol = market;
    processing.time = candle.time;
    try {
      const spread = ops.backtestSpread();
      const { slippage } = backtestFees(state);
      const filled = evaluateOrders(market, candle, spread, slippage);
      evaluatePositions(market, candle, spread, slippage, filled);
    } finally {
      processing.symbol = saved.symbol;
      processing.time = saved.time;
    }
  }

  /** Runs the candles of source bars after the market's earliest pending evaluation and up to `cutoff` (seconds). */
  function processBacktestExecutionsThrough(symbol, bars, cutoff) {
    const market = upper(symbol);
    const start = earliestEvaluationTime(state, market);
    if (start === null) return 0;
    let lo = 0;
    let hi = bars.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (Math.floor(bars[mid][0] / 1000) > start) hi = mid;
      else lo = mid + 1;
    }
    let processed = 0;
    for (let i = lo; i < bars.length; i += 1) {
      const b = bars[i];
      const time = Math.floor(b[0] / 1000);
      if (time > cutoff) break;
      ops.processBacktestCandle(market, { time, open: b[1], high: b[2], low: b[3], close: b[4] });
      processed += 1;
    }
    ports.saveNow();
    ports.refresh();
    return processed;
  }

  function executeBacktestClose(position, exit, time, reason, quantity, meta = {}) {
    const p = state.positions.find((x) => x.id === position?.id);
    if (!p) return null;
    const closeQuantity = Math.min(p.quantity, backtestNormalizeQuantity(p.symbol, quantity));
    const fee = commission(p.symbol, closeQuantity, true);
    const grossPnl = backtestPositionGross(p, exit, closeQuantity);
    if (!Number.isFinite(grossPnl)) {
      ports.message(RATE_MISSING_CLOSE);
      return null;
    }
    state.balance += grossPnl - fee;
    applyClose(p, { quantity: closeQuantity, exit, time, reason, grossPnl, fee });
    const open = p.quantity > 0;
    ledger(open ? 'position-partially-closed' : 'position-closed', {
      symbol: p.symbol, orderId: p.orderId ?? undefined, positionId: p.id, detail: closeDetail(closeQuantity, exit, reason, p.symbol),
    });
    if (open) return p;
    state.positions.splice(state.positions.indexOf(p), 1);
    const closed = closedPositionRecord(p, { time, reason, balanceAfter: state.balance, ambiguous: meta.ambiguous, ambiguityRule: meta.ambiguityRule });
    state.closedPositions.push(closed);
    ports.positionClosed(closed, p);
    return closed;
  }

  function finalizeBacktestPosition(position, exit, time, reason, meta = {}) {
    const closed = executeBacktestClose(position, exit, time, reason, position.quantity, meta);
    if (closed?.status === 'closed') ports.pauseAtPositionClose(closed);
    return closed;
  }

  function closeBacktestPosition(id) {
    const p = state.positions.find((x) => x.id === id);
    if (!p) return false;
    if (p.symbol !== shownSymbol()) {
      ports.message(`Switch to ${p.symbol} before manually closing this position.`);
      return false;
    }
    const candle = currentCandle();
    if (!candle) return false;
    const closed = executeBacktestClose(p, ops.backtestExecutionPrice(p.side, candle.close, true), candle.time, 'manual', p.quantity);
    if (!closed) return false;
    ports.pauseAtPositionClose(closed);
    ports.saveNow();
    ports.refresh();
    ports.message('Position closed.');
    return true;
  }

  function partialCloseBacktestPosition(id, quantity) {
    const p = state.positions.find((x) => x.id === id);
    if (!p) return false;
    if (p.symbol !== shownSymbol()) {
      ports.message(`Switch to ${p.symbol} before closing.`);
      return false;
    }
    const q = Number(quantity);
    if (!(Number.isFinite(q) && q > 0 && q <= p.quantity)) {
      ports.message(`Enter a close quantity up to ${p.quantity}.`);
      return false;
    }
    const candle = currentCandle();
    if (!candle) return false;
    const whole = Math.min(p.quantity, backtestNormalizeQuantity(p.symbol, q)) >= p.quantity;
    const result = executeBacktestClose(p, ops.backtestExecutionPrice(p.side, candle.close, true), candle.time,
      whole ? 'manual' : 'partial', q);
    if (!result) return false;
    if (result.status === 'closed') ports.pauseAtPositionClose(result);
    ports.saveNow();
    ports.refresh();
    ports.message(result.status === 'closed' ? 'Position closed.' : 'Partial close completed.');
    return true;
  }

  /**
   * Raises an open position of the shown market to `quantity` at the current price: the added
   * part needs its margin and pays its opening fee, the entry becomes the quantity-weighted
   * average and the initial risk grows by the added part's risk. Answers true when accepted.
   */
  function increaseBacktestPosition(id, quantity) {
    const p = state.positions.find((x) => x.id === id);
    if (!p) return false;
    if (p.symbol !== shownSymbol()) {
      ports.message(`Switch to ${p.symbol} before changing this position.`);
      return false;
    }
    const candle = currentCandle();
    if (!candle) {
      ports.message('Current market price is unavailable.');
      return false;
    }
    const target = backtestNormalizeQuantity(p.symbol, quantity);
    const added = round8(target - p.quantity);
    if (!(added > 0)) return false;
    const price = ops.backtestExecutionPrice(p.side, candle.close, false);
    const fee = commission(p.symbol, added, false);
    const margin = ops.backtestRequiredMargin(p.symbol, price, added);
    const { freeMargin } = backtestAccountSnapshot();
    const addedRisk = Math.abs(backtestPositionGross({ ...p, entry: price }, p.sl, added));
    if (!Number.isFinite(margin) || !Number.isFinite(freeMargin) || !Number.isFinite(addedRisk)) {
      ports.message(RATE_MISSING_OPEN);
      return false;
    }
    if (margin + fee > freeMargin) {
      ports.message('Insufficient free margin for this position.');
      return false;
    }
    const before = p.quantity;
    p.entry = (p.entry * before + price * added) / target;
    p.quantity = target;
    p.initialQuantity = round8((Number(p.initialQuantity) || before) + added);
    p.initialRisk = (Number(p.initialRisk) || 0) + addedRisk;
    p.openFee = (Number(p.openFee) || 0) + fee;
    state.balance -= fee;
    ledger('position-modified', { symbol: p.symbol, positionId: p.id, detail: `Quantity ${before} → ${target}` });
    ports.saveNow();
    ports.refresh();
    return true;
  }

  function backtestPositionLevelsError(position, sl, tp) {
    const candle = position.symbol === shownSymbol() ? currentCandle() : null;
    const reference = candle ? candle.close : position.lastPrice ?? NaN;
    return validateBacktestPositionLevels(position, sl, tp, Number(reference), ops.backtestSpread());
  }

  /** Moves an open position's stop and target after the check; answers true when accepted. */
  function updateBacktestPositionLevels(id, sl, tp) {
    const p = state.positions.find((x) => x.id === id);
    if (!p) return false;
    const refusal = backtestPositionLevelsError(p, sl, tp);
    if (refusal) {
      ports.message(refusal);
      return false;
    }
    const price = (v) => formatPrice(v, p.symbol);
    const detail = `SL ${price(p.sl)}→${price(sl)}, TP ${price(p.tp)}→${price(tp)}`;
    p.sl = sl;
    p.tp = tp;
    ledger('position-modified', { symbol: p.symbol, positionId: p.id, detail });
    ports.saveNow();
    ports.refresh();
    return true;
  }

  function resetBacktestAccount() {
    state.balance = Number(state.startingBalance) || 10000;
    state.orders = [];
    state.positions = [];
    state.closedPositions = [];
    state.ledger = [];
    ports.changed({ type: 'account-reset' });
    ports.saveNow();
    ports.refresh();
    ports.message('Backtesting account reset. Existing journal records were kept.');
  }

  function updateBacktestFeeSettings({ commission: c, slippage, spread } = {}) {
    const clamp = (v) => Math.max(0, Number(v) || 0);
    state.fees = { ...state.fees, commission: clamp(c), slippage: clamp(slippage), spread: clamp(spread) };
    const f = state.fees;
    ledger('cost-settings', { detail: `spread ${f.spread}, commission ${f.commission}, slippage ${f.slippage}` });
    ports.saveNow();
  }

  function updateBacktestExecutionSettings({ leverage, ambiguityRule } = {}) {
    state.execution = { ...state.execution, leverage: Math.max(1, Number(leverage) || 100), ambiguityRule };
    state.execution.ambiguityRule = backtestAmbiguityRule(state);
    ledger('execution-settings', { detail: `1:${state.execution.leverage}, ${state.execution.ambiguityRule}` });
    ports.saveNow();
  }

  /** {fileName, text} of the ledger export. */
  function exportBacktestExecutionLedger({ profileName = '' } = {}) {
    const doc = backtestLedgerExport(state, { profileId: options.profileId, profileName, exportedAt: new Date(now()).toISOString() });
    return { fileName: backtestLedgerFileName(options.profileId), text: backtestLedgerExportText(doc) };
  }

  return {
    state,
    ...ops,
    processingSymbol: () => processing.symbol,
    backtestConversionRate,
    backtestNormalizeQuantity,
    backtestPositionGross,
    backtestAccountSnapshot,
    backtestLedger: ledger,
    backtestCommission: commission,
    backtestCurrentCandle: currentCandle,
    placeBacktestMarketOrder,
    placeBacktestPendingOrder,
    placeBacktestLimitOrder,
    placeBacktestStopOrder,
    cancelBacktestOrder,
    processBacktestExecutionsThrough,
    executeBacktestClose,
    finalizeBacktestPosition,
    closeBacktestPosition,
    partialCloseBacktestPosition,
    increaseBacktestPosition,
    validateBacktestPositionLevels: backtestPositionLevelsError,
    updateBacktestPositionLevels,
    resetBacktestAccount,
    updateBacktestFeeSettings,
    updateBacktestExecutionSettings,
    exportBacktestExecutionLedger,
  };
}
