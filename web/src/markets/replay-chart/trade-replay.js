// The trade editor's historical replay, without the page: which market a trade's pair names, its
// entry time as New York wall-clock text, the cached series that cover it, the candle windows the
// replay reads, typed custom timeframes, the reference chart's wheel zoom and its time labels.
import {
  DAY_MS, dukascopyProviderSymbol, fixedZoneOffset, HOUR_MS, isDukascopySupportedSymbol, newYorkDateTimeToUtc,
  newYorkOffsetMinutes, newYorkWallClock, zoneWallClock,
} from '../../lib/index.js';
import { marketCode } from '../markets.js';
import { canBuildReplayTimeframe, replayInterval } from '../replay/index.js';
import { INTERVAL_FORMAT_TEXT } from './custom-timeframes.js';
import { NEW_YORK_ZONE } from './jumps.js';
import { READOUT_HINT, replayReadoutText } from './readout.js';

export const TRADE_REPLAY_TEXTS = {
  noSymbol: 'Choose a supported symbol in the trade pair field to use replay.',
  noCache: 'No matching historical data downloaded',
  chooseSymbol: 'Choose a supported symbol before opening replay.',
  entryTime: 'Enter the trade’s actual entry time in New York.',
  desktopOnly: 'Historical replay works in the Quillmark desktop app.',
  loading: 'Loading locally cached candles…',
  noCandles: 'No locally cached candles cover this time. Download the needed dates explicitly in Settings first.',
  readFailed: 'Could not load cached historical replay:',
  noUsable: 'No usable historical candles are available.',
  toolsLoading: 'Historical chart tools are still loading. Please reopen the chart.',
  readout: READOUT_HINT,
  customFormat: INTERVAL_FORMAT_TEXT,
  savedTimes: 'This saved trade is missing valid execution times.',
  savedUnsupported: 'Historical Replay needs a supported market and the Quillmark desktop app.',
  savedLoading: 'Loading cached historical candles…',
  savedNotCovered:
    'The cached candles do not cover this trade’s entry. Restore the original market/date range from Backtesting Charts, then reopen this trade. Its saved screenshot is unchanged.',
  savedReviewOnly: 'Review only · original execution screenshot preserved',
  exitNotCached: 'The exit candle is not cached. Restore the original profile data to review it.',
  savedReadFailed: 'Could not load cached candles: ',
};

/** Quick timeframe buttons of the inline replay. */
export const INLINE_QUICK_TIMEFRAMES = ['1m', '3m', '5m', '15m', '30m', '1h', '4h', '1D', '1W'];

/** Whether a trade was made by the backtest engine from one of its executions. */
export const isSimulatedBacktestTrade = (trade) =>
  trade?.simulation?.source === 'simulated-backtest' && Boolean(trade.simulation.executionId);

/** The market a pair names for the replay: {symbol, feed}, or null when it is not supported. */
export function tradeReplayMarket(pair) {
  const symbol = marketCode(pair);
  if (!symbol || !isDukascopySupportedSymbol(symbol)) return null;
  return { symbol, feed: dukascopyProviderSymbol(symbol) };
}

/** "YYYY-MM-DD → YYYY-MM-DD" of every cached one-minute mid series of a pair's feed code. */
export function cachedReplayRanges(cache, pair) {
  const market = tradeReplayMarket(pair);
  if (!market || !Array.isArray(cache)) return [];
  return cache
    .filter((c) => marketCode(c?.symbol) === market.feed && String(c?.priceType).toLowerCase() === 'mid' && (c?.timeframe ?? '1m') === '1m')
    .map((c) => `${c.fromDate} → ${c.toDate}`);
}

/** The status line and whether "Test replay at this trade" can run. */
export function tradeReplayAvailability(cache, pair) {
  if (!tradeReplayMarket(pair)) return { text: TRADE_REPLAY_TEXTS.noSymbol, enabled: false };
  const ranges = cachedReplayRanges(cache, pair);
  return ranges.length ? { text: ranges.join(' · '), enabled: true } : { text: TRADE_REPLAY_TEXTS.noCache, enabled: false };
}

const two = (n) => String(n).padStart(2, '0');

/** An instant as New York "YYYY-MM-DDTHH:MM", or '' for no instant. */
export function newYorkDateTimeLocal(ms) {
  if (!Number.isFinite(ms)) return '';
  const d = new Date(newYorkWallClock(ms));
  return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}T${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
}

/** The instant of New York "YYYY-MM-DDTHH:MM", or NaN when the text is no such time. */
export function newYorkLocalMs(text) {
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})$/.exec(String(text ?? '').trim());
  if (!m || Number(m[2]) > 23 || Number(m[3]) > 59) return NaN;
  return newYorkDateTimeToUtc(m[1], Number(m[2]), Number(m[3]));
}

const ZONE_SUFFIX = /(?:Z|[+-]\d{2}:?\d{2})$/;

/**
 * The entry-time field's value: a simulated entry in New York time; else a stored entry without
 * its zone suffix, cut to minutes; else a stored instant in New York time; else the date at 12:00.
 */
