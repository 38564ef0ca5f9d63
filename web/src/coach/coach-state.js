// The `coach` slice of the page store: the coach's screen state that is not saved with a profile.
export const coachState = {
  /** The chat's "Deep mode" switch: fuller journal records, at the deep-mode price. */
  deepMode: false,
  /** The follow-up composer's "Charts" switch: a follow-up resends the analysis's charts. */
  followUpCharts: false,
  /** The week and months a period review asked the coach about; the next question takes them, once. */
  pendingWeekAnalysisContext: null,
  pendingMonthAnalysisContext: null,
};
