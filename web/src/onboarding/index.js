// Onboarding and feature tour logic: cards and steps, card placement, the welcome flow.

import { installTour } from './tour.js';
import { installWelcome } from './welcome-view.js';


/** Registers the onboarding view and the tour. */
export function install() {
  installWelcome();
  installTour();
}
