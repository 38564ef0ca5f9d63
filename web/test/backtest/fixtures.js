// Small backtest states and an engine with recording ports for the engine tests.
import { createBacktestEngine } from '../../src/backtest/engine/index.js';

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

/** An engine whose ports record messages, saves and closes; `current` is the candle at the cursor. */
export function recordingEngine(state, options = {}) {
  const log = { messages: [], saves: 0, closed: [], paused: [] };
  const holder = { current: options.current ?? null };
  const engine = createBacktestEngine(state, {
    profileId: 'p_test',
    now: () => Date.UTC(2026, 0, 1),
    currentCandle: () => holder.current,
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
