// One-minute candles as the host sends them in bytes: the day files' own records, 48 bytes each,
// little-endian (Unix seconds as a 64-bit integer, then open, high, low, close and volume as
// 64-bit floats), read into one typed array per field without making an object per candle.
export const CANDLE_RECORD_BYTES = 48;
const FIELDS = CANDLE_RECORD_BYTES / 8;
const TWO_32 = 2 ** 32;

/**
 * The candles of `bytes` (a Uint8Array of whole records) as
 * { length, time (Unix seconds), open, high, low, close, volume }, each a Float64Array; null when
 * the bytes are not whole records.
 */
export function readCandleRecords(bytes) {
  if (!(bytes instanceof Uint8Array) || bytes.byteLength % CANDLE_RECORD_BYTES !== 0) return null;
  // 64-bit views need an aligned start; the bridge aligns its replies, other bytes are copied.
  const aligned = bytes.byteOffset % 8 === 0 ? bytes : bytes.slice();
  const length = aligned.byteLength / CANDLE_RECORD_BYTES;
  const words = new Float64Array(aligned.buffer, aligned.byteOffset, length * FIELDS);
  const halves = new Uint32Array(aligned.buffer, aligned.byteOffset, length * FIELDS * 2);
  const columns = Array.from({ length: FIELDS }, () => new Float64Array(length));
  const [time, open, high, low, close, volume] = columns;
  for (let i = 0, word = 0; i < length; i += 1, word += FIELDS) {
    // The seconds' high half is signed; the product and sum are exact below 2^53.
    time[i] = (halves[2 * word + 1] | 0) * TWO_32 + halves[2 * word];
    open[i] = words[word + 1];
    high[i] = words[word + 2];
    low[i] = words[word + 3];
    close[i] = words[word + 4];
    volume[i] = words[word + 5];
  }
  return { length, time, open, high, low, close, volume };
}
