// The replay's source bars from the candle feed: which feed candles are usable (a tradable minute,
// not a closure placeholder) and the arguments of a range read.
import { PackedBars } from './bars.js';
import { marketCode, feedCode } from './markets.js';
import { CANDLE_RECORD_BYTES, newYorkWallClock, readCandleRecords } from '../lib/index.js';
import { HostError, invoke, invokeBytesAsTheyArrive } from '../platform/index.js';

// Markets whose feed fills closed minutes with flat placeholders; the rest trade every minute.
const SESSION_MARKETS = new Set(['XAUUSD', 'XAGUSD', 'US30', 'USA30IDXUSD']);

/** Whether a minute (ms) is a trading minute of the market, by New York time. */
export function isDukascopyTradableMinute(symbol, ms) {
  if (!SESSION_MARKETS.has(marketCode(symbol))) return true;
  const wall = new Date(newYorkWallClock(ms));
  const day = wall.getUTCDay();
  const hour = wall.getUTCHours();
  if (day === 6) return false;
  if (day === 0) return hour >= 18;
  if (day === 5) return hour < 17;
  return hour !== 17;
}

// A closed minute the feed fills with one flat price and no volume.
const isPlaceholderMinute = (open, high, low, close, volume) =>
  volume === 0 && Number.isFinite(open) && open === high && open === low && open === close;
const isPlaceholder = (c) => isPlaceholderMinute(c.open, c.high, c.low, c.close, c.volume);

/** Whether a feed candle {timestamp (s), open, high, low, close, volume} belongs in the replay. */
export const isUsableDukascopyReplayCandle = (symbol, candle) =>
  isDukascopyTradableMinute(symbol, candle.timestamp * 1000) && !isPlaceholder(candle);

const HOUR_MS = 3_600_000;

/**
 * The test of a read's records (readCandleRecords) for usable minutes of
 * `symbol`: `test(read)` answers `keep(i, at)` as PackedBars.overRecords asks it.
 */
function usableRecordTest(symbol) {
  // A year is about half a million records: their prices are read from the words directly, and
  // most markets trade every minute, so their minutes need no calendar look-up. The others' look
  // up once an hour: New York's clock moves by whole hours, on the hour, so a UTC hour is
  // tradable or not throughout.
  const flat = (words, at) => isPlaceholderMinute(words[at + 1], words[at + 2], words[at + 3], words[at + 4], words[at + 5]);
  if (!SESSION_MARKETS.has(marketCode(symbol))) return ({ words }) => (i, at) => !flat(words, at);
  let hour = Number.NaN;
  let open = false;
  const tradable = (ms) => {
    const at = Math.floor(ms / HOUR_MS);
    if (at !== hour) {
      hour = at;
      open = isDukascopyTradableMinute(symbol, ms);
    }
    return open;
  };
  return (read) => {
    const { words } = read;
    return (i, at) => !flat(words, at) && tradable(read.time(i) * 1000);
  };
}

// The usable records of `read` from record `from` on, laid over its words after the `kept` already there.
const keepUsable = (test, read, from = 0, kept = 0) =>
  PackedBars.overRecords(read.words, read.length, { keep: test(read), timeMs: (i) => read.time(i) * 1000, from, kept });

/**
 * The usable candles of a read (market's readM1Candles: lib's readCandleRecords) as source bars
 * (PackedBars), laid over the read's records: the read is taken over, its records rewritten in place.
 */
export const usableReplayBars = (symbol, read) => keepUsable(usableRecordTest(symbol), read);

/**
 * Usable source bars made while a read's bytes arrive: `take(bytes)` is handed the read's bytes so
 * far (the same bytes and more at each call, cut anywhere, inside a record too, over memory that
 * stays the read's) and turns every record completed since the last call into a bar where it
 * lies, so the bars are ready when the last byte is in. `bars(bytes)` takes the whole read and
 * answers its bars (PackedBars over it), or null when the bytes are not whole records.
 */
export function usableBarsReader(symbol) {
  const test = usableRecordTest(symbol);
  let read = 0;
  let kept = 0;
  const turn = (records) => {
    if (records.length > read) kept = keepUsable(test, records, read, kept).length;
    read = records.length;
  };
  return {
    take(bytes) {
      // Only bytes the bridge aligned are read in place: anything else waits for the whole read.
      if (bytes.byteOffset % 8 !== 0) return;
      turn(readCandleRecords(bytes.subarray(0, bytes.byteLength - (bytes.byteLength % CANDLE_RECORD_BYTES))));
    },
    bars(bytes) {
      const records = readCandleRecords(bytes);
      if (!records) return null;
      // A copy (bytes that were not aligned) holds none of the bars made so far.
      if (records.words.buffer !== bytes.buffer) {
        read = 0;
        kept = 0;
      }
      turn(records);
      return new PackedBars(0, { words: records.words }, kept);
    },
  };
}

/** The `read_dukascopy_m1` arguments of a market's mid candles over [fromMs, toMs]: always the feed code. */
export function replayReadArgs(symbol, fromMs, toMs, profileId = null) {
  const args = { symbol: feedCode(symbol) || marketCode(symbol), priceType: 'mid', fromMs, toMs };
  if (profileId) args.profileId = profileId;
  return args;
}

/** Appends to `bars` (in place) the bars of `more` later than its last one (both PackedBars); answers how many. */
export function appendNewerBars(bars, more) {
  const before = bars.length;
  for (let i = 0; i < more.length; i += 1) {
    const ms = more.timeMs(i);
    if (!bars.length || ms > bars.timeMs(bars.length - 1)) bars.push(ms, more.open(i), more.high(i), more.low(i), more.close(i), more.volume(i));
  }
  return bars.length - before;
}

const UNREADABLE = 'The cached candles arrived in a form this window cannot read.';

/** `read_dukascopy_m1` as bytes: resolves with the range's candles read where they lie (lib's readCandleRecords). */
export async function readM1Candles(args) {
  const candles = readCandleRecords(await invoke('read_dukascopy_m1_bytes', args));
  if (!candles) throw new HostError(UNREADABLE, 'failed');
  return candles;
}

/**
 * The usable source bars of a range (`replayReadArgs`), read as bytes: made as the reply arrives
 * (usableBarsReader), so turning a year's records into bars overlaps their transfer.
 */
export async function readReplayBars(symbol, args) {
  const reader = usableBarsReader(symbol);
  const bars = reader.bars(await invokeBytesAsTheyArrive('read_dukascopy_m1_bytes', args, (bytes) => reader.take(bytes)));
  if (!bars) throw new HostError(UNREADABLE, 'failed');
  return bars;
}
