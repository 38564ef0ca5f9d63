// The `ai` slice of the page store: the AI features' screen state that is not saved with a profile.
export const aiState = {
  /** The trader memory Markdown last written for the active profile, and where it was written. */
  traderMarkdown: '',
  traderMarkdownPath: '',
  /** The rule suggestions shown in the rule maker's panel, with the profile and request they came from. */
  ruleReview: { profileId: null, requestId: null, finishReason: null, suggestions: [] },
};
