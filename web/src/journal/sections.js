// The chart sections a trade shows: the profile's sections plus every removed section the trade still holds
// an image or a note for, at the place remembered for it.
import { normalizeChartSections } from '../lib/index.js';
import { slotHasContent } from '../trades/index.js';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The sections to show for `trade`, given the profile's `sections` and its `removedSectionLabels` record. */
export function effectiveSectionsFor(trade, sections, removedSectionLabels = {}) {
  const shown = normalizeChartSections(sections);
  const known = new Set(shown.map((s) => s.id));
  const remembered = isPlainObject(removedSectionLabels) ? removedSectionLabels : {};
  const placed = [];
  const atEnd = [];
  for (const [id, slot] of Object.entries(isPlainObject(trade?.charts) ? trade.charts : {})) {
    if (known.has(id) || !slotHasContent(slot, id)) continue;
    const record = remembered[id];
    if (isPlainObject(record) && Number.isFinite(record.index)) {
      placed.push({ section: { id, label: String(record.label ?? id), orphan: true }, index: record.index });
    } else {
      const label = typeof record === 'string' ? record : isPlainObject(record) && record.label ? String(record.label) : id;
      atEnd.push({ id, label, orphan: true });
    }
  }
  placed.sort((a, b) => a.index - b.index);
  for (const { section, index } of placed) {
    shown.splice(Math.min(Math.max(0, Math.trunc(index)), shown.length), 0, section);
  }
  return [...shown, ...atEnd];
}
