// The `coach` slice of the page store: the coach's screen state that is not saved with a profile.
export const coachState = {
  /** The follow-up composer's "Charts" switch: a follow-up resends the analysis's charts. */
  followUpCharts: false,
};
