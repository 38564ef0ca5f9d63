// The execution engine of a backtest profile: one object per loaded state that places, fills,
// evaluates and closes, with the operations a per-market set-up may replace and the ports
// through which the chart, the journal and saving hear about what happened.
import { backtestInstrumentSpec as baseInstrumentSpec, normalizeQuantityToStep, round8 } from './instruments.js';
import { executionPrice } from './prices.js';
import { orderFill, positionExit } from './fills.js';
import { conversionRate, pairRatesFromMemory } from './conversion.js';
import { accountFigures, requiredMargin } from './margin.js';
import {
  marketOrderMessage, orderDetail, orderPlacedMessage, pendingEntrySideError, readOrderValues, sideWord,
  validateBacktestLevels, validateBacktestPositionLevels,
} from './orders.js';
import { closedPart, closeDetail, closedPositionRecord, positionGross, raisedPart } from './positions.js';
import { backtestLedgerExport, backtestLedgerExportText, backtestLedgerFileName } from './ledger.js';
import { engineId, ledgerEntry } from '../../markets/index.js';
import { formatPrice } from '../../markets/index.js';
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
 * An engine over `state` (a version-4 backtest state). The engine never changes a state, list or
 * record it has been given or has handed out: each operation (or `transaction`, one replay step)
 * works on copies of the lists and records it changes, shares the rest, and writes the next state
 * with one `commit(next)`; `read()` answers the state as it is now (the store's; give both or
 * neither: without them the engine keeps its latest state itself, `engine.state`). The ports hear
 * about the operation after that write.
 * Options: `profileId`, `candleMemory` (Map profile|symbol|start|end → source bars),
 * `currentCandle()` (the one-minute candle at the replay cursor of the shown market, or null),
 * `commission(symbol, quantity, isExit)` (per-fill commission hook; `fees.commission` without it),
 * `wrappers` (name → (base, ...args) => answer, for REPLACEABLE_OPERATIONS), `now()`, `random()`,
 * and `ports`: `message(text)`, `saveNow()`, `refresh()`, `positionOpened(position)`,
 * `positionClosed(closed, position)`, `pauseAtPositionClose(closed)` and `changed(entry)`, which
 * hears every ledger entry as it is written and `{type: 'account-reset'}` after a reset.
 */
