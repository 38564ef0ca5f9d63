// A backtest profile's source bars as the chart reads them: from the profile's download window
// when its status has one, else over the session range, through the candle memory, where the
// engine and the what-if find the conversion markets' rates.
import { backtestSessionRange } from '../engine/index.js';
import { candleReadArgs } from '../setup/index.js';
import { readDownloadStatus } from '../creator/index.js';
import { readReplayBars, replayReadArgs } from '../../markets/index.js';
import { readConversionMarkets, readRemembered } from '../replay-model/index.js';

/** The bars of `symbol` for the profile's `session` (its backtest state), remembered in `memory`. */
export async function readProfileBars(memory, profileId, session, symbol) {
  const status = await readDownloadStatus(profileId);
  const windowed = status ? candleReadArgs(status, symbol) : null;
  const range = backtestSessionRange(session);
  const args = windowed ?? replayReadArgs(symbol, range.start * 1000, range.end * 1000 + 59_999, profileId);
  const key = `${profileId}|${symbol}|${args.fromMs}|${args.toMs}`;
  return readRemembered(memory, key, () => readReplayBars(symbol, args));
}

/**
 * Reads into `memory` the bars of every conversion market the session's markets need (staged with
 * the profile's downloads, never shown); answers the pairs no candles were found for.
 */
export const readProfileConversionMarkets = (memory, profileId, session, isCurrent = () => true) => readConversionMarkets({
  symbols: session.symbols ?? [session.symbol], currency: session.currency, loadBars: (pair) => readProfileBars(memory, profileId, session, pair), isCurrent,
});
