// The `journal` slice of the page store: the trade open in the editor and the journal screen's
// passing state (search text, date picker). Filters, calendar and selection live in the profiles
// slice, where the profile service keeps them per profile.

export const journalState = {
  /** The open editor: { trade, snapshot, isNew, saving, status, activePZ } or null. */
  editor: null,
  search: '',
  /** The date-range picker while open: { month, pending }. */
  picker: null,
  /** The profile whose start-up draft was offered already. */
  offeredDraftProfileId: null,
};
