// The replay's source bars from the candle feed: which feed candles are usable (a tradable minute,
// not a closure placeholder) and the arguments of a range read.
import { PackedBars } from '../bars.js';
import { marketCode, feedCode } from '../markets.js';
import { newYorkWallClock, readCandleRecords } from '../../lib/index.js';
import { HostError, invoke } from '../../platform/index.js';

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

/**
 * The usable candles of a read (market's readM1Candles: lib's readCandleRecords) as source bars
 * (PackedBars), laid over the read's records: the read is taken over, its records rewritten in place.
 */
export function usableReplayBars(symbol, { length, words, time }) {
  // A year is about half a million records: their prices are read from the words directly, and
  // most markets trade every minute, so their minutes need no calendar look-up.
  const flat = (at) => isPlaceholderMinute(words[at + 1], words[at + 2], words[at + 3], words[at + 4], words[at + 5]);
  const keep = SESSION_MARKETS.has(marketCode(symbol))
    ? (i, at) => isDukascopyTradableMinute(symbol, time(i) * 1000) && !flat(at)
    : (i, at) => !flat(at);
  return PackedBars.overRecords(words, length, { keep, timeMs: (i) => time(i) * 1000 });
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

/** `read_dukascopy_m1` as bytes: resolves with the range's candles read where they lie (lib's readCandleRecords). */
export async function readM1Candles(args) {
  const candles = readCandleRecords(await invoke('read_dukascopy_m1_bytes', args));
  if (!candles) throw new HostError('The cached candles arrived in a form this window cannot read.', 'failed');
  return candles;
}

/** The usable source bars of a range (`replayReadArgs`), read as bytes: `usableReplayBars` of `readM1Candles`. */
export const readReplayBars = async (symbol, args) => usableReplayBars(symbol, await readM1Candles(args));
