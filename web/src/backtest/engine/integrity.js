// The integrity check of a loaded backtest state: repairs what it can, moves records it cannot
// trust to `quarantinedRecords`, drops invalid or post-exit evidence candles, and reports once.
import { backtestSessionRange } from './state.js';
import { AMBIGUITY_RULES } from './fills.js';
import { isEngineId } from '../../markets/index.js';

const MAX_MARKETS = 5;
const MAX_REPAIRS = 30;
const SIDES = ['buy', 'sell'];
const ORDER_TYPES = ['limit', 'stop'];
const ORDER_STATUSES = ['pending', 'filled', 'cancelled', 'expired', 'rejected'];

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const positiveNumber = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;
const finiteOr = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const upper = (v) => (typeof v === 'string' ? v.trim().toUpperCase() : '');

function normalizeMarkets(state, add) {
  const list = [];
  for (const s of Array.isArray(state.symbols) ? state.symbols : []) {
    const code = upper(s);
    if (code && !list.includes(code)) list.push(code);
  }
  const markets = list.length ? list.slice(0, MAX_MARKETS) : [upper(state.symbol) || 'XAUUSD'];
  if (JSON.stringify(markets) !== JSON.stringify(state.symbols)) add('Normalized profile markets.');
  state.symbols = markets;
  if (!markets.includes(upper(state.symbol))) {
    state.symbol = markets[0];
    add('Restored the selected market.');
  }
}

function repairAccount(state, add) {
  state.startingBalance = Math.max(1, finiteOr(state.startingBalance, 10000));
  if (!(typeof state.balance === 'number' && Number.isFinite(state.balance))) {
    state.balance = state.startingBalance;
    add('Restored an invalid account balance.');
  }
  const fees = isObject(state.fees) ? state.fees : {};
  state.fees = { ...fees };
  for (const key of ['commission', 'slippage', 'spread']) state.fees[key] = Math.max(0, finiteOr(fees[key], 0));
  const execution = isObject(state.execution) ? state.execution : {};
  state.execution = {
    ...execution,
    leverage: Math.max(1, finiteOr(execution.leverage, 0) || 100),
    ambiguityRule: AMBIGUITY_RULES.includes(execution.ambiguityRule) ? execution.ambiguityRule : 'stop-first',
  };
}

// Ids reach buttons of the page: only ids of the engine's own form are kept.
function validOrder(o, markets) {
  if (!isObject(o) || !isEngineId(o.id, 'ord')) return false;
  if (o.type === undefined || o.type === null) o.type = 'limit';
  if (typeof o.symbol === 'string') o.symbol = upper(o.symbol);
  return markets.includes(o.symbol) && SIDES.includes(o.side) && ORDER_TYPES.includes(o.type) &&
    ORDER_STATUSES.includes(o.status) && [o.quantity, o.entry, o.sl, o.tp].every(positiveNumber);
}

function validPosition(p, markets) {
  if (!isObject(p) || !isEngineId(p.id, 'pos')) return false;
  if (typeof p.symbol === 'string') p.symbol = upper(p.symbol);
  if (!markets.includes(p.symbol) || !SIDES.includes(p.side)) return false;
  if (![p.quantity, p.entry, p.sl, p.tp, p.openedAt].every(positiveNumber)) return false;
  if (!Number.isFinite(Number(p.initialQuantity)) || p.initialQuantity === null) p.initialQuantity = p.quantity;
  if (!Array.isArray(p.partialCloses)) p.partialCloses = [];
  if (!Number.isFinite(Number(p.realizedGross)) || p.realizedGross === null) p.realizedGross = 0;
  if (!Number.isFinite(Number(p.closeFees)) || p.closeFees === null) p.closeFees = 0;
  return true;
}

// Keeps the valid records of a list and quarantines the rest.
function sift(state, key, valid, kind, text, quarantine, add) {
  const kept = [];
  for (const record of Array.isArray(state[key]) ? state[key] : []) {
    if (valid(record)) kept.push(record);
    else {
      quarantine(kind, record);
      add(text);
    }
  }
  state[key] = kept;
}

