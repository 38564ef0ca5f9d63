// One-minute candles as the host sends them in bytes: the day files' own records, 48 bytes each,
// little-endian (Unix seconds as a 64-bit integer, then open, high, low, close and volume as
// 64-bit floats), read where they lie: no object and no copy per candle. A reply read as it
// arrives is gathered piece by piece (CandleRecordPieces), its records readable as they complete.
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

/**
 * Records gathered from bytes that arrive in pieces cut anywhere (a reply read as it comes), each
 * piece copied once after the last into one aligned array. Reads like readCandleRecords: `length`
 * (the records completed so far), `words` (which a reader may rewrite in place) and `time(i)`.
 * `totalBytes`, when known, is the room made at once; without it the room doubles as needed.
 */
export class CandleRecordPieces {
  #bytes;
  #halves;
  words;
  received = 0;

  constructor(totalBytes = 0) {
    this.#room(Math.max(totalBytes, CANDLE_RECORD_BYTES));
  }

  /** The records whole so far. */
  get length() {
    return Math.floor(this.received / CANDLE_RECORD_BYTES);
  }

  /** Whether the bytes so far end on a record's end. */
  get complete() {
    return this.received % CANDLE_RECORD_BYTES === 0;
  }

  /** Record `i`'s seconds (see readCandleRecords). */
  time(i) {
    return (this.#halves[i * FIELDS * 2 + 1] | 0) * TWO_32 + this.#halves[i * FIELDS * 2];
  }

  /** Appends `piece` (a Uint8Array) after the bytes so far. */
  add(piece) {
    const needed = this.received + piece.byteLength;
    if (needed > this.#bytes.byteLength) this.#room(Math.max(needed, this.#bytes.byteLength * 2));
    this.#bytes.set(piece, this.received);
    this.received = needed;
  }

  #room(bytes) {
    const grown = new ArrayBuffer(Math.ceil(bytes / CANDLE_RECORD_BYTES) * CANDLE_RECORD_BYTES);
    const view = new Uint8Array(grown);
    if (this.#bytes) view.set(this.#bytes.subarray(0, this.received));
    this.#bytes = view;
    this.words = new Float64Array(grown);
    this.#halves = new Uint32Array(grown);
  }
}
