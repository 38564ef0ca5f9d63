// Deleting a cached series: the backtest profiles that depend on it, how they are marked, and
// the dialog and toast texts.
import { feedCode } from '../markets/index.js';
import { forgetMarketCoverage } from '../backtest/index.js';

export const DELETE_WHILE_DOWNLOADING = 'Cancel or wait for the historical-data download before deleting data.';

const profileMarkets = (backtest) => (Array.isArray(backtest?.symbols) && backtest.symbols.length
  ? backtest.symbols : backtest?.symbol ? [backtest.symbol] : []);

/** The stored market of a backtest state that is the deleted series' market, or null. */
export function dependentMarket(backtest, symbol) {
  const code = feedCode(symbol);
  return code ? profileMarkets(backtest).find((s) => feedCode(s) === code) ?? null : null;
}

/**
 * The backtest profiles ({id, name, backtest}) that lose data when a series is deleted. Backtests
 * read only mid prices, so deleting a bid or ask series leaves every profile as it is.
 */
export function dukascopyDependentProfiles(profiles, symbol, priceType = 'mid') {
  if (String(priceType).toLowerCase() !== 'mid') return [];
  return (profiles ?? []).filter((p) => p?.backtest && dependentMarket(p.backtest, symbol));
}

/** The confirmation dialog: title, paragraphs and the two buttons. */
export function deletionDialog(symbol, priceType, dependents) {
  const paragraphs = [`This permanently removes the shared ${symbol} ${String(priceType).toUpperCase()} candle history from this PC.`];
  if (dependents.length) {
    const n = dependents.length;
    paragraphs.push(`${n} backtesting profile${n === 1 ? '' : 's'} will lose access to these candles:`);
    paragraphs.push(...dependents.map((p) => p.name));
    paragraphs.push('Their trades, screenshots and settings remain safe, but their charts will require this data to be downloaded again.');
  } else {
    paragraphs.push('No backtesting profile currently references this market. Trades, screenshots and journal settings are unaffected.');
  }
  return { title: 'Delete shared historical data?', paragraphs, cancel: 'Keep data', confirm: 'Delete shared data' };
}

export const deletedDataError = (symbol) => `Shared ${symbol} historical data was deleted. Download it again to restore this chart.`;

/**
 * Marks a dependent profile after the deletion: its data preparation "partial" with the market
 * "missing" and the reason; its windowed download status (when given) forgets the market's
 * coverage so the queue fetches it again. Answers the market marked, or null.
 */
export function markDeletedMarketData(backtest, symbol, status = null) {
  const market = dependentMarket(backtest, symbol);
  if (!market) return null;
  const error = deletedDataError(market);
  const prep = backtest.dataPreparation ?? {};
  backtest.dataPreparation = {
    ...prep,
    status: 'partial',
    symbols: { ...prep.symbols, [market]: 'missing' },
    errors: { ...prep.errors, [market]: error },
  };
  if (status?.windowed) forgetMarketCoverage(status, market, error);
  return market;
}

/** The toast after a deletion that affected `n` profiles. */
export function deletionToast(n) {
  if (!n) return 'Shared historical data deleted.';
  return `Shared historical data deleted · ${n} ${n === 1 ? 'profile needs' : 'profiles need'} a redownload.`;
}

export const deletionFailure = (error) => `Could not delete historical data: ${error?.message ?? error}`;
