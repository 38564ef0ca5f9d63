// The welcome flow: the onboarding cards on a first start, then the profile selector when no
// profile is active, then the feature tour once the first profile is entered. `welcomeStep`
// answers the next flow state and the effects the page carries out (save the global document,
// show the profile selector, start the tour after a delay).
import { ONBOARD_STEPS } from './tour-steps.js';

export const TOUR_AFTER_PROFILE_DELAY_MS = 150;

/** The flow before anything happened, from the stored global flags. */
export const welcomeState = ({ onboardingSeen = false, tourPendingAfterProfileCreate = false } = {}) => ({
  phase: 'idle',
  step: 0,
  onboardingSeen: Boolean(onboardingSeen),
  tourPending: Boolean(tourPendingAfterProfileCreate),
});

/** The card at `step` with its navigation row. */
export function onboardingCard(step, steps = ONBOARD_STEPS) {
  const last = steps.length - 1;
  const index = Math.min(Math.max(0, step), last);
  return {
    index,
    card: steps[index],
    back: index > 0,
    dots: steps.map((_, i) => i === index),
    forward: index === last ? 'Proceed to the tutorial' : 'Next',
  };
}

const finish = (flow, hasActiveProfile) => {
  const saved = { ...flow, onboardingSeen: true, tourPending: true };
  if (hasActiveProfile) {
    return { state: { ...saved, phase: 'tour', tourPending: false }, effects: [{ saveGlobal: true }, { startTourAfterMs: 0 }] };
  }
  return { state: { ...saved, phase: 'profile-selector' }, effects: [{ saveGlobal: true }, { show: 'profile-selector' }] };
};

/**
 * One event of the flow:
 * - {type: "start", profileCount}: the main window's start; the cards show when the onboarding was
 *   never seen and no profile exists.
 * - {type: "next"} / {type: "back"}: move one card; "next" on the last card finishes.
 * - {type: "skip", hasActiveProfile} / {type: "finish", hasActiveProfile}: both flags are set and
 *   saved; with an active profile the pending flag is cleared in memory and the tour starts, else
 *   the profile selector shows and the tour waits for the first profile.
 * - {type: "profile-entered"}: with the tour pending, the flag is cleared, the global document
 *   saved and the tour starts 150 ms later.
 */
export function welcomeStep(flow, event, steps = ONBOARD_STEPS) {
  switch (event.type) {
    case 'start':
      if (!flow.onboardingSeen && !(event.profileCount > 0)) {
        return { state: { ...flow, phase: 'welcome', step: 0 }, effects: [{ show: 'onboarding' }] };
      }
      return { state: flow, effects: [] };
    case 'next':
      if (flow.phase !== 'welcome') return { state: flow, effects: [] };
      if (flow.step >= steps.length - 1) return finish(flow, event.hasActiveProfile);
      return { state: { ...flow, step: flow.step + 1 }, effects: [{ show: 'onboarding' }] };
    case 'back':
      if (flow.phase !== 'welcome' || flow.step === 0) return { state: flow, effects: [] };
      return { state: { ...flow, step: flow.step - 1 }, effects: [{ show: 'onboarding' }] };
    case 'skip':
    case 'finish':
      return finish(flow, event.hasActiveProfile);
    case 'profile-entered':
      if (!flow.tourPending) return { state: flow, effects: [] };
      return {
        state: { ...flow, phase: 'tour', tourPending: false },
        effects: [{ saveGlobal: true }, { startTourAfterMs: TOUR_AFTER_PROFILE_DELAY_MS }],
      };
    default:
      return { state: flow, effects: [] };
  }
}

/** The global document's flags as the flow leaves them. */
export const welcomeGlobals = (flow) => ({
  onboardingSeen: flow.onboardingSeen,
  tourPendingAfterProfileCreate: flow.tourPending,
});
