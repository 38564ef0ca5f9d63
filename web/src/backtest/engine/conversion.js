// The rate that turns an amount in a market's quote currency into the account currency: a walk
// over the rates the profile's currency-pair candles give at the processing time.
import { isCurrencyPair, lastBarAtOrBefore, PackedBars, quoteCurrency } from '../../markets/index.js';

/**
 * How old a conversion rate may be. The conversion market is closed over a weekend and a holiday
 * while the market being priced may already trade (its week opens first, or it trades through the
 * other's holiday), so its last close before them is the rate; five days reach across a weekend
 * with a holiday on each side. A close older than that means the conversion market's data stops
 * short or has a hole, and pricing an order at it would be silently wrong.
 */
export const RATE_MAX_AGE_SECONDS = 5 * 24 * 3600;

/** The close of the last bar at or before a time (Unix seconds) when it is at most RATE_MAX_AGE_SECONDS old, else NaN. */
export function closeAtOrBefore(bars, seconds) {
  const found = lastBarAtOrBefore(bars, seconds);
  if (found < 0) return NaN;
  return seconds - bars.timeMs(found) / 1000 <= RATE_MAX_AGE_SECONDS ? bars.close(found) : NaN;
}

/**
 * The currency-pair rates of a profile's candle series held in memory (a Map whose keys are
 * profile|symbol|start|end) at a time: [[pair, close], ...], each the close of the pair's last bar
 * at or before the time (a pair without a recent one gives no rate).
 */
export function pairRatesFromMemory(memory, profileId, seconds) {
  const rates = [];
  if (!memory || !Number.isFinite(seconds)) return rates;
  const prefix = `${profileId}|`;
  for (const [key, bars] of memory) {
    if (!key.startsWith(prefix) || !(bars instanceof PackedBars)) continue;
    const symbol = key.split('|')[1];
    if (!isCurrencyPair(symbol)) continue;
    const close = closeAtOrBefore(bars, seconds);
    if (Number.isFinite(close) && close > 0) rates.push([symbol.toUpperCase(), close]);
  }
  return rates;
}

/**
 * Account currency per unit of the market's quote currency: 1 when they are the same, else the
 * first path a breadth-first walk finds over the market's own pair at `price` and the given
 * pair rates; NaN when no path reaches the account currency.
 */
export function conversionRate(symbol, price, account, pairRates) {
  const from = quoteCurrency(symbol);
  if (from === account) return 1;
  const edges = new Map();
  const link = (a, b, factor) => {
    if (!edges.has(a)) edges.set(a, []);
    edges.get(a).push([b, factor]);
  };
  const addPair = (pair, rate) => {
    if (!(Number.isFinite(rate) && rate > 0)) return;
    const base = pair.slice(0, 3);
    const quote = pair.slice(3);
    link(base, quote, rate);
    link(quote, base, 1 / rate);
  };
  const code = String(symbol ?? '').toUpperCase();
  if (isCurrencyPair(code)) addPair(code, Number(price));
  for (const [pair, rate] of pairRates) addPair(pair, rate);
  const seen = new Map([[from, 1]]);
  const queue = [from];
  while (queue.length) {
    const currency = queue.shift();
    const rate = seen.get(currency);
    for (const [next, factor] of edges.get(currency) ?? []) {
      if (seen.has(next)) continue;
      if (next === account) return rate * factor;
      seen.set(next, rate * factor);
      queue.push(next);
    }
  }
  return NaN;
}
