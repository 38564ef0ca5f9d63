import test from 'node:test';
import assert from 'node:assert/strict';
import { ONBOARD_STEPS } from '../../src/onboarding/tour-steps.js';
import {
  TOUR_AFTER_PROFILE_DELAY_MS, onboardingCard, welcomeGlobals, welcomeState, welcomeStep,
} from '../../src/onboarding/welcome.js';

const runFlow = (flow, events) => {
  const effects = [];
  for (const event of events) {
    const next = welcomeStep(flow, event);
    flow = next.state;
    effects.push(...next.effects);
  }
  return { flow, effects };
};

test('first start, skip, first profile: the tour starts 150 ms after the profile is entered', () => {
  const { flow, effects } = runFlow(welcomeState(), [
    { type: 'start', profileCount: 0 },
    { type: 'next' },
    { type: 'skip', hasActiveProfile: false },
  ]);
  assert.equal(flow.phase, 'profile-selector');
  assert.deepEqual(welcomeGlobals(flow), { onboardingSeen: true, tourPendingAfterProfileCreate: true });
  assert.deepEqual(effects, [{ show: 'onboarding' }, { show: 'onboarding' }, { saveGlobal: true }, { show: 'profile-selector' }]);
  const entered = welcomeStep(flow, { type: 'profile-entered' });
  assert.equal(TOUR_AFTER_PROFILE_DELAY_MS, 150);
  assert.deepEqual(entered.effects, [{ saveGlobal: true }, { startTourAfterMs: 150 }]);
  assert.deepEqual(welcomeGlobals(entered.state), { onboardingSeen: true, tourPendingAfterProfileCreate: false });
  assert.deepEqual(welcomeStep(entered.state, { type: 'profile-entered' }).effects, [], 'the tour starts once');
});

test('the onboarding shows only on a first start without profiles', () => {
  const cases = [
    [{}, 0, 'welcome'],
    [{}, 2, 'idle'],
    [{ onboardingSeen: true }, 0, 'idle'],
  ];
  for (const [stored, profileCount, phase] of cases) {
    assert.equal(welcomeStep(welcomeState(stored), { type: 'start', profileCount }).state.phase, phase);
  }
});

test('finishing with an active profile starts the tour at once and clears the pending flag in memory', () => {
  const { flow, effects } = runFlow(welcomeState(), [
    { type: 'start', profileCount: 0 },
    ...ONBOARD_STEPS.map(() => ({ type: 'next', hasActiveProfile: true })),
  ]);
  assert.equal(flow.phase, 'tour');
  assert.deepEqual(effects.slice(-2), [{ saveGlobal: true }, { startTourAfterMs: 0 }]);
  assert.deepEqual(welcomeGlobals(flow), { onboardingSeen: true, tourPendingAfterProfileCreate: false });
});

test('cards: Back from the second, dots, "Proceed to the tutorial" on the last', () => {
  const first = onboardingCard(0);
  assert.deepEqual([first.back, first.forward, first.dots.indexOf(true), first.card.tagline],
    [false, 'Next', 0, 'Your Psychological Trading Journal']);
  const last = onboardingCard(99);
  assert.deepEqual([last.index, last.back, last.forward], [7, true, 'Proceed to the tutorial']);
  const back = runFlow(welcomeState(), [{ type: 'start', profileCount: 0 }, { type: 'back' }, { type: 'next' }, { type: 'back' }]);
  assert.equal(back.flow.step, 0);
});
