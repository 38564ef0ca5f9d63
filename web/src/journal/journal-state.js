// The `journal` slice of the page store: the trade open in the editor and the journal screen's
// state: search text, date picker, filters, the calendar's month and date range, and the selection.
import { emptyJournalFilters } from './filters.js';

export const journalState = {
  /** The open editor: { trade, snapshot, isNew, saving, status, activePZ } or null. */
  editor: null,
  search: '',
  /** The date-range picker while open: { month, pending }. */
  picker: null,
  /** The profile whose start-up draft was offered already. */
  offeredDraftProfileId: null,
  journalFilters: emptyJournalFilters(),
  /** The calendar's shown month ('YYYY-MM') once the trader moved it, and the chosen date range. */
  calendarMonthCursor: null,
  calendarDateFilter: '',
  calendarDateTo: '',
  /** Selection mode and the selected trade ids. */
  selMode: false,
  selIds: new Set(),
};
