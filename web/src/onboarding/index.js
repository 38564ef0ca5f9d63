// Onboarding and feature tour logic: cards and steps, card placement, the welcome flow.
export * from './tour-steps.js';
export * from './placement.js';
export * from './welcome.js';

import { installTour } from './tour.js';
import { installWelcome } from './welcome-view.js';

export { tourStepShown } from './tour.js';

/** Registers the onboarding view and the tour. */
export function install() {
  installWelcome();
  installTour();
}
