// Onboarding and feature tour logic: cards and steps, card placement, the welcome flow.
export * from './tour-steps.js';
export * from './placement.js';
export * from './welcome.js';
