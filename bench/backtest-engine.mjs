// Benchmark (run by hand): a year of synthetic one-minute candles (weekdays, about 376k) stepped
// through the backtest engine one candle at a time, as replay playback does, with 50 pending
// orders kept in the book (topped up at each New York day) and the positions they open.
// Prints candles per second: median and range over the runs.
//
//   node bench/backtest-engine.mjs [--runs N]
import { createBacktestEngine } from '../web/src/backtest/engine/index.js';
import { quick, quickOr, runsArgument } from './bench-helpers.mjs';

const runs = runsArgument(5);
// The quick mode steps through a week instead of the year.
const END = quickOr(Date.UTC(2025, 0, 1), Date.UTC(2024, 0, 8));
const PENDING = 50;
const MIN = 60_000;

function yearOfMinutes() {
  const bars = [];
  let seed = 12345;
  const next = () => (seed = (seed * 16807) % 2147483647) / 2147483647 - 0.5;
  let price = 2000;
  for (let t = Date.UTC(2024, 0, 1); t < END; t += MIN) {
    const weekday = new Date(t).getUTCDay();
    if (weekday === 0 || weekday === 6) continue;
    const open = price;
    price = Math.max(100, price + next() * 0.8);
    bars.push([t, open, Math.max(open, price) + Math.abs(next()) * 0.6, Math.min(open, price) - Math.abs(next()) * 0.6, price]);
  }
  return bars;
}

function runOnce(bars) {
  const state = {
    version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD'], startDate: '2024-01-01', endDate: '2024-12-31',
    startingBalance: 1e9, balance: 1e9, currency: 'USD', replayCursorTime: null, chartTimeframe: '1m',
    orders: [], positions: [], closedPositions: [], ledger: [], quarantinedRecords: [],
    fees: { commission: 3, slippage: 0.05, spread: 0.2 }, execution: { leverage: 100, ambiguityRule: 'worst-case' },
  };
  let current = null;
  // The bench's own holder of the state: the replay cursor is set on it between steps.
  let held = state;
  const engine = createBacktestEngine(state, {
    profileId: 'bench', currentCandle: () => current, read: () => held,
    commit: (next) => {
      held = next;
    },
  });
  let pending = 0;
  const topUp = (close, n) => {
    for (let i = 0; i < n; i += 1) {
      const offset = 2 + (i % 25) * 0.8;
      const side = i % 2 ? 'buy' : 'sell';
      const type = i % 4 < 2 ? 'limit' : 'stop';
      const below = (side === 'buy') === (type === 'limit');
      const entry = below ? close - offset : close + offset;
      const sl = side === 'buy' ? entry - 6 : entry + 6;
      const tp = side === 'buy' ? entry + 9 : entry - 9;
      engine.placeBacktestPendingOrder(side, type, { quantity: 0.1, entry, sl, tp });
    }
  };
  let day = -1;
  const started = performance.now();
  for (const b of bars) {
    current = { time: b[0] / 1000, open: b[1], high: b[2], low: b[3], close: b[4] };
    const thisDay = Math.floor((b[0] - 22 * 3_600_000) / 86_400_000);
    if (thisDay !== day) {
      day = thisDay;
      pending = held.orders.reduce((n, o) => n + (o.status === 'pending'), 0);
      topUp(b[4], PENDING - pending);
    }
    held.replayCursorTime = current.time;
    engine.processBacktestCandle('XAUUSD', current);
  }
  const seconds = (performance.now() - started) / 1000;
  return { rate: bars.length / seconds, seconds, orders: held.orders.length, closed: held.closedPositions.length, ledger: held.ledger.length };
}

const bars = yearOfMinutes();
console.log(`${bars.length} one-minute candles, ${PENDING} pending orders kept in the book`);
if (!quick) runOnce(bars); // warm-up, not counted
const rates = [];
for (let run = 0; run < runs; run += 1) {
  const r = runOnce(bars);
  rates.push(r.rate);
  console.log(`run ${run + 1}: ${r.seconds.toFixed(2)} s, ${Math.round(r.rate).toLocaleString('en-US')} candles/s (${r.orders} orders, ${r.closed} closed positions, ${r.ledger} ledger entries)`);
}
rates.sort((a, b) => a - b);
const fmt = (x) => Math.round(x).toLocaleString('en-US');
console.log(`candles per second: median ${fmt(rates[Math.floor(rates.length / 2)])}, range ${fmt(rates[0])} – ${fmt(rates.at(-1))}`);