export function tradeEntryDateTimeValue(trade) {
  const opened = Number(trade?.simulation?.openedAt);
  if (trade?.simulation && Number.isFinite(opened) && opened > 0) return newYorkDateTimeLocal(opened * 1000);
  const stored = String(trade?.replay?.entryAt ?? '').trim();
  if (stored) {
    const plain = stored.replace(ZONE_SUFFIX, '');
    if (plain === stored && /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(plain)) return plain.slice(0, 16);
    const instant = Date.parse(stored);
    if (Number.isFinite(instant)) return newYorkDateTimeLocal(instant);
  }
  return /^\d{4}-\d{2}-\d{2}$/.test(String(trade?.date ?? '')) ? `${trade.date}T12:00` : '';
}

/** The entry time moved to another trade date, keeping its clock time (12:00 when it has none). */
export function entryAtOnDate(entryAt, date) {
  const time = /T(\d{2}:\d{2})/.exec(String(entryAt ?? ''))?.[1] ?? '12:00';
  return `${date}T${time}`;
}

/** The candles the trade editor's replay reads: 30 days before the entry to 48 hours after it. */
export const tradeReplayReadWindow = (entryMs) => ({ fromMs: entryMs - 30 * DAY_MS, toMs: entryMs + 48 * HOUR_MS });

/**
 * A saved simulated trade's replay window: 30 days before its entry (not before the profile's
 * start at 00:00 New York) to 48 hours after its exit (not after the end at 23:59), the profile
 * bounds only when `bounds` {startDate, endDate} are given. Null when the times are unusable.
 */
export function savedTradeReplayWindow(entryMs, exitMs, bounds = null) {
  if (!Number.isFinite(entryMs) || !Number.isFinite(exitMs) || entryMs <= 0 || exitMs < entryMs) return null;
  let fromMs = entryMs - 30 * DAY_MS;
  let toMs = exitMs + 48 * HOUR_MS;
  const start = newYorkDateTimeToUtc(bounds?.startDate);
  const end = newYorkDateTimeToUtc(bounds?.endDate, 23, 59);
  if (Number.isFinite(start)) fromMs = Math.max(fromMs, start);
  if (Number.isFinite(end)) toMs = Math.min(toMs, end);
  return { fromMs, toMs };
}

/** The refusal of a typed custom timeframe on a source, or '' when it can be built. */
export function customTimeframeError(text, source = '1m') {
  const interval = replayInterval(text);
  if (!interval) return TRADE_REPLAY_TEXTS.customFormat;
  if (!canBuildReplayTimeframe(interval.value, source)) return `This interval cannot be built from the imported ${source} candles.`;
  return '';
}

/** The index of the first chart bar at or after `seconds`, else the last bar (−1 when there are none). */
export function entryBarIndex(data, seconds) {
  let lo = 0;
  let hi = data.length - 1;
  let found = data.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (data.at(mid).time >= seconds) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

export const REFERENCE_ZOOM = { maxDelta: 240, rate: 0.0018, minBars: 12, maxBars: 380 };

/**
 * The reference chart's wheel zoom: the pending vertical delta (clamped to ±240) scales the
 * visible width by e^(delta × 0.0018) between 12 and 380 bars, around the logical position under
 * the pointer. A zoom out while 379 or more bars show is ignored (null), as is no change.
 */
export function referenceZoomRange(range, delta, anchor = null) {
  if (!range || !Number.isFinite(delta) || delta === 0) return null;
  const d = Math.max(-REFERENCE_ZOOM.maxDelta, Math.min(REFERENCE_ZOOM.maxDelta, delta));
  const width = range.to - range.from;
  if (d > 0 && width >= REFERENCE_ZOOM.maxBars - 1) return null;
  const next = Math.max(REFERENCE_ZOOM.minBars, Math.min(REFERENCE_ZOOM.maxBars, width * Math.exp(d * REFERENCE_ZOOM.rate)));
  const at = Number.isFinite(anchor) ? anchor : (range.from + range.to) / 2;
  const ratio = width > 0 ? (at - range.from) / width : 0.5;
  const from = at - ratio * next;
  return { from, to: from + next };
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** The reference axis label: "Jan 5 14:30" in the display zone. */
export function replayAxisTimeLabel(ms, zone = NEW_YORK_ZONE) {
  const d = new Date(zoneWallClock(ms, zone));
  return `${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
}

/** The reference crosshair label: "Jan 5, 2026 14:30 EST" (New York) or "… UTC" / "… UTC+2" (fixed offsets). */
export function replayDisplayTimeLabel(ms, zone = NEW_YORK_ZONE) {
  const d = new Date(zoneWallClock(ms, zone));
  const text = `${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}, ${d.getUTCFullYear()} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
  const offset = fixedZoneOffset(zone);
  if (offset === null) return `${text} ${newYorkOffsetMinutes(ms) === -240 ? 'EDT' : 'EST'}`;
  return `${text} ${offset === 0 ? 'UTC' : `UTC${offset > 0 ? '+' : ''}${offset}`}`;
}

/** The reference readout of a bar under the crosshair at `symbol`'s precision: "<time> · O 1.08512 H 1.08530 L 1.08490 C 1.08521". */
export const referenceReadoutText = (bar, zone = NEW_YORK_ZONE, symbol = '') =>
  replayReadoutText(bar, replayDisplayTimeLabel(bar.time * 1000, zone), symbol);

/** The playback choices of the inline replay: "Same as chart", then every timeframe the source builds. */
export const inlinePlaybackChoices = (timeframes) => [{ value: '', label: 'Same as chart' }, ...timeframes
  .filter((tf) => canBuildReplayTimeframe(tf, '1m')).map((tf) => ({ value: tf, label: tf }))];
