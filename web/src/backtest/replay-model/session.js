// One backtest session per open workspace: the profile's execution engine (which reads and writes
// the backtest state through the store) and the profile's other markets, which are brought up to
// the replay present after every step. The panels, the chart and the saver subscribe and hear what
// the engine changed, one batch per step.
import { createAllMarketSync } from '../engine/index.js';
import { conversionPairs } from '../../markets/index.js';

/**
 * `createEngine(ports)` builds the engine with the given `changed`, `positionOpened` and
 * `positionClosed` ports; `loadBars(symbol)` answers (a promise of) a market's source bars;
 * `isCurrent()` says whether the session is still the one on show (its work is dropped otherwise); `onError(error)` hears a failed
 * run of the other markets; `onPositionOpened` / `onPositionClosed` hear the engine's opens and
 * closes (for drawings and journal trades). `timers` replaces setTimeout/clearTimeout in tests.
 */
export function createBacktestSession({
  createEngine, loadBars, isCurrent = () => true, onError = () => {},
  onPositionOpened = () => {}, onPositionClosed = () => {}, timers = {},
}) {
  const listeners = new Set();
  let changes = [];
  let holding = 0;

  const notify = () => {
    if (holding || !changes.length) return;
    const batch = changes;
    changes = [];
    for (const listener of [...listeners]) listener(batch);
  };

  /** Runs `fn` as one write of the engine's state, with its changes held back, then tells the subscribers once. */
  const batch = (fn) => {
    holding += 1;
    try {
      return engine.transaction(fn);
    } finally {
      holding -= 1;
      notify();
    }
  };

  const engine = createEngine({
    changed: (entry) => {
      changes.push(entry);
      notify();
    },
    positionOpened: (position) => onPositionOpened(position),
    positionClosed: (closed, position) => onPositionClosed(closed, position),
  });

  const others = createAllMarketSync({
    engine,
    loadBars,
    isCurrent,
    onError,
    setTimer: timers.setTimer ?? setTimeout,
    clearTimer: timers.clearTimer ?? clearTimeout,
  });

  /**
   * Feeds the engine the shown market's source bars `from`..`to` a forward move revealed (the first
   * cursor runs everything outstanding up to the present at once), then schedules the other markets
   * up to the same present. Answers the last bar fed: the bar of a full close ends the feed there.
   */
  function reveal(symbol, bars, { from, to, first }) {
    let last = to;
    batch(() => {
      if (first) {
        engine.processBacktestExecutionsThrough(symbol, bars, Math.floor(bars.timeMs(to) / 1000));
        return;
      }
      // A full close pauses the replay at its bar: the bars after it wait for the next move.
      const closes = engine.state.closedPositions.length;
      for (let i = from; i <= to; i += 1) {
        engine.processBacktestCandle(symbol, bars.candle(i));
        if (engine.state.closedPositions.length !== closes) {
          last = i;
          break;
        }
      }
    });
    others.scheduleBacktestAllMarketExecution(Math.floor(bars.timeMs(last) / 1000));
    return last;
  }

  return {
    engine,
    reveal,
    batch,
    /** Other markets brought up to `cutoff` now; answers whether the run went through. */
    syncOtherMarkets: (cutoff) => others.syncBacktestAllMarketExecution(cutoff),
    /** `listener(changes)` hears every batch of ledger entries; answers the unsubscribe. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * Reads the candles of the currency pairs that turn the markets' quote currencies into the account
 * currency (an index quoted in euros needs EURUSD in a USD account, EURJPY needs USDJPY), so the
 * engine finds their rates in the candle memory `loadBars(symbol)` fills; answers the pairs no
 * candles were found for. A read of a session no longer shown (`isCurrent()`) stops.
 */
export async function readConversionMarkets({ symbols, currency, loadBars, isCurrent = () => true }) {
  const missing = [];
  await Promise.all(conversionPairs(symbols, currency).map(async (pair) => {
    if (!isCurrent()) return;
    const bars = await Promise.resolve().then(() => loadBars(pair)).catch(() => []);
    if (isCurrent() && !bars?.length) missing.push(pair);
  }));
  return missing;
}
