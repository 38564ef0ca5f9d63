// The chart-section list of the journal settings card: rows with their move and lock states, and
// the move, rename, delete, add and reset operations. Every operation takes the stored list,
// addresses a row by its index in the normalised list (the one the card shows) and answers a new
// list; the caller saves and re-renders.
import {
  DEFAULT_SECTIONS,
  LOCKED_CHART_SECTION_IDS,
  deepCopy,
  normalizeChartSections,
} from '../lib/index.js';

export const SECTION_LOCKED_TEXT = 'This core chart section is locked and cannot be removed';
export const SECTION_REMOVED_TEXT = 'Section removed';
export const SECTION_NAME_MISSING_TEXT = 'Type a name for the new section';
export const SECTION_ADDED_TEXT = 'Section added!';
export const SECTIONS_RESET_TEXT = 'Reset to default sections';

export const isLockedSection = (section) => Boolean(section) && LOCKED_CHART_SECTION_IDS.includes(section.id);

/** The card's rows: each section with whether it is locked and whether its arrows and delete button work. */
export function sectionRows(stored) {
  const list = normalizeChartSections(stored);
  return list.map((section, index) => {
    const locked = isLockedSection(section);
    return {
      index,
      id: section.id,
      label: section.label,
      recommended: Boolean(section.recommended),
      locked,
      canMoveUp: !locked && index > 0 && !isLockedSection(list[index - 1]),
      canMoveDown: !locked && index < list.length - 1 && !isLockedSection(list[index + 1]),
      canDelete: !locked,
    };
  });
}

/** The list with the section at `index` swapped with its neighbour (`direction` -1 up, 1 down), or null when that move is not allowed. */
export function moveSection(stored, index, direction) {
  const list = normalizeChartSections(stored);
  const other = index + (direction < 0 ? -1 : 1);
  if (!list[index] || !list[other] || isLockedSection(list[index]) || isLockedSection(list[other])) return null;
  [list[index], list[other]] = [list[other], list[index]];
  return list;
}

/** The list with the section at `index` renamed to the trimmed label, or null (locked section, blank label, no such row). */
export function renameSection(stored, index, label) {
  const list = normalizeChartSections(stored);
  const trimmed = String(label ?? '').trim();
  if (!list[index] || isLockedSection(list[index]) || !trimmed) return null;
  list[index] = { ...list[index], label: trimmed };
  return list;
}

/**
 * Removes the section at `index` and remembers its label and position under its id, so trades that
 * still hold its screenshots can name it. Answers {error} for a locked section, null for no such row.
 */
export function deleteSection(stored, removedLabels, index) {
  const list = normalizeChartSections(stored);
  const section = list[index];
  if (!section) return null;
  if (isLockedSection(section)) return { error: SECTION_LOCKED_TEXT };
  return {
    sections: list.filter((_, i) => i !== index),
    removedSectionLabels: { ...(removedLabels || {}), [section.id]: { label: section.label, index } },
    toast: SECTION_REMOVED_TEXT,
  };
}

/** "custom_" + the time in base 36 + four random base-36 digits. */
export function newSectionId(now = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 4; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `custom_${now.toString(36)}${tail}`;
}

/** Appends a custom section (no timeframe) named by the trimmed text; {error} when the name is blank. */
export function addSection(stored, name, { now = Date.now(), random = Math.random } = {}) {
  const label = String(name ?? '').trim();
  if (!label) return { error: SECTION_NAME_MISSING_TEXT };
  const section = { id: newSectionId(now, random), label, recommended: false };
  return { sections: [...normalizeChartSections(stored), section], toast: SECTION_ADDED_TEXT };
}

/** A fresh copy of the default sections; remembered labels of removed sections are kept by the caller. */
export const defaultSections = () => normalizeChartSections(deepCopy(DEFAULT_SECTIONS));
