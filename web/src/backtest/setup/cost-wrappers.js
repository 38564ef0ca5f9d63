// Per-market execution assumptions of a set-up backtest profile, applied to the engine through
// its `wrappers` and `commission` options: spread, slippage, commission, contract size, margin,
// netting when hedging is off, and the refusal to fill on a day whose data is not prepared.
import {
  backtestInstrumentSpec as engineInstrumentSpec, executionPrice, raisedPart, requiredMargin, round8, sideWord,
} from '../engine/index.js';
import { dayOfSeconds } from './days.js';
import { engineId, formatPrice } from '../../markets/index.js';
import { isCryptoMarket, priceUnit } from './profile-setup.js';

export const UNPREPARED_DAY = 'This market is not prepared for the replay date yet.';
const NO_MARGIN_FOR_REST = 'Insufficient free margin for the remaining order quantity.';
const SLIPPAGE_UNITS = { medium: 2 };

const upper = (s) => String(s ?? '').trim().toUpperCase();
const assumptionsOf = (state, symbol) => state?.profileSetup?.markets?.[upper(symbol)] ?? null;

/** {spread, commission, slippage} in price units (commission in account currency) of a market, or null without an entry. */
export function marketCosts(state, symbol) {
  const a = assumptionsOf(state, symbol);
  if (!a) return null;
  const unit = priceUnit(symbol);
  const costs = !!state.profileSetup.costs;
  const mode = a.slippageMode ?? 'off';
  let slippage = 0;
  if (mode === 'fixed') slippage = Math.max(0, Number(a.slippage) || 0);
  else if (mode !== 'off') slippage = (SLIPPAGE_UNITS[mode] ?? 1) * unit;
  return {
    spread: costs ? Math.max(0, Number(a.spread) || 0) * unit : 0,
    commission: costs ? Math.max(0, Number(a.commission) || 0) : 0,
    slippage,
  };
}

/** The costs a set-up profile charges a market's fills, as each position records them, or null without an entry. */
function chargedCosts(state, market) {
  const a = assumptionsOf(state, market);
  if (!a) return null;
  return { ...marketCosts(state, market), commissionMode: a.commissionMode ?? 'side', commissionPerUnit: a.commissionBasis !== 'flat' };
}

/** The costs a set-up profile charges, per market of its set-up ({} for a profile without one): what its ledger export names. */
export const profileMarketCosts = (state) => Object.fromEntries(Object.keys(state?.profileSetup?.markets ?? {})
  .map((market) => [market, chargedCosts(state, market)]));

/**
 * `backtestProfileCommission`: the commission of one fill, or undefined where the engine's own
 * fee applies (a profile without set-up). Costs off: 0; per lot (or flat per execution); a
 * round trip is charged whole on entry and not on exit; a market without an entry pays the profile fee.
 */
export function backtestProfileCommission(state, symbol, quantity, isExit) {
  const setup = state?.profileSetup;
  if (!setup) return undefined;
  if (!setup.costs) return 0;
  const a = assumptionsOf(state, symbol);
  if (!a) return Math.max(0, Number(state.fees?.commission) || 0);
  if (isExit && a.commissionMode === 'roundtrip') return 0;
  const commission = Math.max(0, Number(a.commission) || 0);
  return a.commissionBasis === 'flat' ? commission : commission * Math.abs(Number(quantity) || 0);
}

/** Contract size and step: crypto of a set-up profile 1 / 0.001, else the engine's, an older profile's size kept. */
export function setupInstrumentSpec(state, symbol) {
  const spec = state?.profileSetup && isCryptoMarket(symbol) ? { contractSize: 1, step: 0.001 } : engineInstrumentSpec(symbol);
  const legacy = Number(assumptionsOf(state, symbol)?.legacyContractSize);
  return legacy > 0 ? { ...spec, contractSize: legacy } : spec;
}

/**
 * The engine options of a set-up profile: {wrappers, commission, connect(engine)}; call
 * `connect` with the engine once it exists. `marketPrepared(symbol, day)` answers whether a
 * windowed profile's market holds the day (omit it for profiles without windowed downloads).
 * Ports: `message(text)`, `positionIncreased(position)` (its drawing follows), `saveNow()`, `refresh()`.
 */
