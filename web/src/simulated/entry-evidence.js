// Entry-candle evidence of a trade: the facts read from its chart capture, whether they are complete and
// consistent, the time-zone check against New York, confirming and correcting them, and the source
// signature that tells whether the trade's visual memory still matches its images.
import { newYorkOffsetMinutes } from '../lib/index.js';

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

/** 32-bit FNV-1a over at most about 4,000 sampled code units, as "<hash base 36>:<length>". */
export function smallHash(value) {
  const s = String(value ?? '');
  const step = Math.max(1, Math.floor(s.length / 4000));
  let hash = 2166136261;
  for (let i = 0; i < s.length; i += step) {
    hash ^= s.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `${hash.toString(36)}:${s.length}`;
}

/** A short hash of what the visual memory was read from: the entry image, every slot's images, notes and drawings. */
export function visualMemorySourceSignature(trade) {
  const parts = [`entry:${smallHash(trade?.entryEvidence?.image)}`];
  for (const [id, slot] of Object.entries(isPlainObject(trade?.charts) ? trade.charts : {})) {
    const images = Array.isArray(slot?.imgs) ? slot.imgs : [slot?.img];
    images.forEach((img, i) => {
      if (img) parts.push(`${id}#${i}:${smallHash(img)}`);
    });
    if (slot?.note) parts.push(`${id}:note:${smallHash(slot.note)}`);
    const drawings = slot?.annotationsByImage ?? slot?.annotations;
    if (Array.isArray(drawings) && drawings.length) parts.push(`${id}:draw:${smallHash(JSON.stringify(drawings))}`);
  }
  return smallHash(parts.join('|'));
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
