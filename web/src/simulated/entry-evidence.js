// Entry-candle evidence of a trade: the facts read from its chart capture, whether they are complete and
// consistent, the time-zone check against New York, confirming and correcting them (the memory then
// takes the trade's chart-source signature, in the one form its later checks compare).
import { newYorkOffsetMinutes } from '../lib/index.js';
import { visualMemorySourceSignature } from '../trades/index.js';

export const EVIDENCE_REMOVED_REASON = 'Entry-candle evidence was removed.';
export const CONFIRM_INVALID_TEXT = 'Correct the missing candle details or inconsistent OHLC values before confirming.';
export const CORRECT_INVALID_TEXT = 'Fill in the candle details and valid Open, High, Low, and Close values before confirming.';
export const OHLC_KEYS = ['open', 'high', 'low', 'close'];

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' ? v.trim() : '');
const number = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

/** The facts read from the trade's entry evidence (its visual memory's `entryEvidence`), or null. */
export const entryEvidenceFacts = (trade) => (isPlainObject(trade?.visualMemory?.entryEvidence) ? trade.visualMemory.entryEvidence : null);

/** Whether the facts name the candle (symbol, timeframe, date-time) and hold OHLC values that fit together. */
export function isValidEntryEvidence(facts) {
  if (!facts || !text(facts.symbol) || !text(facts.timeframe) || !text(facts.chartDateTime)) return false;
  const [o, h, l, c] = OHLC_KEYS.map((k) => number(facts.ohlc?.[k]));
  if (![o, h, l, c].every((v) => Number.isFinite(v) && v > 0)) return false;
  return h >= Math.max(o, c, l) && l <= Math.min(o, c);
}

/** New York's offset at an instant as the chart writes it: "UTC-05" or "UTC-04". */
export const newYorkOffsetLabel = (ms) => `UTC-${String(-newYorkOffsetMinutes(ms) / 60).padStart(2, '0')}`;

/**
 * The warning when the displayed zone does not contain New York's offset at the normalised instant, else ''.
 * The zone is compared without blanks, in upper case.
 */
export function timezoneWarning(facts) {
  const ms = Date.parse(facts?.normalizedUtc ?? '');
  const zone = text(facts?.displayedTimezone);
  if (!Number.isFinite(ms) || !zone) return '';
  const offset = newYorkOffsetLabel(ms);
  if (zone.replace(/\s+/g, '').toUpperCase().includes(offset)) return '';
  return `Timezone check: TradingView shows ${zone}, while New York was ${offset} at the normalized instant. Confirm the chart label and candle time.`;
}

/** The trade without its entry evidence; its visual memory, when it has one, marked stale. */
export function withoutEntryEvidence(trade) {
  const next = { ...trade, entryEvidence: null };
  if (isPlainObject(next.visualMemory)) next.visualMemory = { ...next.visualMemory, stale: true, staleReason: EVIDENCE_REMOVED_REASON };
  return next;
}

function withCurrentMemory(trade, entryEvidence, extra = {}) {
  const memory = { ...(isPlainObject(trade.visualMemory) ? trade.visualMemory : {}), ...extra, entryEvidence, status: 'current', stale: false };
  const next = { ...trade, visualMemory: memory };
  memory.sourceSignature = visualMemorySourceSignature(next);
  return next;
}

/** The trade with its entry facts confirmed by the trader, or null when they are not valid. */
export function withConfirmedEntryEvidence(trade, nowIso) {
  const facts = entryEvidenceFacts(trade);
  if (!isValidEntryEvidence(facts)) return null;
  return withCurrentMemory(trade, { ...facts, userConfirmed: true, confirmedAt: nowIso });
}

/**
 * The trade with entry facts typed by the trader ({symbol, timeframe, chartDateTime, displayedTimezone, open,
 * high, low, close}), trusted at once, or null when they are not valid.
 */
export function withCorrectedEntryEvidence(trade, values, nowIso) {
  const facts = {
    ...(entryEvidenceFacts(trade) ?? {}),
    symbol: text(values.symbol), timeframe: text(values.timeframe), chartDateTime: text(values.chartDateTime),
    displayedTimezone: text(values.displayedTimezone), normalizedUtc: '',
    ohlc: Object.fromEntries(OHLC_KEYS.map((k) => [k, number(values[k])])),
    detected: true, userConfirmed: true, confirmedAt: nowIso, confidence: 1, uncertainties: [],
  };
  if (!isValidEntryEvidence(facts)) return null;
  const corrections = Array.isArray(trade.visualMemory?.userCorrections) ? trade.visualMemory.userCorrections : [];
  return withCurrentMemory(trade, facts, { userCorrections: [...corrections, { type: 'entryEvidence', correctedAt: nowIso }] });
}
