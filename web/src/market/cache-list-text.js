// Texts of the Historical Market Data card's rows: sizes, counts and candle previews.

/** Bytes as "<n> B", KB with one decimal below 1 MiB, else MB with two decimals. */
export function marketBytes(bytes) {
  const n = Math.max(0, Number(bytes) || 0);
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / (1024 * 1024)).toFixed(2)} MB`;
}

/**
 * "<ISO time>Z · O <open> H <high> L <low> C <close>" of a cached `Candle` (`timestamp` in Unix
 * seconds), each price written by `price(value)` (the market's precision: a mid of two quotes
 * carries binary noise), or ''.
 */
export function candlePreview(candle, price) {
  if (!candle) return '';
  const ms = Number(candle.timestamp) * 1000;
  const iso = Number.isFinite(ms) ? new Date(ms).toISOString().replace('.000Z', 'Z') : '';
  return `${iso} · O ${price(candle.open)} H ${price(candle.high)} L ${price(candle.low)} C ${price(candle.close)}`;
}

/** The two summary lines of a cached series: "<n> candles" and "<from> to <to> · <size> stored · <seconds>s". */
export function cacheRowLines(summary) {
  const candles = Math.max(0, Number(summary?.candleCount) || 0);
  const seconds = Math.round((Number(summary?.durationMs) || 0) / 1000);
  return [
    `${candles} candles`,
    `${summary?.fromDate ?? ''} to ${summary?.toDate ?? ''} · ${marketBytes(summary?.storedBytes)} stored · ${seconds}s`,
  ];
}