export function createProfileSetupHooks(initial, { marketPrepared = null, ports = {}, now = Date.now, random = Math.random } = {}) {
  const port = { message() {}, positionIncreased() {}, saveNow() {}, refresh() {}, ...ports };
  let engine = null;
  // The state as the engine's operation under way sees it.
  const current = () => engine?.state ?? initial;
  const currentMarket = () => upper(engine?.processingSymbol() ?? current().symbol);

  const wrappers = {
    backtestInstrumentSpec: (base, symbol) => (current().profileSetup ? setupInstrumentSpec(current(), symbol) : base(symbol)),

    backtestSpread: (base) => marketCosts(current(), currentMarket())?.spread ?? base(),

    backtestExecutionPrice: (base, side, mid, isExit) => {
      const costs = marketCosts(current(), currentMarket());
      return costs ? executionPrice(side, mid, isExit, costs.spread, costs.slippage) : base(side, mid, isExit);
    },

    backtestRequiredMargin: (base, symbol, entry, quantity) => {
      const a = assumptionsOf(current(), symbol);
      if (!a) return base(symbol, entry, quantity);
      if (a.marginMode === 'fixed') return Math.abs(quantity) * (Number(a.marginPerUnit) || 0);
      return requiredMargin(entry, quantity, engine.backtestInstrumentSpec(symbol).contractSize,
        engine.backtestConversionRate(symbol, entry), Number(a.leverage) || 1);
    },

    processBacktestCandle: (base, symbol, candle) => {
      const costs = marketCosts(current(), symbol);
      return costs ? engine.withMarketCosts(costs, () => base(symbol, candle)) : base(symbol, candle);
    },

    openBacktestPosition: (base, side, entry, sl, tp, quantity, time, orderId, symbol) => {
      const market = upper(symbol) || upper(current().symbol);
      const a = assumptionsOf(current(), market);
      if (!a) return base(side, entry, sl, tp, quantity, time, orderId, symbol);
      if (marketPrepared && !marketPrepared(market, dayOfSeconds(time))) {
        port.message(UNPREPARED_DAY);
        return null;
      }
      let rest = engine.backtestNormalizeQuantity(market, quantity);
      if (a.hedging === false) {
        rest = netAgainstOpposite(market, side, entry, rest, time);
        if (rest === null) return null;
        if (rest <= 0) {
          engine.whenWritten(() => {
            port.saveNow();
            port.refresh();
          });
          return { id: orderId ?? engineId('net', now(), random), status: 'netted' };
        }
        const same = current().positions.find((p) => p.symbol === market && p.side === side);
        if (same) return increasePosition(same, entry, sl, tp, rest, orderId);
      }
      const opened = base(side, entry, sl, tp, rest, time, orderId, market);
      return opened ? engine.changeBacktestPosition(opened.id, { executionCosts: chargedCosts(current(), market) }) : opened;
    },
  };

  // Closes the market's opposite positions, oldest first, by up to `quantity` at the fill price.
  // Answers the quantity left, or null when a close was refused (no conversion rate).
  function netAgainstOpposite(market, side, price, quantity, time) {
    let rest = quantity;
    for (const p of current().positions.filter((x) => x.symbol === market && x.side !== side)) {
      if (rest <= 0) break;
      const part = Math.min(p.quantity, rest);
      const closed = part >= p.quantity
        ? engine.finalizeBacktestPosition(p, price, time, 'netting')
        : engine.executeBacktestClose(p, price, time, 'netting', part);
      if (!closed) return null;
      rest = round8(rest - part);
    }
    return rest;
  }

  function increasePosition(p, price, sl, tp, quantity, orderId) {
    const market = p.symbol;
    const fee = backtestProfileCommission(current(), market, quantity, false) ?? 0;
    const margin = engine.backtestRequiredMargin(market, price, quantity);
    const { freeMargin } = engine.backtestAccountSnapshot();
    const addedRisk = Math.abs(engine.backtestPositionGross({ ...p, entry: price }, sl, quantity));
    if (!Number.isFinite(margin) || !Number.isFinite(freeMargin) || !Number.isFinite(addedRisk) || margin + fee > freeMargin) {
      port.message(NO_MARGIN_FOR_REST);
      return null;
    }
    const increased = engine.transaction(() => {
      const next = engine.changeBacktestPosition(p.id, {
        ...raisedPart(p, price, quantity),
        openFee: (Number(p.openFee) || 0) + fee,
        initialRisk: (Number(p.initialRisk) || 0) + addedRisk,
        sl,
        tp,
      });
      engine.addToBacktestBalance(-fee);
      engine.backtestLedger('position-increased', {
        symbol: market, orderId: orderId ?? undefined, positionId: p.id, detail: `${sideWord(p.side)} +${quantity} @ ${formatPrice(price, market)}`,
      });
      return next;
    });
    engine.whenWritten(() => {
      port.positionIncreased(increased);
      port.saveNow();
      port.refresh();
    });
    return increased;
  }

  return {
    wrappers,
    commission: (symbol, quantity, isExit) => backtestProfileCommission(current(), symbol, quantity, isExit),
    connect(e) {
      engine = e;
    },
  };
}
