// How a market's prices are written: with the market's own number of decimals, so the last digit
// a quote has is shown and the binary noise of a sum never reaches the screen.

const PAIR_CURRENCIES = new Set(['USD', 'EUR', 'GBP', 'JPY', 'AUD', 'NZD', 'CAD', 'CHF']);
const OWN_PRECISION = { XRPUSD: 5, XAGUSD: 3 };

function precisionOf(symbol) {
  const code = String(symbol ?? '').replace(/[^A-Za-z]/g, '').toUpperCase();
  if (OWN_PRECISION[code] !== undefined) return OWN_PRECISION[code];
  if (PAIR_CURRENCIES.has(code.slice(0, 3)) && PAIR_CURRENCIES.has(code.slice(3))) return code.endsWith('JPY') ? 3 : 5;
  return 2;
}

// Prices are written many times a replay step (lines, badges, quotes, panels): the decimals are
// worked out once per symbol.
const precisions = new Map();

/** Decimals of a symbol's prices: 5 for currency pairs (3 ending in JPY), XRPUSD 5, XAGUSD 3, otherwise 2. */
export function pricePrecision(symbol) {
  if (typeof symbol !== 'string') return precisionOf(symbol);
  let decimals = precisions.get(symbol);
  if (decimals === undefined) {
    decimals = precisionOf(symbol);
    if (precisions.size > 256) precisions.clear();
    precisions.set(symbol, decimals);
  }
  return decimals;
}

/** A price of `symbol` as shown; "—" for a missing one. */
export function formatPrice(price, symbol) {
  const n = Number(price);
  return price === null || price === undefined || price === '' || !Number.isFinite(n) ? '—' : n.toFixed(pricePrecision(symbol));
}

/** The chart library's price format of a symbol. */
export function chartPriceFormat(symbol) {
  const precision = pricePrecision(symbol);
  return { type: 'price', precision, minMove: 1 / 10 ** precision };
}
