// The onboarding cards and the feature tour's steps. A tour step names the view it needs
// ("journalform": the journal with a trade open in the editor) and the selector of the element it
// spotlights; buttons are found by their `data-action`.

// `icon` "logo" is the application logo, anything else an icon font class; `visual` names the
// sample the card shows under its text.
export const ONBOARD_STEPS = [
  {
    icon: 'logo',
    title: 'Welcome to Quillmark Trading Journal',
    tagline: 'Your Psychological Trading Journal',
    desc: 'A trading journal built around screenshots, structured notes, and AI-assisted reflection — so you can actually learn from every trade, not just log it.',
  },
  {
    icon: 'ti-folder',
    title: 'Strategy Profiles',
    desc: 'Each "profile" is a separate trading strategy or approach — like "FIBO" or "Price Action" — with its own fully separate trades, screenshots, and AI conversations. Nothing mixes between profiles.',
    visual: 'profile-card',
  },
  {
    icon: 'ti-clipboard-text',
    title: 'Capture the charts you actually traded',
    desc: 'Click any chart section and press Ctrl+V, drag in an image, or use Capture from Charts. Quillmark saves the screenshot you really saw, so your review stays faithful even when you are offline later.',
    visual: 'paste-zone',
  },
  {
    icon: 'ti-stack-2',
    title: 'Capture your whole timeframe set',
    desc: 'Use Batch Charts Capture after “Chart where trade executed.” It changes TradingView to each timeframe configured in your Chart Sections and captures them one by one. Keep the Charts window visible and do not use the keyboard until it finishes.',
  },
  {
    icon: 'ti-notebook',
    title: 'Structured trade entries',
    desc: 'Log your pair, result, day, and date, then write your confluences, emotions during the trade, and lessons learned — everything organized the same way, every time.',
  },
  {
    icon: 'ti-pencil',
    title: 'Review and annotate screenshots',
    desc: 'Open a saved chart with Zoom to pan by dragging, zoom with the scroll wheel, and Reset view anytime. Add Quillmark-only drawings: long/short risk-reward, text, pencil, arrows, lines, and rectangles. Your original screenshot is never changed.',
  },
  {
    icon: 'ti-photo',
    title: 'Your drawings are part of the review',
    desc: 'Use the mouse tool to select and adjust a drawing, choose colors and text size in the toolbar, and use Undo, Redo, Delete, Backspace, or Ctrl+Z. Saved drawings appear on the trade form and are included when the AI analyzes that screenshot.',
  },
  {
    icon: 'ti-settings',
    title: 'Weekly reflection & settings',
    desc: 'The Weekly tab tracks your stats and gives you space to reflect. Open Settings with the gear beside Switch Profile to manage your timeframe list, optional fields, AI providers, theme, tutorial, and backup/restore.',
  },
];

// `settingsTab`, when given, is the tab of the journal settings that holds the step's element.
const step = (view, selector, title, desc, extra = {}) => ({ view, selector, title, desc, ...extra });

