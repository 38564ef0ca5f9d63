// The rate that turns an amount in a market's quote currency into the account currency: a walk
// over the rates the profile's currency-pair candles give at the processing time.
import { isCurrencyPair, lastBarAtOrBefore, PackedBars, quoteCurrency } from '../../markets/index.js';

/** The close of the last bar (PackedBars) at or before a time (Unix seconds), or NaN. */
export function closeAtOrBefore(bars, seconds) {
  const found = lastBarAtOrBefore(bars, seconds);
  return found < 0 ? NaN : bars.close(found);
}

/**
 * The currency-pair rates of a profile's candle series held in memory (a Map whose keys are
 * profile|symbol|start|end) at a time: [[pair, close], ...].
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
