// Price sources of the standard studies: which number of a candle a study reads.

const PICKERS = {
  close: (c) => c.close,
  open: (c) => c.open,
  high: (c) => c.high,
  low: (c) => c.low,
  hl2: (c) => (c.high + c.low) / 2,
  hlc3: (c) => (c.high + c.low + c.close) / 3,
  ohlc4: (c) => (c.open + c.high + c.low + c.close) / 4,
};

/** The sources in the order the settings window lists them, with their labels. */
export const INDICATOR_SOURCES = [
  ['close', 'Close'], ['open', 'Open'], ['high', 'High'], ['low', 'Low'],
  ['hl2', 'HL2'], ['hlc3', 'HLC3'], ['ohlc4', 'OHLC4'],
];

/** A source text as the studies read it: any text that names no source reads the close. */
export const sourceName = (text) => (Object.hasOwn(PICKERS, text) ? text : 'close');

/** The source of every candle from `from` on, written into `out` (a whole-length Float64Array). */
export function fillSource(candles, name, out, from = 0) {
  const pick = PICKERS[sourceName(name)];
  for (let i = from; i < candles.length; i += 1) out[i] = pick(candles[i]);
  return out;
}