export const TOUR_STEPS = [
  step('journal', '.brand-right .btn-primary', 'New trade', 'Opens a blank trade entry form so you can log a new trade — pair, result, notes, screenshots, and AI analysis all in one place.'),
  step('journal', '#tour-settings-btn', 'Settings', 'This gear beside Switch Profile is where you manage the tutorial, chart timeframe sections, optional fields, AI providers, theme, and backup/restore.'),
  step('journal', '#tour-select-btn', 'Select', 'Enters multi-select mode so you can tick several trades at once and delete them together.'),
  step('journal', '#fs', 'Search', 'Filters your trade list by pair, date, day, result, direction, or session as you type.'),
  step('journal', '[data-action="openJournalFiltersModal"]', 'Filters', 'Narrow your trade list by Pair, Result, Direction, Day, Session, or Starred — check multiple boxes within any section to match any of them, and use the search bar alongside for even more specific results.'),
  step('journal', '#tour-analyze-all-btn', 'Analyze all', 'Sends your entire journal to the AI for one big performance summary — patterns, recurring mistakes, and a focus area for the week.'),
  step('journal', '.trade-card', 'A trade row', 'Click anywhere on a row to open that trade. The icons on the right let you edit, jump to its AI analysis, or delete it directly.'),
  step('journal', '.star-toggle', 'Star a trade', 'Click the star to mark a trade as important — a great setup you want to remember, a key lesson, or one you want to reference again later.'),
  step('journalform', '#f-pair', 'Pair / Symbol', "Type the currency pair or symbol you traded — this also builds a dropdown of pairs you've used before."),
  step('journalform', '.chip-grp', 'Result & Day chips', 'Tap to mark the outcome of this trade and which day of the week it happened.'),
  step('journalform', '#direction-chip-grp', 'Direction', 'Mark whether this trade was a Long or a Short — this feeds your By Direction stats and lets you filter and compare Long vs Short performance later.'),
  step('journalform', '#session-chip-grp', 'Trading Session', 'Log which session you traded in — New York, London, or Asian. This is an optional field you can turn on or off in Settings.'),
  step('journalform', '#rmult-chip-grp', 'R-Multiple result', "Record this trade's result as a multiple of your risk (e.g. +2R, -1R), or tap Custom for an exact figure. Also optional — toggle it in Settings."),
  step('journalform', '#pct-chip-grp', 'Percent Gain/Loss', "Record this trade's result as a percentage of your account. Also optional — toggle it in Settings."),
  step('journalform', '#f-main', 'Main confluence', 'Your primary reason for taking this trade — the core setup or signal you relied on.'),
  step('journalform', '#f-emo', 'Emotion during trade', 'How you felt while in the trade. Tracking this over time is one of the best ways to catch emotional trading patterns before they cost you money.'),
  step('journalform', '#f-les', 'Lessons learned', "What you'd do differently next time. This gets fed to the AI, so writing it clearly here makes future analysis sharper."),
  step('journalform', '.reflection-textarea, .field textarea', 'Multiple timeframes matter', 'Pasting 1H/4H/1D/1W charts alongside your entry lets you (and the AI) check whether your trade went WITH or AGAINST the higher-timeframe bias — one of the most common hidden reasons a clean-looking setup still loses.'),
  step('journalform', '.pz', 'Chart with annotation — up to 5 images', "This section is special: click here, then press Ctrl+V to paste up to 5 screenshots (great for multi-step or partial-entry trades). Every other chart section still takes just one image. This section can't be removed from Settings since it's core to how the AI reviews your trades."),
  step('journalform', '#tour-batch-capture-btn', 'Capture your timeframe set', 'Quillmark focuses Charts, switches TradingView to each configured timeframe, resets the view, and captures it. Keep Charts visible and avoid using the keyboard while the batch is running. The button appears only when you have timeframe chart sections configured.'),
  step('journalform', '.ai-check-row input', 'Include in AI analysis', "When checked, this chart section's screenshot(s) get sent to the AI during analysis. More images cost more per analysis, so this is optional per section."),
  step('journalform', '#req-prompt-input', 'AI request box', 'Tell the AI what to focus on — like "check my risk management" — before analyzing. It remembers your last request for next time.'),
  step('journalform', '.btn-ai', 'Analyze', 'Runs the AI analysis using your request box, or a standard structured review if left blank. The result saves permanently to this trade.'),
  step('weekly', '.week-selector select', 'Select week', 'Switches between calendar weeks that have trades logged in them.'),
  step('weekly', '.extra-stats-grid', 'Your stats at a glance', "Total/Win/Loss/Win Rate, By Day of Week, and By Session sit together since these are purely calculated from your trades — right below, you'll find By Direction and any optional R-Multiple / % Gain stats you've enabled."),
  step('weekly', '.breakdown-grid', 'Pair & emotion breakdown', 'Shows exactly which pairs performed best or worst for you this week, plus a quick emotion log across your trades.'),
  step('weekly', '[data-action="openCompareWeeksModal"]', 'Compare Weeks', 'Pick any two or more weeks to see them side by side — combined stats plus a per-week breakdown, with an option to have the AI compare them directly.'),
  step('weekly', '[data-action="openCompareMonthsModal"]', 'Compare Months', 'Same idea as Compare Weeks, but zoomed out to a monthly view — useful for spotting longer-term trends across your trading.'),
  step('weekly', '.reflection-card', 'Weekly Reflection', 'A free-write journal space for the week, pre-filled with guide questions to help you reflect honestly on what happened. This gets included when the AI analyzes or compares your weeks.'),
  step('chat', '#chat-model-sel', 'Reasoning effort', 'Choose Low, High, or Max reasoning for Quillmark AI. Higher effort may take longer.'),
  step('chat', '.btn[data-action="startNewChat"]', 'New chat', 'Starts a fresh conversation while keeping your older ones saved separately.'),
  step('chat', '.btn[data-action="openComparePicker"]', 'Compare trades', "Pick two or more trades and have the AI directly compare what worked, what didn't, and any shared patterns."),
  step('chat', '#chat-input', 'Chat input', 'Ask anything about your journal — or press Ctrl+V here to attach a chart screenshot directly to your question.'),
  step('settings', '#tf-list', 'Chart timeframe list', 'This controls which screenshot sections appear on new trades and which timeframes Batch Charts Capture scans. Add, rename, remove, or reorder them whenever your workflow changes.', { settingsTab: 'charts' }),
  step('settings', '.settings-sc', 'Settings sections', 'Everything lives here: your profile, chart section layout, optional trade fields, weekly reflection preset, Quillmark AI, theme, and backup/restore.'),
  step('settings', '[data-action="replayOnboarding"]', 'Replay this tutorial', 'Need a refresher later? Start this full tutorial again here. You can also return to Settings at any time using the gear beside Switch Profile in the top bar.'),
];

