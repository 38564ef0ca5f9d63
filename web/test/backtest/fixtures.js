// Small backtest states and an engine with recording ports for the engine tests.
import { createBacktestEngine } from '../../src/backtest/engine/index.js';
import { PackedBars } from '../../src/markets/bars.js';
import { CANDLE_RECORD_BYTES, readCandleRecords } from '../../src/lib/candle-records.js';
import { createStore } from '../../src/lib/index.js';

export const T0 = Date.UTC(2024, 0, 8, 15, 0) / 1000; // a Monday, 10:00 New York

export function backtestState(overrides = {}) {
  return {
    version: 4,
    symbol: 'XAUUSD',
    symbols: ['XAUUSD'],
    startDate: '2024-01-01',
    endDate: '2024-12-31',
    startingBalance: 10000,
    balance: 10000,
    currency: 'USD',
    replayCursorTime: null,
    chartTimeframe: '5m',
    orders: [],
    positions: [],
    closedPositions: [],
    ledger: [],
    quarantinedRecords: [],
    integrity: { lastCheckedAt: null, repairs: [] },
    fees: { commission: 0, slippage: 0, spread: 0 },
    execution: { leverage: 100, ambiguityRule: 'stop-first' },
    ...overrides,
  };
}

export const candle = (time, open, high, low, close) => ({ time, open, high, low, close });

/** Freezes every member of `state` all the way down (the state object itself stays the store's to write). */
export function freezeMembers(state) {
  const freeze = (value) => {
    if (!value || typeof value !== 'object' || Object.isFrozen(value)) return;
    Object.freeze(value);
    for (const member of Object.values(value)) freeze(member);
  };
  for (const member of Object.values(state)) freeze(member);
  return state;
}

/** Freezes `state` itself and all that it holds. */
export const freezeAll = (state) => Object.freeze(freezeMembers(state));

/**
 * An engine whose ports record messages, saves and closes; `current` is the candle at the cursor.
 * Its state lives in a store slice, and what the store holds is frozen after every write, so an
 * engine that changed a list or record it had handed out throws.
 */
export function recordingEngine(state, options = {}) {
  const log = { messages: [], saves: 0, closed: [], paused: [], writes: 0 };
  const holder = { current: options.current ?? null };
  const store = createStore({ session: freezeMembers(state) });
  const engine = createBacktestEngine(state, {
    profileId: 'p_test',
    now: () => Date.UTC(2026, 0, 1),
    currentCandle: () => holder.current,
    read: () => store.get('session'),
    commit: (next) => {
      log.writes += 1;
      freezeMembers(store.update('session', next));
    },
    ...options,
    ports: {
      message: (m) => log.messages.push(m),
      saveNow: () => { log.saves += 1; },
      positionClosed: (c) => log.closed.push(c),
      pauseAtPositionClose: (c) => log.paused.push(c.id),
    },
  });
  return { engine, log, holder };
}

export const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

/** Bars [timeMs, o, h, l, c] packed as the replay and the engine read them (PackedBars). */
export function packedBars(rows) {
  const bars = new PackedBars();
  for (const [ms, open, high, low, close, volume] of rows) bars.push(ms, open, high, low, close, volume);
  return bars;
}

/** PackedBars back as bars [timeMs, o, h, l, c], for comparing with lists. */
export const rowsOf = (bars) => Array.from({ length: bars.length }, (_, i) => [bars.timeMs(i), bars.open(i), bars.high(i), bars.low(i), bars.close(i)]);

/** Candle rows [seconds, open, high, low, close, volume] as the host's 48-byte records, read (readCandleRecords). */
export function candleRecords(rows) {
  const view = new DataView(new ArrayBuffer(rows.length * CANDLE_RECORD_BYTES));
  rows.forEach(([seconds, ...fields], i) => {
    const at = i * CANDLE_RECORD_BYTES;
    view.setBigInt64(at, BigInt(seconds), true);
    fields.forEach((v, f) => view.setFloat64(at + 8 * (f + 1), v, true));
  });
  return readCandleRecords(new Uint8Array(view.buffer));
}
