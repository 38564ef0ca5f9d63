// The rate that turns an amount in a market's quote currency into the account currency: a walk
// over the rates the profile's currency-pair candles give at the processing time.
import {
  isCurrencyPair, lastBarAtOrBefore, PackedBars, quoteCurrency, replayAggregationSpec, replayBucketKey,
} from '../../markets/index.js';

/**
 * The close of `symbol`'s last bar at or before a time (Unix seconds) when that bar lies in the
 * same trading day of `symbol` as the time, else NaN. A rate from days before (the conversion
 * market's download stopped short, or its data has a hole) would price the order silently at a
 * stale rate; within one trading day the market's own minute spacing keeps the rate current.
 */
export function sameDayCloseAtOrBefore(bars, seconds, symbol) {
  const found = lastBarAtOrBefore(bars, seconds);
  if (found < 0) return NaN;
  const day = replayAggregationSpec('1D', symbol);
  return replayBucketKey(bars.timeMs(found), day) === replayBucketKey(seconds * 1000, day) ? bars.close(found) : NaN;
}

/**
 * The currency-pair rates of a profile's candle series held in memory (a Map whose keys are
 * profile|symbol|start|end) at a time: [[pair, close], ...], each from a bar of the time's
 * trading day (a pair without one gives no rate).
 */
export function pairRatesFromMemory(memory, profileId, seconds) {
  const rates = [];
  if (!memory || !Number.isFinite(seconds)) return rates;
  const prefix = `${profileId}|`;
  for (const [key, bars] of memory) {
    if (!key.startsWith(prefix) || !(bars instanceof PackedBars)) continue;
    const symbol = key.split('|')[1];
    if (!isCurrencyPair(symbol)) continue;
    const close = sameDayCloseAtOrBefore(bars, seconds, symbol);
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
