// The kernel's quit runs what the features registered: the steps a window's label and facts pick,
// every participant's part of the recovery copy, and nothing for a step nobody registered.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  isQuitFrozen, prepareQuillmarkQuitWindow, quillmarkQuitSnapshot, registerQuitParticipant, runQuitStep,
} from '../../src/app/quit.js';

const calls = [];
const DRAFT_NOT_SAVED_TEXT = 'The draft was not saved.';
let draftSaved = true;
const recorded = (name, order, more = {}) => ({
  order,
  ...more,
  run: async ({ label }) => {
    calls.push(`${name}@${label}`);
  },
});

registerQuitParticipant('test-journal', {
  state: () => ({ editorOpen: true }),
  steps: {
    'save-draft': {
      order: 30,
      failure: DRAFT_NOT_SAVED_TEXT,
      run: async () => {
        calls.push('save-draft');
        return draftSaved;
      },
    },
    'save-profile': recorded('save-profile', 60, { when: (label) => label === 'main' }),
    'wait-profile-writes': recorded('wait-profile-writes', 90),
  },
  recovery: (label) => ({ profileId: 'p1', baseline: { trades: [] }, snapshot: { trades: [{ id: label }] } }),
});
registerQuitParticipant('test-charts', {
  steps: { 'flush-chart-preferences': recorded('flush-chart-preferences', 80), 'stop-playback': recorded('stop-playback', 10) },
  recovery: () => ({ draft: { id: 't9' } }),
});

test('a step without an order or a run is refused when its participant registers', () => {
  assert.throws(() => registerQuitParticipant('test-broken', { steps: { 'no-order': { run: () => {} } } }), /needs an order and a run/);
  assert.throws(() => registerQuitParticipant('test-broken', { steps: { 'no-run': { order: 1 } } }), /needs an order and a run/);
});

test('main saves the draft, its profile and waits for the writes; a step nobody registered does nothing', async () => {
  calls.length = 0;
  await prepareQuillmarkQuitWindow('r1', false, 'main');
  assert.deepEqual(calls, ['stop-playback@main', 'save-draft', 'save-profile@main', 'flush-chart-preferences@main', 'wait-profile-writes@main']);
  assert.equal(isQuitFrozen(), true);
});

test('another window does not save the profile, and an unsaved draft fails its preparation', async () => {
  calls.length = 0;
  await prepareQuillmarkQuitWindow('r1', false, 'trading-rules');
  assert.deepEqual(calls, ['stop-playback@trading-rules', 'save-draft', 'flush-chart-preferences@trading-rules', 'wait-profile-writes@trading-rules']);
  draftSaved = false;
  await assert.rejects(prepareQuillmarkQuitWindow('r1', false, 'main'), { message: DRAFT_NOT_SAVED_TEXT });
  draftSaved = true;
  assert.equal(await runQuitStep('save-draft', 'main'), true);
});

test('the recovery copy gathers every participant\'s part under the window\'s label', async () => {
  const record = await quillmarkQuitSnapshot('backtest-charts');
  assert.equal(record.label, 'backtest-charts');
  assert.equal(record.profileId, 'p1');
  assert.deepEqual(record.snapshot, { trades: [{ id: 'backtest-charts' }] });
  assert.deepEqual(record.draft, { id: 't9' });
  assert.equal(record.rulesDraft, null);
});
