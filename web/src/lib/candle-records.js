// One-minute candles as the host sends them in bytes: the day files' own records, 48 bytes each,
// little-endian (Unix seconds as a 64-bit integer, then open, high, low, close and volume as
// 64-bit floats), read where they lie: no object and no copy per candle.
export const CANDLE_RECORD_BYTES = 48;
const FIELDS = CANDLE_RECORD_BYTES / 8;
const TWO_32 = 2 ** 32;

/**
 * The candles of `bytes` (a Uint8Array of whole records) as
 * { length, time(i) (Unix seconds), open(i), high(i), low(i), close(i), volume(i), words }, each reading
 * candle i from the records, and `words` the records as 64-bit floats (six a candle, the first one
 * the seconds' integer bits), for a reader that rewrites them in place; null when the bytes are not
 * whole records.
 */
export function readCandleRecords(bytes) {
  if (!(bytes instanceof Uint8Array) || bytes.byteLength % CANDLE_RECORD_BYTES !== 0) return null;
  // 64-bit views need an aligned start; the bridge aligns its replies, other bytes are copied.
  const aligned = bytes.byteOffset % 8 === 0 ? bytes : bytes.slice();
  const length = aligned.byteLength / CANDLE_RECORD_BYTES;
  const words = new Float64Array(aligned.buffer, aligned.byteOffset, length * FIELDS);
  const halves = new Uint32Array(aligned.buffer, aligned.byteOffset, length * FIELDS * 2);
  const field = (offset) => (i) => words[i * FIELDS + offset];
  return {
    length,
    words,
    // The seconds' high half is signed; the product and sum are exact below 2^53.
    time: (i) => (halves[i * FIELDS * 2 + 1] | 0) * TWO_32 + halves[i * FIELDS * 2],
    open: field(1),
    high: field(2),
    low: field(3),
    close: field(4),
    volume: field(5),
  };
}