function siftDuplicateIds(state, quarantine, add) {
  const seen = new Set();
  for (const key of ['orders', 'positions', 'closedPositions']) {
    const kept = [];
    for (const record of Array.isArray(state[key]) ? state[key] : []) {
      const id = isObject(record) ? record.id : undefined;
      if (!id || seen.has(id)) {
        quarantine(key, record);
        add('Quarantined an invalid or duplicate execution ID.');
      } else {
        seen.add(id);
        kept.push(record);
      }
    }
    state[key] = kept;
  }
}

function clampCursor(state, add) {
  const { start, end } = backtestSessionRange(state);
  const t = state.replayCursorTime;
  if (typeof t !== 'number' || !Number.isFinite(t) || !Number.isFinite(start) || !Number.isFinite(end)) return;
  const clamped = Math.min(end, Math.max(start, t));
  if (clamped !== t) {
    state.replayCursorTime = clamped;
    add('Clamped the replay cursor to the profile range.');
  }
}

const goodCandle = (c, exitTime) =>
  isObject(c) && !(Number.isFinite(exitTime) && c.t > exitTime) && [c.o, c.h, c.l, c.c].every(positiveNumber);

function repairEvidence(trades, add) {
  for (const trade of Array.isArray(trades) ? trades : []) {
    const records = [trade?.backtestEvidence].flat().filter(isObject);
    for (const evidence of records) {
      for (const frame of Array.isArray(evidence.timeframes) ? evidence.timeframes : []) {
        if (!isObject(frame) || !Array.isArray(frame.candles)) continue;
        const kept = frame.candles.filter((c) => goodCandle(c, Number(evidence.exitTime)));
        if (kept.length !== frame.candles.length) {
          frame.candles = kept;
          add('Removed invalid or post-exit evidence candles.');
        }
      }
    }
  }
}

/**
 * Checks and repairs a backtest state in place (after its migration to version 4) and the
 * evidence of the profile's journal trades; sets and answers `integrity` {lastCheckedAt, repairs}.
 */
export function validateAndRepairBacktestState(state, { now = Date.now(), trades = [] } = {}) {
  const repairs = [];
  const add = (text) => {
    if (!repairs.includes(text)) repairs.push(text);
  };
  const quarantinedAt = new Date(now).toISOString();
  if (!Array.isArray(state.quarantinedRecords)) state.quarantinedRecords = [];
  const quarantine = (kind, record) => state.quarantinedRecords.push({ kind, quarantinedAt, record });

  normalizeMarkets(state, add);
  repairAccount(state, add);
  sift(state, 'orders', (o) => validOrder(o, state.symbols), 'order', 'Quarantined an invalid order.', quarantine, add);
  sift(state, 'positions', (p) => validPosition(p, state.symbols), 'position', 'Quarantined an invalid open position.', quarantine, add);
  siftDuplicateIds(state, quarantine, add);
  clampCursor(state, add);
  repairEvidence(trades, add);

  state.integrity = { lastCheckedAt: quarantinedAt, repairs: repairs.slice(0, MAX_REPAIRS) };
  return state.integrity;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The notice shown after repairs: "Quillmark safely repaired 2 backtest data issues.". */
export const backtestRepairMessage = (count) => `Quillmark safely repaired ${plural(count, 'backtest data issue')}.`;

/** The integrity line above the execution panels; `formatDateTime` writes the local date and time. */
export function backtestIntegrityNotice(state, formatDateTime) {
  const integrity = state.integrity ?? {};
  const when = integrity.lastCheckedAt ? formatDateTime(integrity.lastCheckedAt) : 'this session';
  const repairs = Array.isArray(integrity.repairs) ? integrity.repairs.length : 0;
  const quarantined = Array.isArray(state.quarantinedRecords) ? state.quarantinedRecords.length : 0;
  return `Integrity checked ${when}${repairs ? ` · ${plural(repairs, 'repair')}` : ' · no issues'}${
    quarantined ? ` · ${plural(quarantined, 'quarantined record')}` : ''}`;
}
