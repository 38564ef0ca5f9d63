// Newly downloaded candles against the shown chart: a background download of the profile went on,
// so the completed market's memory entries go, and when that market is on show the candles after
// its last bar are appended to the source (the revealed timeline, present, view and executions stay
// as they are) and the memory holds the grown bars, so the engine's rates include them.
import { appendNewerBars } from '../../markets/index.js';
import { forgetCandles, rememberAppendedCandles } from './candle-memory.js';
import { coveredThrough } from '../setup/index.js';

/**
 * `shown()` answers the workspace's { open, profileId, symbol, replay, loading } (`loading` while a
 * chart load is in flight); `reload()` loads the shown market again; `readNewer(symbol, fromMs, toMs,
 * profileId)` answers (a promise of) the usable bars in that range; `appended()` hears a grown chart.
 * Answers `refresh({ profileId, status, completedSymbol })`, which answers the refresh's promise.
 */
export function createDownloadRefresh({ memory, shown, reload, readNewer, appended = () => {}, onError = () => {} }) {
  let chain = Promise.resolve();
  return function refresh({ profileId, status, completedSymbol } = {}) {
    const view = shown();
    if (!view.open || profileId !== view.profileId || !completedSymbol) return chain;
    const symbol = String(completedSymbol).toUpperCase();
    const { replay } = view;
    // Only a settled chart of this very market grows in place: a load in flight may have read the
    // folder before these candles, and during a market switch the mounted chart is the old market's.
    const growsInPlace = !!replay && !view.loading && symbol === view.symbol && replay.chart.symbol === symbol;
    if (!growsInPlace) forgetCandles(memory, profileId, symbol);
    if (!replay || (view.loading && symbol === view.symbol)) return reload();
    if (!growsInPlace) return chain;
    // The shown market's bars stay the engine's rates while newer ones are read.
    const lastMs = () => replay.bars.timeMs(replay.bars.length - 1);
    rememberAppendedCandles(memory, profileId, symbol, replay.bars, lastMs());
    chain = chain.then(async () => {
      const through = coveredThrough(status, symbol);
      const fromMs = lastMs() + 1;
      const toMs = through ? Date.parse(`${through}T23:59:59Z`) : NaN;
      if (!Number.isFinite(toMs)) throw new Error('Saved replay data has an invalid refresh date range.');
      if (toMs < fromMs || shown().replay !== replay) return;
      const more = await readNewer(symbol, fromMs, toMs, profileId);
      if (shown().replay !== replay) return;
      appendNewerBars(replay.bars, more);
      rememberAppendedCandles(memory, profileId, symbol, replay.bars, toMs);
      appended();
    }).catch(onError);
    return chain;
  };
}
