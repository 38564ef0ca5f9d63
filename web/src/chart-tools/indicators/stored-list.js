// The reference chart's indicator list in web storage, beside the other chart tool preferences
// kept under the same key. What comes back is outside input: every record is clamped to the
// settings window's limits, one that names no study is left out.
import { normalizeIndicatorRecord, normalizeIndicatorSource } from '../studies/index.js';

export const REFERENCE_PREFERENCES_KEY = 'quillmark.newTradeChart.v1';
export const SAVE_FAILED_TEXT = 'Could not save chart preferences. Your drawings remain available in this session.';

function readObject(storage) {
  try {
    const value = JSON.parse(storage?.getItem(REFERENCE_PREFERENCES_KEY) ?? 'null');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

/** The stored indicator records, checked (an unreadable entry gives an empty list). */
export const readStoredIndicators = (storage) => checkedIndicators(readObject(storage).indicators);

/** Indicator records from outside: each clamped to the settings window's limits, unknown kinds and repeated ids left out. */
export function checkedIndicators(list) {
  const records = (Array.isArray(list) ? list : []).map((record) => normalizeIndicatorRecord(record)).filter(Boolean);
  const seen = new Set();
  return records.filter((record) => !seen.has(record.id) && seen.add(record.id)).map(normalizeIndicatorSource);
}

/** Stores `records` keeping the other members; answers null or the failure text. */
export function writeStoredIndicators(storage, records) {
  try {
    if (!storage) throw new Error('no web storage');
    storage.setItem(REFERENCE_PREFERENCES_KEY, JSON.stringify({ ...readObject(storage), indicators: records }));
    return null;
  } catch {
    return SAVE_FAILED_TEXT;
  }
}