// Delays of the tour: from the start to the first step, from a step's render to looking for its
// element, and from scrolling the element into view to cutting the spotlight around it.
export const TOUR_START_DELAY_MS = 100;
export const TOUR_ELEMENT_LOOKUP_DELAY_MS = 60;
export const TOUR_SPOTLIGHT_DELAY_MS = 300;
export const TOUR_SAMPLE_PAIR = 'EURUSD';

export const TOUR_COMPLETE_TEXT = 'Tour complete! Replay it anytime from the Settings gear';
export const TOUR_SPOTLIGHT_FAILED_TEXT = 'Tour hit an error — check console';
export const tourErrorText = (error) => `Tour error: ${error?.message ?? error}`;
export const tourStartErrorText = (error) => `Could not start tour: ${error?.message ?? error}`;

/**
 * The step the tour shows when it arrives at `index`, given `hasElement(step)` (whether the step's
 * element is on screen once its view is shown): steps without their element are passed over,
 * except the last, which is shown centred over a dimmed page. Null past the end (the tour ends).
 */
export function resolveTourStep(index, hasElement, steps = TOUR_STEPS) {
  for (let i = Math.max(0, index); i < steps.length; i += 1) {
    const present = Boolean(hasElement(steps[i], i));
    if (present || i === steps.length - 1) return { index: i, step: steps[i], centred: !present };
  }
  return null;
}

/** The indexes of the steps a whole walk forward passes over. */
export function skippedTourSteps(hasElement, steps = TOUR_STEPS) {
  const skipped = [];
  for (let i = 0; i < steps.length; ) {
    const shown = resolveTourStep(i, hasElement, steps);
    for (let k = i; k < shown.index; k += 1) skipped.push(k);
    i = shown.index + 1;
  }
  return skipped;
}

/**
 * What a step does with the trade editor: a "journalform" step without an open trade opens a blank
 * trade with the sample pair when the profile has no trades ("open-blank"), else the profile's last
 * trade ("open-last"); with a trade open it keeps it ("keep"); any other step discards an open
 * editor without asking ("discard") or leaves things as they are ("none").
 */
export function tourEditorPlan(step, { editorOpen, tradeCount }) {
  if (step.view === 'journalform') {
    if (editorOpen) return 'keep';
    return tradeCount > 0 ? 'open-last' : 'open-blank';
  }
  return editorOpen ? 'discard' : 'none';
}

/** The view a step needs in the router's terms (the editor steps live in the journal view). */
export const tourStepView = (step) => (step.view === 'journalform' ? 'journal' : step.view);

/** The card's navigation row at `index`: back arrow, progress and the forward button's label. */
export const tourCardControls = (index, total = TOUR_STEPS.length) => ({
  back: index > 0,
  progress: `${index + 1} / ${total}`,
  forward: index === total - 1 ? 'Finish' : 'Next',
});
