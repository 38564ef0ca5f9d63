// Brings the profile's other markets up to the replay present: after a pause of 80 ms (restarted
// by every step), one run at a time, each market with work gets its candles and is processed.
import { marketsWithWork } from './state.js';

export const ALL_MARKET_SYNC_DELAY_MS = 80;

/**
 * `loadBars(symbol)` answers (a promise of) the market's source bars over the profile range;
 * `isCurrent()` says whether the engine's profile and state are still the active ones;
 * `onError(error)` hears a failed run. Timers are injectable for tests.
 */
export function createAllMarketSync({
  engine, loadBars, isCurrent = () => true, onError = () => {},
  setTimer = setTimeout, clearTimer = clearTimeout,
}) {
  let timer = null;
  let running = false;

  async function syncBacktestAllMarketExecution(cutoff) {
    if (running) return false;
    running = true;
    try {
      for (const symbol of marketsWithWork(engine.state, String(engine.state.symbol ?? '').toUpperCase())) {
        const bars = await loadBars(symbol);
        if (!isCurrent()) return false;
        engine.processBacktestExecutionsThrough(symbol, bars, cutoff);
      }
      return true;
    } catch (error) {
      onError(error);
      return false;
    } finally {
      running = false;
    }
  }

  function scheduleBacktestAllMarketExecution(cutoff) {
    if (!marketsWithWork(engine.state, String(engine.state.symbol ?? '').toUpperCase()).length) return;
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      syncBacktestAllMarketExecution(cutoff);
    }, ALL_MARKET_SYNC_DELAY_MS);
  }

  return { scheduleBacktestAllMarketExecution, syncBacktestAllMarketExecution, isRunning: () => running };
}
