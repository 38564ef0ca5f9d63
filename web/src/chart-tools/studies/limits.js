// When the trader may add or show another indicator: at most eight shown at once (hidden ones
// do not count), nothing while indicators are locked.

export const MAX_SHOWN_INDICATORS = 8;
export const INDICATOR_LIMIT_TEXT = 'Up to eight indicators can be displayed at once.';
export const LOCKED_ADD_TEXT = 'Unlock indicators before adding or changing studies.';
export const LOCKED_CHANGE_TEXT = 'Unlock indicators before changing studies.';

/** How many records are shown (not hidden by their eye button). */
export const shownIndicatorCount = (records) => records.filter((record) => !record.hidden).length;

/** Why a new indicator cannot be added, or null when it can. */
export function indicatorAddRefusal(records, { locked = false } = {}) {
  if (locked) return LOCKED_ADD_TEXT;
  return shownIndicatorCount(records) >= MAX_SHOWN_INDICATORS ? INDICATOR_LIMIT_TEXT : null;
}

/**
 * Why a record cannot be hidden, shown again or removed, or null: nothing while locked, and
 * showing a hidden record again must not make a ninth shown one.
 */
export function indicatorChangeRefusal(records, record, change, { locked = false } = {}) {
  if (locked) return LOCKED_CHANGE_TEXT;
  if (change === 'toggle' && record.hidden && shownIndicatorCount(records) >= MAX_SHOWN_INDICATORS) return INDICATOR_LIMIT_TEXT;
  return null;
}
