// The market groups the backtest works with (Forex, Metals, Indices, Crypto) and the quote
// currency of each market.

export const KNOWN_CURRENCIES = ['USD', 'EUR', 'GBP', 'JPY', 'CHF', 'CAD', 'AUD', 'NZD'];

// [symbol, group, feed code (when it differs), aliases…]: feed codes and aliases name the same markets.
const NON_FOREX = [
  ['XAUUSD', 'Metals'], ['XAGUSD', 'Metals'],
  ['US30', 'Indices', 'USA30IDXUSD'], ['US500', 'Indices', 'USA500IDXUSD', 'SPX500'],
  ['NAS100', 'Indices', 'USATECHIDXUSD'], ['GER40', 'Indices', 'DEUIDXEUR'], ['UK100', 'Indices', 'GBRIDXGBP'],
  ['FRA40', 'Indices', 'FRAIDXEUR'], ['JPN225', 'Indices', 'JPNIDXJPY'], ['HK50', 'Indices', 'HKGIDXHKD'],
  ['AUS200', 'Indices', 'AUSIDXAUD'], ['SUI20', 'Indices', 'CHEIDXCHF'],
  ['BTCUSD', 'Crypto'], ['ETHUSD', 'Crypto'], ['LTCUSD', 'Crypto'], ['XRPUSD', 'Crypto'], ['BCHUSD', 'Crypto'],
];
const GROUP_BY_NAME = new Map(NON_FOREX.flatMap(([symbol, group, ...names]) =>
  [symbol, ...names].map((n) => [n, { symbol, group, feed: names[0] ?? symbol }])));

// Indices quoted in a currency other than USD.
const INDEX_QUOTES = { GER40: 'EUR', FRA40: 'EUR', UK100: 'GBP', JPN225: 'JPY', AUS200: 'AUD', SUI20: 'CHF' };

/** A symbol reduced to upper-case ASCII letters and digits. */
export const marketCode = (symbol) => String(symbol ?? '').replace(/[^A-Za-z0-9]/g, '').toUpperCase();

/** Whether a symbol is a pair of two known currencies. */
export function isCurrencyPair(symbol) {
  const code = String(symbol ?? '').toUpperCase();
  return /^[A-Z]{6}$/.test(code) && KNOWN_CURRENCIES.includes(code.slice(0, 3)) && KNOWN_CURRENCIES.includes(code.slice(3));
}

/** The supported market a symbol names: {symbol, group, feed}, or null. Currency pairs are Forex. */
export function marketOf(symbol) {
  const code = marketCode(symbol);
  const known = GROUP_BY_NAME.get(code);
  if (known) return known;
  return isCurrencyPair(code) ? { symbol: code, group: 'Forex', feed: code } : null;
}

/** The code the data feed knows a market by (what download and candle reads send), or ''. */
export const feedCode = (symbol) => marketOf(symbol)?.feed ?? '';

/** The currency a market's prices are quoted in: a pair's second half, an index's home currency, else USD. */
export function quoteCurrency(symbol) {
  const code = String(symbol ?? '').toUpperCase();
  if (isCurrencyPair(code)) return code.slice(3);
  return INDEX_QUOTES[marketOf(code)?.symbol] ?? 'USD';
}

// The market convention of which currency leads a pair (EURUSD, GBPJPY, USDCHF, …).
const PAIR_ORDER = ['EUR', 'GBP', 'AUD', 'NZD', 'USD', 'CAD', 'CHF', 'JPY'];

/** The pair quoting one currency in another as the market writes it (EUR and USD give "EURUSD"). */
export function pairOf(a, b) {
  return PAIR_ORDER.indexOf(a) <= PAIR_ORDER.indexOf(b) ? `${a}${b}` : `${b}${a}`;
}

const canPair = (a, b) => PAIR_ORDER.includes(a) && PAIR_ORDER.includes(b);

/**
 * The currency pairs whose candles turn the given markets' quote currencies into `account`
 * ("GER40" in a USD account needs "EURUSD"): [{pair, markets}], each pair once with the markets
 * that need it, in the markets' order.
 */
export function conversionNeeds(symbols, account = 'USD') {
  const to = String(account ?? 'USD').toUpperCase();
  const needs = new Map();
  for (const symbol of symbols ?? []) {
    const quote = quoteCurrency(symbol);
    if (quote === to || !canPair(quote, to)) continue;
    const pair = pairOf(quote, to);
    if (!needs.has(pair)) needs.set(pair, []);
    needs.get(pair).push(symbol);
  }
  return [...needs].map(([pair, markets]) => ({ pair, markets }));
}

/** The pairs of `conversionNeeds`, each once, in the markets' order. */
export const conversionPairs = (symbols, account = 'USD') => conversionNeeds(symbols, account).map((need) => need.pair);

/** The first market whose quote currency no currency pair turns into `account`: {symbol, currency}, or null. */
export function unconvertibleMarket(symbols, account = 'USD') {
  const to = String(account ?? 'USD').toUpperCase();
  const symbol = (symbols ?? []).find((s) => quoteCurrency(s) !== to && !canPair(quoteCurrency(s), to));
  return symbol === undefined ? null : { symbol, currency: quoteCurrency(symbol) };
}