export function createBacktestEngine(initial, options = {}) {
  const now = options.now ?? Date.now;
  const random = options.random ?? Math.random;
  const currentCandle = options.currentCandle ?? (() => null);
  // Without `read` and `commit` the engine holds its state itself; `initial` is never written.
  let held = initial;
  const commit = options.commit ?? ((next) => {
    held = next;
  });
  const read = options.read ?? (() => held);
  const ports = {
    message: ignore, saveNow: ignore, refresh: ignore,
    positionOpened: ignore, positionClosed: ignore, pauseAtPositionClose: ignore, changed: ignore,
    ...options.ports,
  };
  const processing = { symbol: null, time: null, costs: null };
  const newId = (prefix) => engineId(prefix, now(), random);
  const upper = (s) => String(s ?? '').trim().toUpperCase();

  // The operation under way: the next state, the lists and records already copied for it and the
  // port calls that wait for its write.
  let tx = null;
  const state = () => tx?.next ?? read();
  const shownSymbol = () => upper(state().symbol);

  /** Runs `fn` as one change of the state: one write at the end (when anything changed), then the ports. */
  function transaction(fn) {
    if (tx) return fn();
    const current = read();
    tx = { base: current, next: null, copied: new Set(), after: [] };
    let done;
    try {
      return fn();
    } finally {
      done = tx;
      tx = null;
      if (done.next) commit(done.next);
      for (const call of done.after) call();
    }
  }

  // Port calls wait for the write, so what they read is the state after the operation.
  const later = (name) => (...args) => whenWritten(() => ports[name](...args));
  const whenWritten = (fn) => (tx ? tx.after.push(fn) : fn());
  const tell = {
    saveNow: later('saveNow'), refresh: later('refresh'), positionOpened: later('positionOpened'),
    positionClosed: later('positionClosed'), pauseAtPositionClose: later('pauseAtPositionClose'), changed: later('changed'),
  };

  // The writable next state of the operation: the top level copied once, a list or record copied
  // the first time the operation changes it; what it does not change stays shared.
  const draft = () => {
    if (!tx) throw new Error('the backtest state changes only inside a transaction');
    tx.next ??= { ...tx.base };
    return tx.next;
  };
  const copyOnce = (value, copy) => {
    if (tx.copied.has(value)) return value;
    const fresh = copy(value);
    tx.copied.add(fresh);
    return fresh;
  };
  const draftList = (name) => {
    const next = draft();
    next[name] = copyOnce(next[name] ?? [], (list) => list.slice());
    return next[name];
  };
  /** The writable copy of the record at `index` of the list `name`. */
  const draftAt = (name, index) => {
    const list = draftList(name);
    list[index] = copyOnce(list[index], (record) => Object.assign({}, record));
    return list[index];
  };
  const indexOfId = (name, id) => state()[name].findIndex((x) => x.id === id);
  /** Changes the record of `id` in the list `name` with `changes` (an object or fn(record)); answers the new record or null. */
  function changeRecord(name, id, changes) {
    const index = indexOfId(name, id);
    if (index < 0) return null;
    const record = draftAt(name, index);
    Object.assign(record, typeof changes === 'function' ? changes(record) : changes);
    return record;
  }
  const append = (name, record) => {
    draftList(name).push(record);
    return record;
  };
  const setMembers = (members) => Object.assign(draft(), members);

  const ledger = (type, data = {}) => transaction(() => {
    const entry = ledgerEntry(type, data, {
      id: newId('evt'), recordedAt: new Date(now()).toISOString(), replayTime: state().replayCursorTime ?? null,
    });
    append('ledger', entry);
    tell.changed(entry);
    return entry;
  });

  // The fees while a candle is processed: a per-market set-up's costs over the profile's.
  const fees = () => backtestFees(processing.costs ? { fees: { ...state().fees, ...processing.costs } } : state());

  const commission = (symbol, quantity, isExit) => {
    const hooked = options.commission?.(symbol, quantity, isExit);
    return Number.isFinite(hooked) ? hooked : fees().commission;
  };

  const base = {
    backtestInstrumentSpec: (symbol) => baseInstrumentSpec(symbol),
    backtestSpread: () => fees().spread,
    backtestExecutionPrice: (side, mid, isExit) =>
      executionPrice(side, mid, isExit, ops.backtestSpread(), fees().slippage),
    backtestRequiredMargin: (symbol, entry, quantity) =>
      requiredMargin(entry, quantity, ops.backtestInstrumentSpec(symbol).contractSize,
        backtestConversionRate(symbol, entry), backtestLeverage(state())),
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
    const time = processing.time ?? state().replayCursorTime;
    const account = upper(state().currency) || 'USD';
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

  /** An open position's gross P&L now: at the shown market's current exit price, else at its last price. */
  function backtestOpenPnl(p) {
    const candle = currentCandle();
    const exit = p.symbol === shownSymbol() && candle ? ops.backtestExecutionPrice(p.side, candle.close, true) : p.lastPrice ?? p.entry;
    return backtestPositionGross(p, exit, p.quantity);
  }

  function backtestAccountSnapshot() {
    const s = state();
    return accountFigures({
      balance: s.balance,
      positions: s.positions,
      closedPositions: s.closedPositions,
      unrealizedOf: backtestOpenPnl,
      marginOf: (p) => ops.backtestRequiredMargin(p.symbol, p.entry, p.quantity),
      riskOf: (p) => backtestPositionGross(p, p.sl, p.quantity),
    });
  }

  const addToBalance = (amount) => setMembers({ balance: state().balance + amount });

  function openBacktestPosition(side, entry, sl, tp, quantity, time, orderId, symbol) {
    return transaction(() => {
      const market = upper(symbol) || shownSymbol();
      const q = backtestNormalizeQuantity(market, quantity);
      const fee = commission(market, q, false);
      const margin = ops.backtestRequiredMargin(market, entry, q);
      const { freeMargin } = backtestAccountSnapshot();
      const draftPosition = { symbol: market, side, entry, contractSize: ops.backtestInstrumentSpec(market).contractSize };
      const initialRisk = Math.abs(backtestPositionGross(draftPosition, sl, q));
      if (!Number.isFinite(margin) || !Number.isFinite(freeMargin) || !Number.isFinite(initialRisk)) {
        ports.message(RATE_MISSING_OPEN);
        return null;
      }
      if (margin + fee > freeMargin) {
        ledger('order-rejected', { symbol: market, orderId: orderId ?? undefined, detail: 'insufficient free margin' });
        ports.message('Insufficient free margin for this position.');
        return null;
      }
      const s = state();
      const position = {
        id: newId('pos'), orderId: orderId ?? null, symbol: market, side, quantity: q, initialQuantity: q,
        contractSize: draftPosition.contractSize, timeframe: s.chartTimeframe, executionCosts: { ...s.fees, ...processing.costs },
        entry, sl, initialSl: sl, tp, openedAt: time, lastEvaluatedTime: time, lastPrice: null,
        initialRisk, openFee: fee, closeFees: 0, realizedGross: 0, partialCloses: [],
        balanceBeforeEntry: s.balance, status: 'open',
      };
      addToBalance(-fee);
      append('positions', position);
      tx.copied.add(position);
      ledger('position-opened', { symbol: market, orderId: position.orderId ?? undefined, positionId: position.id,
        detail: `${sideWord(side)} ${q} @ ${formatPrice(entry, market)}` });
      tell.positionOpened(position);
      tell.saveNow();
      tell.refresh();
      return position;
    });
  }

  // `announce` false leaves the message to the caller (orders from position drawings word their own),
  // which then gets what the order did, {price, reduced, closedAll, opened, increased}, instead of true.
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
    const market = shownSymbol();
    // With hedging off an order may only reduce the opposite positions: the message says what it did.
    const opposite = () => state().positions.filter((p) => p.symbol === market && p.side !== side);
    const before = opposite().reduce((sum, p) => sum + p.quantity, 0);
    // ...and a same-side order is added to the position it already holds.
    const held = new Map(state().positions.filter((p) => p.symbol === market && p.side === side).map((p) => [p.id, p.quantity]));
    const result = transaction(() => ops.openBacktestPosition(side, entry, sl, tp, quantity, candle.time, null, market));
    if (!result) return false;
    const left = opposite();
    const increased = held.has(result.id) ? round8(result.quantity - held.get(result.id)) : 0;
    const outcome = {
      price: formatPrice(entry, market), reduced: round8(before - left.reduce((sum, p) => sum + p.quantity, 0)),
      closedAll: !left.length, opened: result.status !== 'netted' && !increased, increased,
    };
    if (!announce) return outcome;
    ports.message(marketOrderMessage(side, outcome.price, outcome));
    return true;
  }

  // `editingOrderId` names the pending order the ticket is editing, which is then given the new levels.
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
    const editing = editingOrderId && state().orders.some((o) => o.id === editingOrderId && o.status === 'pending');
    transaction(() => {
      if (editing) {
        const order = changeRecord('orders', editingOrderId, { ...levels, updatedAt: candle.time, lastEvaluatedTime: candle.time });
        ledger('order-modified', { symbol: order.symbol, orderId: order.id, detail: orderDetail(order) });
      } else {
        const order = append('orders', { id: newId('ord'), symbol, ...levels, status: 'pending', createdAt: candle.time, lastEvaluatedTime: candle.time });
        tx.copied.add(order);
        ledger('order-placed', { symbol, orderId: order.id, detail: orderDetail(order) });
      }
      tell.saveNow();
      tell.refresh();
    });
    ports.message(orderPlacedMessage(side, type, !!editing));
    return true;
  }

  const placeBacktestLimitOrder = (side, values, opts) => placeBacktestPendingOrder(side, 'limit', values, opts);
  const placeBacktestStopOrder = (side, values, opts) => placeBacktestPendingOrder(side, 'stop', values, opts);

  function cancelBacktestOrder(id) {
    if (!state().orders.some((o) => o.id === id && o.status === 'pending')) return false;
    transaction(() => {
      const order = changeRecord('orders', id, { status: 'cancelled', cancelledAt: state().replayCursorTime ?? null });
      ledger('order-cancelled', { symbol: order.symbol, orderId: order.id, detail: `${order.side} ${order.type}` });
      tell.saveNow();
      tell.refresh();
    });
    return true;
  }

  // The indexes of the pending orders in the order list, rebuilt when the list is replaced (other
  // than by a pass's own copy) or grows; orders that leave "pending" are dropped after each pass. `orders` keeps
  // every order ever placed, so walking it on every revealed minute would grow with the session.
  const book = { list: null, length: -1, pending: [] };
  function pendingBook() {
    const orders = state().orders;
    if (book.list !== orders || book.length !== orders.length) {
      book.list = orders;
      book.length = orders.length;
      book.pending = [];
      orders.forEach((o, index) => {
        if (o.status === 'pending') book.pending.push(index);
      });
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
    for (const index of pending) {
      const seen = state().orders[index];
      if (seen.status !== 'pending' || seen.symbol !== symbol) continue;
      if (c.time <= (seen.lastEvaluatedTime ?? seen.createdAt)) continue;
      if (seen.expiresAt !== null && seen.expiresAt !== undefined && c.time >= seen.expiresAt) {
        Object.assign(draftAt('orders', index), { status: 'expired', expiredAt: c.time });
        ledger('order-expired', { symbol, orderId: seen.id, detail: `${seen.side} ${seen.type}` });
        settled = true;
        continue;
      }
      const fill = orderFill(seen, c, spread, slippage);
      if (fill) {
        // Without a rate the order stays pending and this candle is evaluated again on the next pass.
        if (!Number.isFinite(backtestConversionRate(symbol, fill.price))) {
          ports.message(RATE_MISSING_OPEN);
          continue;
        }
        const opened = ops.openBacktestPosition(seen.side, fill.price, seen.sl, seen.tp, seen.quantity, c.time, seen.id, symbol);
        if (opened) filled.add(seen.id);
        settled = true;
        Object.assign(draftAt('orders', index), { status: opened ? 'filled' : 'rejected', filledAt: c.time, fillPrice: fill.price });
        ledger(opened ? 'order-filled' : 'order-rejected', { symbol, orderId: seen.id, detail: `@ ${formatPrice(fill.price, symbol)}` });
      }
      draftAt('orders', index).lastEvaluatedTime = c.time;
    }
    if (settled && pending === book.pending) book.pending = pending.filter((index) => state().orders[index].status === 'pending');
    book.list = state().orders;
    book.length = book.list.length;
    return filled;
  }

  // A position opened by an order filled on this candle meets the same candle.
  function evaluatePositions(symbol, c, spread, slippage, filledOrders) {
    const rule = backtestAmbiguityRule(state());
    for (const seen of state().positions.slice()) {
      if (seen.symbol !== symbol) continue;
      const fresh = seen.openedAt === c.time && filledOrders.has(seen.orderId);
      if (!fresh && c.time <= (seen.lastEvaluatedTime ?? seen.openedAt)) continue;
      const previous = seen.lastEvaluatedTime;
      const p = changeRecord('positions', seen.id, { lastPrice: c.close, lastEvaluatedTime: c.time });
      const exit = positionExit(p, c, spread, slippage, rule);
      // A close refused for a missing rate leaves the candle to be evaluated again.
      if (exit && !finalizeBacktestPosition(p, exit.exit, c.time, exit.reason, exit)) changeRecord('positions', p.id, { lastEvaluatedTime: previous });
    }
  }

  function processBacktestCandle(symbol, candle) {
    const market = upper(symbol);
    const saved = { ...processing };
    processing.symbol = market;
    processing.time = candle.time;
    try {
      transaction(() => {
        const spread = ops.backtestSpread();
        const { slippage } = fees();
        const filled = evaluateOrders(market, candle, spread, slippage);
        evaluatePositions(market, candle, spread, slippage, filled);
      });
    } finally {
      Object.assign(processing, saved);
    }
  }

  /** Runs the candles of source bars after the market's earliest pending evaluation and up to `cutoff` (seconds). */
  function processBacktestExecutionsThrough(symbol, bars, cutoff) {
    const market = upper(symbol);
    const start = earliestEvaluationTime(state(), market);
    if (start === null) return 0;
    let lo = 0;
    let hi = bars.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (Math.floor(bars.timeMs(mid) / 1000) > start) hi = mid;
      else lo = mid + 1;
    }
    let processed = 0;
    transaction(() => {
      for (let i = lo; i < bars.length; i += 1) {
        const candle = bars.candle(i);
        if (candle.time > cutoff) break;
        ops.processBacktestCandle(market, candle);
        processed += 1;
      }
      tell.saveNow();
      tell.refresh();
    });
    return processed;
  }

  function executeBacktestClose(position, exit, time, reason, quantity, meta = {}) {
    const seen = state().positions.find((x) => x.id === position?.id);
    if (!seen) return null;
    const closeQuantity = Math.min(seen.quantity, backtestNormalizeQuantity(seen.symbol, quantity));
    const fee = commission(seen.symbol, closeQuantity, true);
    const grossPnl = backtestPositionGross(seen, exit, closeQuantity);
    if (!Number.isFinite(grossPnl)) {
      ports.message(RATE_MISSING_CLOSE);
      return null;
    }
    return transaction(() => {
      addToBalance(grossPnl - fee);
      const p = changeRecord('positions', seen.id, (record) => closedPart(record, { quantity: closeQuantity, exit, time, reason, grossPnl, fee }));
      const open = p.quantity > 0;
      ledger(open ? 'position-partially-closed' : 'position-closed', {
        symbol: p.symbol, orderId: p.orderId ?? undefined, positionId: p.id, detail: closeDetail(closeQuantity, exit, reason, p.symbol),
      });
      if (open) return p;
      const positions = draftList('positions');
      positions.splice(positions.indexOf(p), 1);
      const closed = closedPositionRecord(p, { time, reason, balanceAfter: state().balance, ambiguous: meta.ambiguous, ambiguityRule: meta.ambiguityRule });
      append('closedPositions', closed);
      tell.positionClosed(closed, p);
      return closed;
    });
  }

  function finalizeBacktestPosition(position, exit, time, reason, meta = {}) {
    return transaction(() => {
      const closed = executeBacktestClose(position, exit, time, reason, position.quantity, meta);
      if (closed?.status === 'closed') tell.pauseAtPositionClose(closed);
      return closed;
    });
  }

  function closeBacktestPosition(id) {
    const p = state().positions.find((x) => x.id === id);
    if (!p) return false;
    if (p.symbol !== shownSymbol()) {
      ports.message(`Switch to ${p.symbol} before manually closing this position.`);
      return false;
    }
    const candle = currentCandle();
    if (!candle) return false;
    const closed = transaction(() => {
      const result = executeBacktestClose(p, ops.backtestExecutionPrice(p.side, candle.close, true), candle.time, 'manual', p.quantity);
      if (result) {
        tell.pauseAtPositionClose(result);
        tell.saveNow();
        tell.refresh();
      }
      return result;
    });
    if (!closed) return false;
    ports.message('Position closed.');
    return true;
  }

  function partialCloseBacktestPosition(id, quantity) {
    const p = state().positions.find((x) => x.id === id);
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
    const result = transaction(() => {
      const answer = executeBacktestClose(p, ops.backtestExecutionPrice(p.side, candle.close, true), candle.time,
        whole ? 'manual' : 'partial', q);
      if (answer) {
        if (answer.status === 'closed') tell.pauseAtPositionClose(answer);
        tell.saveNow();
        tell.refresh();
      }
      return answer;
    });
    if (!result) return false;
    ports.message(result.status === 'closed' ? 'Position closed.' : 'Partial close completed.');
    return true;
  }

  /**
   * Raises an open position of the shown market to `quantity` at the current price: the added
   * part needs its margin and pays its opening fee, the entry becomes the quantity-weighted
   * average of what is open (the average paid is kept beside it) and the initial risk grows by
   * the added part's risk. Answers true when accepted.
   */
  function increaseBacktestPosition(id, quantity) {
    const p = state().positions.find((x) => x.id === id);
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
    transaction(() => {
      changeRecord('positions', id, {
        ...raisedPart(p, price, added),
        initialRisk: (Number(p.initialRisk) || 0) + addedRisk,
        openFee: (Number(p.openFee) || 0) + fee,
      });
      addToBalance(-fee);
      ledger('position-modified', { symbol: p.symbol, positionId: p.id, detail: `Quantity ${before} → ${target}` });
      tell.saveNow();
      tell.refresh();
    });
    return true;
  }

  function backtestPositionLevelsError(position, sl, tp) {
    const candle = position.symbol === shownSymbol() ? currentCandle() : null;
    const reference = candle ? candle.close : position.lastPrice ?? NaN;
    return validateBacktestPositionLevels(position, sl, tp, Number(reference), ops.backtestSpread());
  }

  /**
   * Moves an open position's stop and target after the check; answers true when accepted. A level
   * moved alone on the chart (`moved` "sl" or "tp") is logged alone: "SL a → b".
   */
  function updateBacktestPositionLevels(id, sl, tp, { moved = null } = {}) {
    const p = state().positions.find((x) => x.id === id);
    if (!p) return false;
    const refusal = backtestPositionLevelsError(p, sl, tp);
    if (refusal) {
      ports.message(refusal);
      return false;
    }
    const price = (v) => formatPrice(v, p.symbol);
    const detail = moved === 'sl' || moved === 'tp'
      ? `${moved.toUpperCase()} ${price(p[moved])} → ${price(moved === 'sl' ? sl : tp)}`
      : `SL ${price(p.sl)}→${price(sl)}, TP ${price(p.tp)}→${price(tp)}`;
    transaction(() => {
      changeRecord('positions', id, { sl, tp });
      ledger('position-modified', { symbol: p.symbol, positionId: p.id, detail });
      tell.saveNow();
      tell.refresh();
    });
    return true;
  }

  function resetBacktestAccount() {
    transaction(() => {
      setMembers({ balance: Number(state().startingBalance) || 10000, orders: [], positions: [], closedPositions: [], ledger: [] });
      tell.changed({ type: 'account-reset' });
      tell.saveNow();
      tell.refresh();
    });
    ports.message('Backtesting account reset. Existing journal records were kept.');
  }

  // The ledger records a settings change only when it changed something.
  function updateBacktestFeeSettings({ commission: c, slippage, spread } = {}) {
    const clamp = (v) => Math.max(0, Number(v) || 0);
    const before = backtestFees(state());
    const f = { ...state().fees, commission: clamp(c), slippage: clamp(slippage), spread: clamp(spread) };
    if (f.commission === before.commission && f.slippage === before.slippage && f.spread === before.spread) return;
    transaction(() => {
      setMembers({ fees: f });
      ledger('cost-settings', { detail: `spread ${f.spread}, commission ${f.commission}, slippage ${f.slippage}` });
      tell.saveNow();
    });
  }

  /** A leverage left out (a set-up profile's margin is per market) keeps the stored one. */
  function updateBacktestExecutionSettings({ leverage, ambiguityRule } = {}) {
    const s = state();
    const execution = { ...s.execution, leverage: leverage === undefined ? backtestLeverage(s) : Math.max(1, Number(leverage) || 100), ambiguityRule };
    execution.ambiguityRule = backtestAmbiguityRule({ execution });
    if (execution.leverage === backtestLeverage(s) && execution.ambiguityRule === backtestAmbiguityRule(s)) return;
    transaction(() => {
      setMembers({ execution });
      ledger('execution-settings', { detail: `1:${execution.leverage}, ${execution.ambiguityRule}` });
      tell.saveNow();
    });
  }

  /** {fileName, text} of the ledger export; `marketCosts` are a set-up profile's costs per market. */
  function exportBacktestExecutionLedger({ profileName = '', marketCosts = null } = {}) {
    const doc = backtestLedgerExport(state(), { profileId: options.profileId, profileName, exportedAt: new Date(now()).toISOString(), marketCosts });
    return { fileName: backtestLedgerFileName(options.profileId), text: backtestLedgerExportText(doc) };
  }

  return {
    get state() {
      return state();
    },
    ...ops,
    transaction,
    processingSymbol: () => processing.symbol,
    backtestConversionRate,
    backtestNormalizeQuantity,
    backtestPositionGross,
    backtestAccountSnapshot,
    backtestOpenPnl,
    backtestLedger: ledger,
    backtestCommission: commission,
    backtestCurrentCandle: currentCandle,
    /** Runs `fn` after the write of the operation under way (now when none is). */
    whenWritten,
    /** Runs `fn` with a per-market set-up's costs ({spread, slippage, commission}) over the profile's fees. */
    withMarketCosts(costs, fn) {
      const saved = processing.costs;
      processing.costs = costs;
      try {
        return fn();
      } finally {
        processing.costs = saved;
      }
    },
    /** Changes an open position's members (an object or fn(position)); answers the new position or null. */
    changeBacktestPosition: (id, changes) => transaction(() => changeRecord('positions', id, changes)),
    /** Adds `amount` (negative for a fee) to the balance. */
    addToBacktestBalance: (amount) => transaction(() => addToBalance(amount)),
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
