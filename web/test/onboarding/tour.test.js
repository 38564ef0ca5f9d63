import test from 'node:test';
import assert from 'node:assert/strict';
import {
  ONBOARD_STEPS, TOUR_STEPS, resolveTourStep, skippedTourSteps, tourCardControls, tourEditorPlan, tourStepView,
} from '../../src/onboarding/tour-steps.js';

test('the tables: 8 cards, 36 steps, no inline-handler selectors', () => {
  assert.equal(ONBOARD_STEPS.length, 8);
  assert.equal(TOUR_STEPS.length, 36);
  const views = new Set(TOUR_STEPS.map((s) => s.view));
  assert.deepEqual([...views], ['journal', 'journalform', 'weekly', 'chat', 'settings']);
  for (const s of TOUR_STEPS) {
    assert.ok(!/onclick/.test(s.selector), s.selector);
    assert.ok(s.title && s.desc);
  }
  assert.deepEqual(TOUR_STEPS.filter((s) => s.selector.includes('data-action')).map((s) => s.selector), [
    '[data-action="openJournalFiltersModal"]', '[data-action="openCompareWeeksModal"]', '[data-action="openCompareMonthsModal"]',
    '.btn[data-action="startNewChat"]', '.btn[data-action="openComparePicker"]', '[data-action="replayOnboarding"]',
  ]);
  // The chart section list lives on its own settings tab, which the step opens.
  assert.deepEqual(TOUR_STEPS.filter((s) => s.settingsTab).map((s) => [s.selector, s.settingsTab]), [['#tf-list', 'charts']]);
});

// Which elements a screen shows, by selector.
const screens = (absent) => (step) => !absent.includes(step.selector);

test('steps whose element is missing are skipped; a missing last step is shown centred', () => {
  const noTrades = screens(['.trade-card', '.star-toggle']);
  assert.deepEqual(resolveTourStep(6, noTrades), { index: 8, step: TOUR_STEPS[8], centred: false });
  const noBatch = screens(['#tour-batch-capture-btn', '#session-chip-grp', '#rmult-chip-grp', '#pct-chip-grp']);
  assert.deepEqual(skippedTourSteps(noBatch), [11, 12, 13, 19]);
  const noReplay = screens(['[data-action="replayOnboarding"]']);
  assert.deepEqual(resolveTourStep(35, noReplay), { index: 35, step: TOUR_STEPS[35], centred: true });
  assert.deepEqual(skippedTourSteps(noReplay), []);
  assert.equal(resolveTourStep(36, () => true), null);
  const nothing = () => false;
  assert.equal(resolveTourStep(0, nothing).index, 35);
  assert.equal(skippedTourSteps(nothing).length, 35);
});

test('editor plan: a profile without trades opens a blank trade; other views discard the editor', () => {
  const form = TOUR_STEPS[8];
  const list = TOUR_STEPS[0];
  const cases = [
    [form, { editorOpen: false, tradeCount: 0 }, 'open-blank'],
    [form, { editorOpen: false, tradeCount: 4 }, 'open-last'],
    [form, { editorOpen: true, tradeCount: 0 }, 'keep'],
    [list, { editorOpen: true, tradeCount: 4 }, 'discard'],
    [list, { editorOpen: false, tradeCount: 4 }, 'none'],
  ];
  for (const [step, context, plan] of cases) assert.equal(tourEditorPlan(step, context), plan, `${step.view} ${JSON.stringify(context)}`);
  assert.equal(tourStepView(form), 'journal');
  assert.equal(tourStepView(TOUR_STEPS[30]), 'chat');
});

test('card controls: no back arrow first, Finish last', () => {
  assert.deepEqual(tourCardControls(0), { back: false, progress: '1 / 36', forward: 'Next' });
  assert.deepEqual(tourCardControls(35), { back: true, progress: '36 / 36', forward: 'Finish' });
});
